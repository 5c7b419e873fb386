#pragma once

#include <concepts>
#include <memory>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/object/exportable.h"
#include "xml/serializer.h"

namespace XML {

// Owns serializers, in the order of their registration.
class CSerializerList {
public:
    // Appends all its arguments. They share one heap block, because a list is filled for every request.
    template <std::derived_from<CXMLElementSerializer>... Serializers>
    void AddTail(Serializers... serializers) {
        const auto block = std::make_shared<std::tuple<Serializers...>>(std::move(serializers)...);
        m_blocks.push_back(block);
        std::apply([this](auto&... each) { m_serializers.insert(m_serializers.end(), {&each...}); }, *block);
    }

    std::span<CXMLElementSerializer* const> GetAll() const { return m_serializers; }

private:
    std::vector<std::shared_ptr<void>> m_blocks;
    std::vector<CXMLElementSerializer*> m_serializers;
};

// Appends every serializer of the library. Defined in the api layer, which knows them all.
void RegisterApplicationSerializers(CSerializerList& list);

class IXMLElementParserFactoryRegistry {
public:
    // The first factory that accepts the element's name, or null.
    virtual IXMLElementFactory* FindFactory(const CXMLElement& element) = 0;

protected:
    ~IXMLElementParserFactoryRegistry() = default;
};

class IXMLElementWriterGeneratorRegistry {
public:
    // The generator of the object's class or else of its nearest base that has one; null when none has.
    virtual const IXMLElementGenerator* FindGenerator(const CExportable* object) = 0;

protected:
    ~IXMLElementWriterGeneratorRegistry() = default;
};

// The serializers of one parser or writer, made at the first lookup and valid as long as the registry.
// One thread at a time uses a registry; different registries share nothing.
class CXMLElementSerializerRegistry final : public IXMLElementParserFactoryRegistry,
                                            public IXMLElementWriterGeneratorRegistry,
                                            public CExportable {
public:
    QOR_TYPE_RECORD(CExportable)

    IXMLElementFactory* FindFactory(const CXMLElement& element) override;
    const IXMLElementGenerator* FindGenerator(const CExportable* object) override;
    const IXMLElementGenerator* FindGenerator(const CTypeContext* record);

    // Fills the registry unless that has been done.
    void RegisterDefaults();

private:
    CSerializerList m_list;
};

using RegistryRef = CExportableRef<CXMLElementSerializerRegistry>;

}  // namespace XML
