#pragma once

#include <string_view>
#include <vector>

#include "runtime/object/exportable.h"
#include "xml/element.h"

namespace XML {

// The parse side of a serializer: what an element parser does with one kind of element.
class IXMLElementFactory {
public:
    virtual std::string_view GetElementName() const = 0;
    virtual bool IsElement(std::string_view name) const = 0;

    // The object that stands for `element`: a new one, one that `parent` holds already, `parent` itself, a
    // Qor::Data::CError that rejects the element, or null, which fails the document. A root has no parent.
    virtual CExportableRef<CExportable> CreateObject(const CXMLElement& element, CExportable* parent) = 0;
    // Comes at the end of every element; `text` is empty when the element had children.
    virtual void SetText(std::string_view text, CExportable& object) = 0;
    // False when `parent` does not take such a child, which is then dropped.
    virtual bool AddChild(CExportable& parent, CExportable& child) = 0;
    // A factory of its own for a child element that is known only here. Null leaves it to the registry.
    virtual IXMLElementFactory* GetChildFactory(const CXMLElement& element, CExportable& parent) = 0;

protected:
    ~IXMLElementFactory() = default;
};

// Where a generator puts the attributes of its element and then, at most once, the text. Both are escaped.
// A failure is remembered by the writer, so generators need not look at the results.
class IXMLWriterStream {
public:
    virtual bool WriteAttribute(std::string_view name, std::string_view value) = 0;
    virtual bool WriteText(std::string_view text) = 0;

protected:
    ~IXMLWriterStream() = default;
};

using ChildObjects = std::vector<CExportableRef<const CExportable>>;

// The write side of a serializer. `object` is always of the kind of GetTypeContext() or, for a local
// generator, of that of its owner.
class IXMLElementGenerator {
public:
    virtual const CTypeContext* GetTypeContext() const = 0;
    virtual std::string_view GetElementName(const CExportable& object) const = 0;
    // Writes the attributes and the text, and returns the objects to write as child elements.
    virtual ChildObjects WriteElement(IXMLWriterStream& writer, const CExportable& object) const = 0;
    // Unregistered generators, each of which writes one more child element for the same object.
    virtual std::vector<const IXMLElementGenerator*> GetLocalGenerators(const CExportable& object) const = 0;

protected:
    ~IXMLElementGenerator() = default;
};

// Binds one element name to one data class. Every parser and writer has serializers of its own, so making
// one must cost next to nothing. Most derive from CXMLObjectSerializer (serializers/object_serializer.h).
class CXMLElementSerializer : public IXMLElementFactory, public IXMLElementGenerator {
public:
    // `elementName` is a literal. Without a `record`, no lookup by object finds this serializer.
    CXMLElementSerializer(std::string_view elementName, const CTypeContext* record)
        : m_elementName(elementName), m_record(record) {}
    virtual ~CXMLElementSerializer() = default;

    std::string_view GetElementName() const final { return m_elementName; }
    bool IsElement(std::string_view name) const override { return name == m_elementName; }
    void SetText(std::string_view, CExportable&) override {}
    bool AddChild(CExportable&, CExportable&) override { return false; }
    IXMLElementFactory* GetChildFactory(const CXMLElement&, CExportable&) override { return nullptr; }

    const CTypeContext* GetTypeContext() const final { return m_record; }
    std::string_view GetElementName(const CExportable&) const override { return m_elementName; }
    std::vector<const IXMLElementGenerator*> GetLocalGenerators(const CExportable&) const override { return {}; }

private:
    std::string_view m_elementName;
    const CTypeContext* m_record;
};

}  // namespace XML
