#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace XML {

// One element as the parser delivers it: its name, its attributes and the text before its first child,
// with entity references replaced. A copy is independent of the parser.
class CXMLElement {
public:
    static constexpr std::size_t kMaxAttributes = 10;

    class TItem {
    public:
        std::string_view GetName() const { return m_name; }
        // Ends at the first NUL, which no text of a data object may hold.
        std::string_view GetValue() const { return m_value.c_str(); }

    private:
        friend class CXMLElement;
        friend class CSAXParser;

        void Clear() {
            m_name.clear();
            m_value.clear();
        }

        std::string m_name;
        std::string m_value;
    };

    CXMLElement() = default;
    // Takes only the attributes in use: the others still hold texts of earlier elements, of any length.
    CXMLElement(const CXMLElement& other) : m_item(other.m_item), m_attributeCount(other.m_attributeCount) {
        std::copy_n(other.m_attributes.begin(), m_attributeCount, m_attributes.begin());
    }
    CXMLElement& operator=(const CXMLElement&) = delete;

    std::string_view GetName() const { return m_item.GetName(); }
    std::string_view GetText() const { return m_item.GetValue(); }
    // In document order.
    std::span<const TItem> GetAttributes() const { return {m_attributes.data(), m_attributeCount}; }

    // The value of the first attribute of exactly this name.
    std::optional<std::string_view> FindAttribute(std::string_view name) const {
        for (const TItem& attribute : GetAttributes()) {
            if (attribute.GetName() == name) {
                return attribute.GetValue();
            }
        }
        return std::nullopt;
    }

    // Both keep the storage for the next element.
    void ClearAttributes() { m_attributeCount = 0; }
    void Clear() {
        m_item.Clear();
        ClearAttributes();
    }

private:
    friend class CSAXParser;

    TItem m_item;  // the element's name and text
    std::array<TItem, kMaxAttributes> m_attributes;
    std::size_t m_attributeCount = 0;
};

}  // namespace XML
