#pragma once

#include <concepts>
#include <string_view>

#include "xml/serializer.h"
#include "xml/serializers/attributes.h"

namespace XML {

// The serializer of the data class T. An element with nothing but attributes needs only its name and its
// table (attributes.h); one with more overrides the protected operations, which get the object as a T.
template <class T>
class CXMLObjectSerializer : public CXMLElementSerializer {
public:
    explicit CXMLObjectSerializer(std::string_view elementName, CAttributeTable<T> attributes = {})
        : CXMLElementSerializer(elementName, T::GetStaticTypeContext()), m_attributes(attributes) {}

    CExportableRef<CExportable> CreateObject(const CXMLElement& element, CExportable* parent) override {
        CExportableRef<T> object = m_attributes.HasRequired(element) ? ProvideObject(element, parent) : nullptr;
        if (object) {
            ReadAttributes(element, *object);
        }
        return object;
    }

    // The root object of a change parser may be of any class, so these two test it.
    void SetText(std::string_view text, CExportable& object) final {
        T* typed = text.empty() ? nullptr : kindCast<T>(&object);
        if (typed != nullptr) {
            ReadText(text, *typed);
        }
    }
    bool AddChild(CExportable& parent, CExportable& child) final {
        T* typed = kindCast<T>(&parent);
        return typed != nullptr && AcceptChild(*typed, child);
    }

    ChildObjects WriteElement(IXMLWriterStream& writer, const CExportable& object) const final {
        const T& typed = static_cast<const T&>(object);
        WriteAttributes(writer, typed);
        WriteText(writer, typed);
        return ListChildren(typed);
    }

protected:
    // The object that the attributes are read into, or null to refuse the element. The required attributes
    // are present. To be overridden for a class without a default constructor.
    virtual CExportableRef<T> ProvideObject(const CXMLElement& /*element*/, CExportable* /*parent*/) const {
        if constexpr (std::default_initializable<T>) {
            return makeExportable<T>();
        } else {
            return nullptr;
        }
    }
    virtual void ReadAttributes(const CXMLElement& element, T& object) const { m_attributes.Read(element, object); }
    // `text` is not empty.
    virtual void ReadText(std::string_view /*text*/, T& /*object*/) const {}
    virtual bool AcceptChild(T& /*parent*/, CExportable& /*child*/) const { return false; }

    virtual void WriteAttributes(IXMLWriterStream& writer, const T& object) const {
        m_attributes.Write(writer, object);
    }
    virtual void WriteText(IXMLWriterStream& /*writer*/, const T& /*object*/) const {}
    virtual ChildObjects ListChildren(const T& /*object*/) const { return {}; }

    const CAttributeTable<T>& GetAttributes() const { return m_attributes; }

private:
    CAttributeTable<T> m_attributes;
};

// The objects of a list of references, for ListChildren().
template <class List>
ChildObjects asChildObjects(const List& list) {
    return ChildObjects(list.begin(), list.end());
}

}  // namespace XML
