#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "xml/serializer.h"
#include "xml/serializers/attribute_forms.h"

// The attributes of an element are a table that serves reading and writing alike, in the order of its rows:
//
//   static constexpr TAttribute<CLamp> kAttributes[] = {
//       {"Power", field<&CLamp::GetPower, &CLamp::SetPower>, E_Presence::Required},
//       {"Label", field<&CLamp::GetLabel, &CLamp::SetLabel, UnlessEmpty>},
//       {"Hours", field<&CLamp::GetHours, kNotRead>},
//   };
//
// An optional field without a value is not written.

namespace XML {

// A field of a data class: its getter, its setter and its form (attribute_forms.h). Getter and setter are
// member functions, or free functions that take the object first.
template <auto kGetter, auto kSetter, class Form>
struct TField {
    template <class T>
    static void Read(T& object, std::string_view text) {
        if constexpr (!std::is_null_pointer_v<decltype(kSetter)>) {
            using Value = typename decltype(std::optional(std::invoke(kGetter, object)))::value_type;
            if (std::optional<Value> value = Form::template Read<Value>(text)) {
                std::invoke(kSetter, object, std::move(*value));
            }
        }
    }

    template <class T>
    static std::optional<std::string> Write(const T& object) {
        return Spell(std::invoke(kGetter, object));
    }

private:
    template <class V>
    static std::optional<std::string> Spell(const V& value) {
        return Form::Write(value);
    }
    template <class V>
    static std::optional<std::string> Spell(const std::optional<V>& value) {
        return value ? Form::Write(*value) : std::nullopt;
    }
};

template <auto kGetter, auto kSetter, class Form = Plain>
inline constexpr TField<kGetter, kSetter, Form> field;

// In place of the setter of a field that is only written, or that a constructor fills.
inline constexpr std::nullptr_t kNotRead = nullptr;

// What it means when an element lacks the attribute.
enum class E_Presence {
    Optional,       // the field stays as it is
    EmptyIfAbsent,  // the empty text is read
    Required,       // the document fails
};

template <class T>
struct TAttribute {
    template <class Field>
    constexpr TAttribute(std::string_view attributeName, Field, E_Presence attributePresence = E_Presence::Optional)
        : name(attributeName),
          presence(attributePresence),
          read(&Field::template Read<T>),
          write(&Field::template Write<T>) {}

    std::string_view name;
    E_Presence presence;
    void (*read)(T& object, std::string_view text);
    std::optional<std::string> (*write)(const T& object);
};

// A view of a table of static storage duration.
template <class T>
class CAttributeTable {
public:
    constexpr CAttributeTable() = default;
    template <std::size_t kCount>
    constexpr CAttributeTable(const TAttribute<T> (&rows)[kCount]) : m_rows(rows) {}

    bool HasRequired(const CXMLElement& element) const {
        return std::ranges::all_of(m_rows, [&](const TAttribute<T>& row) {
            return row.presence != E_Presence::Required || element.FindAttribute(row.name);
        });
    }

    void Read(const CXMLElement& element, T& object) const {
        for (const TAttribute<T>& row : m_rows) {
            const std::optional<std::string_view> text = element.FindAttribute(row.name);
            if (text || row.presence == E_Presence::EmptyIfAbsent) {
                row.read(object, text.value_or(""));
            }
        }
    }

    void Write(IXMLWriterStream& writer, const T& object) const {
        for (const TAttribute<T>& row : m_rows) {
            if (const auto text = row.write(object)) {
                writer.WriteAttribute(row.name, *text);
            }
        }
    }

private:
    std::span<const TAttribute<T>> m_rows;
};

// The value of an attribute, for a constructor. An absent one reads as the empty text.
template <class V = std::string>
V attributeValue(const CXMLElement& element, std::string_view name) {
    return valueFromText<V>(element.FindAttribute(name).value_or(""));
}

}  // namespace XML
