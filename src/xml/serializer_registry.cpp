/*
 * Finds serializers by element name for parsing and by type record for writing, in one list that
 * is filled at the first lookup. Both searches are linear, so registration order settles ties.
 */
#include "xml/serializer_registry.h"

namespace XML {

void CXMLElementSerializerRegistry::RegisterDefaults() {
    if (m_list.GetAll().empty()) {
        RegisterApplicationSerializers(m_list);
    }
}

IXMLElementFactory* CXMLElementSerializerRegistry::FindFactory(const CXMLElement& element) {
    RegisterDefaults();
    for (CXMLElementSerializer* serializer : m_list.GetAll()) {
        if (serializer->IsElement(element.GetName())) {
            return serializer;
        }
    }
    return nullptr;
}

const IXMLElementGenerator* CXMLElementSerializerRegistry::FindGenerator(const CExportable* object) {
    return object != nullptr ? FindGenerator(object->GetTypeContext()) : nullptr;
}

const IXMLElementGenerator* CXMLElementSerializerRegistry::FindGenerator(const CTypeContext* record) {
    RegisterDefaults();
    // The class chain is the outer loop, so a serializer of the class itself wins over one of its
    // base, even if the base's was registered first.
    for (; record != nullptr; record = record->GetBase()) {
        for (const CXMLElementSerializer* serializer : m_list.GetAll()) {
            if (serializer->GetTypeContext() == record) {
                return serializer;
            }
        }
    }
    return nullptr;
}

}  // namespace XML
