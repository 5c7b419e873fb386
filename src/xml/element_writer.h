#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/object/exportable.h"
#include "runtime/text/output.h"
#include "xml/serializer_registry.h"

namespace XML {

// Writes a tree of data objects as one document, without line breaks or indentation. A writer serves one
// document on one thread, and the tree must not change meanwhile.
class CXMLElementWriter final : public IXMLWriterStream, public CExportable {
public:
    QOR_TYPE_RECORD(CExportable)

    explicit CXMLElementWriter(CExportableRef<IOutput> output,
                               RegistryRef registry = makeExportable<CXMLElementSerializerRegistry>());
    // Hands the document to `send` in pieces of the size of `chunk`, which must outlive the writer. Without
    // `send`, `chunk` receives the document and must be large enough for it (see CXMLLengthCounter).
    CXMLElementWriter(void* context, SendFunction send, std::span<char> chunk, CCrc16* crc,
                      RegistryRef registry = makeExportable<CXMLElementSerializerRegistry>());
    // Collects the document, for Write to return, and hands it to `send`, if given, in one piece.
    CXMLElementWriter(void* context, SendFunction send, std::size_t reservedLength, CCrc16* crc,
                      RegistryRef registry = makeExportable<CXMLElementSerializerRegistry>());

    // Returns the document when the output collects it and all went well, else the empty text. A null root
    // gives no document and no error.
    std::string Write(const CExportable* root, bool withDeclaration = true);
    // Whether the output refused a write or an object had no generator. What was sent before stays sent.
    bool HasError() const { return m_error; }

    bool WriteAttribute(std::string_view name, std::string_view value) override;
    bool WriteText(std::string_view text) override;

private:
    // Writes one element with all below it, through the registry's generator unless a local one is given.
    bool WriteObject(const CExportable* object, const IXMLElementGenerator* localGenerator = nullptr);
    bool Put(std::string_view bytes);
    bool PutEscaped(std::string_view text);
    // Remembers a failure; true while there has been none.
    bool Check(bool succeeded);

    CExportableRef<IOutput> m_output;
    RegistryRef m_registry;
    bool m_textWritten = false;  // by the generator that runs now
    bool m_error = false;
};

// Measures a document without keeping it.
class CXMLLengthCounter {
public:
    // The caller keeps `object` alive.
    explicit CXMLLengthCounter(const CExportable* object) : m_object(object) {}

    // The exact number of bytes that CXMLElementWriter writes for the object, with the declaration.
    std::uint32_t GetLength() const;

private:
    const CExportable* m_object;
};

}  // namespace XML
