#pragma once

#include "data/collections.h"
#include "xml/serializers/object_serializer.h"

// The bases for the serializers of data values.

namespace XML {

// "Name", "Id" and "Description", which every data value has before its own attributes.
void ReadBaseAttributes(const CXMLElement& element, Qor::Data::CDataValueBase& value);
void WriteBaseAttributes(IXMLWriterStream& writer, const Qor::Data::CDataValueBase& value);

// Appends `child` unless it is listed already. False when it is no data value.
bool addValueChild(Qor::Data::CDataValueContainer& parent, CExportable& child);

// The object under `parent` that `element` may stand for: the data of a command, or the first child of a
// collection that has the element's "Name" and "Id", as far as it gives them. Null when there is none.
CExportable* findExistingValue(const CXMLElement& element, CExportable* parent);

// A data value without children.
template <class T>
class CXMLDataValueBaseSerializer : public CXMLObjectSerializer<T> {
public:
    using CXMLObjectSerializer<T>::CXMLObjectSerializer;

protected:
    void ReadAttributes(const CXMLElement& element, T& value) const override {
        ReadBaseAttributes(element, value);
        CXMLObjectSerializer<T>::ReadAttributes(element, value);
    }
    void WriteAttributes(IXMLWriterStream& writer, const T& value) const override {
        WriteBaseAttributes(writer, value);
        CXMLObjectSerializer<T>::WriteAttributes(writer, value);
    }
};

// A collection of data values of any class, of which each element makes a new one.
template <class T>
class CXMLContainerSerializer : public CXMLDataValueBaseSerializer<T> {
public:
    using CXMLDataValueBaseSerializer<T>::CXMLDataValueBaseSerializer;

protected:
    bool AcceptChild(T& parent, CExportable& child) const override { return addValueChild(parent, child); }
    ChildObjects ListChildren(const T& collection) const override { return asChildObjects(collection.GetChildren()); }
};

// A collection whose element updates the existing one that it names, if that is a T. This is how a document
// is applied to a tree, and it also merges equally named siblings within one document.
template <class T>
class CXMLDataValueCollectionSerializer : public CXMLContainerSerializer<T> {
public:
    using CXMLContainerSerializer<T>::CXMLContainerSerializer;

protected:
    CExportableRef<T> ProvideObject(const CXMLElement& element, CExportable* parent) const override {
        T* existing = kindCast<T>(findExistingValue(element, parent));
        return existing != nullptr ? existing : makeExportable<T>();
    }
};

}  // namespace XML
