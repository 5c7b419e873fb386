#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "data/types.h"
#include "runtime/object/exportable.h"
#include "runtime/text/output.h"
#include "xml/sax_parser.h"
#include "xml/serializer_registry.h"

namespace XML {

// What the three parsers below share: the state that their users poll between chunks.
class CXMLDocumentParser : public CSAXParser {
public:
    E_DocumentState GetState() const override { return m_documentState; }

protected:
    void StartDocument() override { m_documentState = E_DocumentState::Started; }
    void EndDocument() override;
    void OnError(const CSAXParseError&) override { m_documentState = E_DocumentState::Failed; }
    void ResetDocument();

private:
    E_DocumentState m_documentState = E_DocumentState::Empty;
};

// Builds a tree of data objects from a document. An element that no serializer turns into an object fails
// the document with XmlNothingParsed, an eleventh attribute with TooManyAttributes.
class CXMLElementParser : public CXMLDocumentParser {
public:
    QOR_TYPE_RECORD(CExportable)

    // More fail the document with XmlDocument: trees are written and released recursively.
    static constexpr std::size_t kMaxOpenElements = 256;
    // A command whose parameter list is its data too is written with that list twice, so such commands inside one
    // another double the written form at each level. Its list and every parameter list around it count as levels,
    // as any of them may be written twice: more fail the document with XmlDocument, and the command's data and
    // parameters are put back as they were, so no element of a document is written more than 16 times, nor of a tree
    // that a failed change leaves.
    static constexpr std::size_t kMaxDoublingLevels = 4;

    explicit CXMLElementParser(RegistryRef registry = makeExportable<CXMLElementSerializerRegistry>());
    // Enumeration types that an unfinished document started become current for the process.
    ~CXMLElementParser() override;
    CXMLElementParser(const CXMLElementParser&) = delete;
    CXMLElementParser& operator=(const CXMLElementParser&) = delete;

    // The enumeration types that the document starts are its own until it ends, fails or is given up,
    // however it is cut into chunks.
    std::size_t Parse(ByteSpan chunk) override;
    // Reads `document` as a new, whole document. Returns its root, or null when it failed or is incomplete.
    CExportable* Parse(std::string_view document);

    // The object of the root element, after a failure too. The parser holds a reference on it until it is
    // destroyed or reads another root element.
    CExportable* GetRoot() const { return m_root.Get(); }

protected:
    // One open element.
    struct elementcontext {
        IXMLElementFactory* factory = nullptr;
        CExportableRef<CExportable> object;
    };

    void StartElement(const CXMLElement& element) override;
    void EndElement(const CXMLElement& element) override;
    void SurplusAttribute() override { RaiseError(E_Error::TooManyAttributes); }

    IXMLElementFactory* ChooseFactory(const CXMLElement& element);
    // Without an object when the element has no factory or its factory makes none.
    elementcontext MakeContext(const CXMLElement& element);
    // False, with the error raised, when `context` has no object or lies too deep.
    bool Open(elementcontext context);
    // These two work on the innermost element.
    void ApplyText(const CXMLElement& element);
    void Attach();

    std::vector<elementcontext> m_stack;  // the innermost element last
    CExportableRef<CExportable> m_root;

private:
    RegistryRef m_registry;
    CExportableRef<Qor::Data::CTypes> m_startedTypes;  // by the document, while it is unfinished
};

// Applies a document to an existing tree. The root element, whatever its name, stands for `root`. Each
// child is attached as soon as it starts, and one that its serializer rejects with a Qor::Data::CError ends
// the parse with that error. Nothing else may touch the tree meanwhile.
class CXMLElementChangeParser final : public CXMLElementParser {
public:
    QOR_TYPE_RECORD(CXMLElementParser)

    explicit CXMLElementChangeParser(CExportableRef<CExportable> root);

private:
    void StartElement(const CXMLElement& element) override;
    void EndElement(const CXMLElement& element) override;
};

// Finds the end of a document, checks its syntax and keeps its bytes.
class CXMLElementParserRaw final : public CXMLDocumentParser {
public:
    QOR_TYPE_RECORD(CExportable)

    CXMLElementParserRaw();

    std::size_t Parse(ByteSpan chunk) override;

    // Every chunk fed, whole, so it may go on beyond the document's end.
    const CExportableRef<CStringBuffer>& GetRawText() const { return m_rawText; }

private:
    CExportableRef<CStringBuffer> m_rawText;
};

}  // namespace XML
