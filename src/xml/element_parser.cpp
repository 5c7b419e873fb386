/*
 * Turns the events of the SAX parser into a tree of data objects, or into a plain copy of the
 * bytes. Each open element lies on a stack with its factory and object: a start tag pushes it, an
 * end tag applies its text and pops it. The building parser attaches an object to its parent at
 * the end tag, the change parser already at the start tag. Errors raised on the way set the state
 * to Failed, which callers read between chunks.
 */
#include "xml/element_parser.h"

#include <algorithm>
#include <utility>

#include "data/commands.h"

namespace XML {
namespace {

// So that a large payload is collected without repeated growth. A small one leaves most of it untouched.
constexpr std::size_t kRawTextReserve = std::size_t{1024} * 1024;

bool isParameterList(const CExportable* object) {
    return kindCast<Qor::Data::CParameterCollection>(object) != nullptr;
}

// Elements may reuse what a command already holds, so its parameter list can become its data too.
bool isParametersAndData(const CExportable& list, const CExportable& owner) {
    const auto* command = kindCast<Qor::Data::CDataCommand>(&owner);
    return command != nullptr && command->GetData() == &list && command->GetParameters() == &list;
}

}  // namespace

void CXMLDocumentParser::EndDocument() {
    CSAXParser::EndDocument();
    m_documentState = E_DocumentState::Complete;
}

void CXMLDocumentParser::ResetDocument() {
    Reset();
    m_documentState = E_DocumentState::Empty;
}

CXMLElementParser::CXMLElementParser(RegistryRef registry) : m_registry(std::move(registry)) {}

CXMLElementParser::~CXMLElementParser() {
    Qor::Data::CTypesScope::Publish(std::move(m_startedTypes));
}

std::size_t CXMLElementParser::Parse(ByteSpan chunk) {
    // The scope takes over the types that earlier chunks started. While the document is unfinished
    // they are withheld again for the next chunk; after its end or a failure they stay with the
    // scope.
    Qor::Data::CTypesScope typesScope(std::move(m_startedTypes));
    const std::size_t used = CSAXParser::Parse(chunk);
    const E_DocumentState state = GetState();
    if (state != E_DocumentState::Complete && state != E_DocumentState::Failed) {
        m_startedTypes = typesScope.Withhold();
    }
    return used;
}

CExportable* CXMLElementParser::Parse(std::string_view document) {
    // A document given up halfway leaves started types and open elements behind. The types are
    // published first, and the stack is emptied because the new root would otherwise be taken for
    // a child.
    Qor::Data::CTypesScope::Publish(std::move(m_startedTypes));
    ResetDocument();
    m_stack.clear();
    Parse(asBytes(document));
    return GetState() == E_DocumentState::Complete ? m_root.Get() : nullptr;
}

void CXMLElementParser::StartElement(const CXMLElement& element) {
    // One entry after a successful push means that this is the root. It is kept from here on, so
    // that it can be reached even if the document fails later.
    if (Open(MakeContext(element)) && m_stack.size() == 1) {
        m_root = m_stack.back().object;
    }
}

void CXMLElementParser::EndElement(const CXMLElement& element) {
    // The text is set before the parent receives the object, and the pop comes last because both
    // steps work on the top of the stack.
    ApplyText(element);
    Attach();
    m_stack.pop_back();
}

// The parent's factory is asked first, so the same element name can mean something else inside a
// particular parent. The registry decides for the root and for whatever the parent does not know.
IXMLElementFactory* CXMLElementParser::ChooseFactory(const CXMLElement& element) {
    if (!m_stack.empty()) {
        const elementcontext& parent = m_stack.back();
        if (IXMLElementFactory* factory = parent.factory->GetChildFactory(element, *parent.object)) {
            return factory;
        }
    }
    return m_registry ? m_registry->FindFactory(element) : nullptr;
}

CXMLElementParser::elementcontext CXMLElementParser::MakeContext(const CXMLElement& element) {
    IXMLElementFactory* factory = ChooseFactory(element);
    if (factory == nullptr) {
        return {};
    }
    return {factory, factory->CreateObject(element, m_stack.empty() ? nullptr : m_stack.back().object.Get())};
}

bool CXMLElementParser::Open(elementcontext context) {
    if (context.factory == nullptr || !context.object) {
        RaiseError(E_Error::XmlNothingParsed);
        return false;
    }
    // The check precedes the push, so 256 elements may be open and the next one fails.
    if (m_stack.size() == kMaxOpenElements) {
        RaiseError(E_Error::XmlDocument);
        return false;
    }
    m_stack.push_back(std::move(context));
    return true;
}

void CXMLElementParser::ApplyText(const CXMLElement& element) {
    // The stack is not empty: CSAXParser refuses an end tag without a start tag.
    const elementcontext& innermost = m_stack.back();
    innermost.factory->SetText(element.GetText(), *innermost.object);
}

// Joins the two innermost objects and then checks the doubling limit, since only after AddChild
// does it show whether the list serves the command as parameters and data at once.
void CXMLElementParser::Attach() {
    if (m_stack.size() < 2) {
        return;
    }
    const elementcontext& child = m_stack.back();
    const elementcontext& parent = m_stack[m_stack.size() - 2];
    // The change parser keeps its tree after a failure, so the level that fails below is taken back out of it.
    auto* command = kindCast<Qor::Data::CDataCommand>(parent.object.Get());
    // These references keep the former data and parameters alive while AddChild may replace them,
    // so they can be put back.
    const CExportableRef<CExportable> dataBefore(command != nullptr ? command->GetData() : nullptr);
    const CExportableRef<Qor::Data::CParameterCollection> parametersBefore(command != nullptr ? command->GetParameters()
                                                                                              : nullptr);
    // A factory may answer with the parent's own object, which must not become its own child.
    if (parent.object != child.object) {
        parent.factory->AddChild(*parent.object, *child.object);
    }
    if (!isParametersAndData(*child.object, *parent.object)) {
        return;
    }
    // The range leaves out the child itself, which the 1 below stands for. Three parameter lists
    // around it make 4 levels and pass; four make 5 and fail.
    const auto listsAround = std::count_if(m_stack.begin(), m_stack.end() - 1, [](const elementcontext& open) {
        return isParameterList(open.object.Get());
    });
    if (1 + static_cast<std::size_t>(listsAround) > kMaxDoublingLevels) {
        command->SetData(dataBefore);
        command->SetParameters(parametersBefore);
        RaiseError(E_Error::XmlDocument);
    }
}

CXMLElementChangeParser::CXMLElementChangeParser(CExportableRef<CExportable> root) {
    m_root = std::move(root);
}

void CXMLElementChangeParser::StartElement(const CXMLElement& element) {
    // The root element gets a factory but no new object, as m_root is the object to change.
    elementcontext context = m_stack.empty() ? elementcontext{ChooseFactory(element), m_root} : MakeContext(element);
    if (const auto* rejection = kindCast<Qor::Data::CError>(context.object.Get())) {
        RaiseError(rejection->GetCode(), rejection->GetArgs());
    } else if (Open(std::move(context))) {
        // What is attached here stays in the tree if the document fails further on. For the root
        // there is no parent, and Attach does nothing.
        Attach();
    }
}

// The object was attached at its start tag; calling the base version would add it a second time.
void CXMLElementChangeParser::EndElement(const CXMLElement& element) {
    ApplyText(element);
    m_stack.pop_back();
}

CXMLElementParserRaw::CXMLElementParserRaw() : m_rawText(makeExportable<CStringBuffer>(kRawTextReserve)) {}

std::size_t CXMLElementParserRaw::Parse(ByteSpan chunk) {
    m_rawText->Append(asText(chunk));
    return CSAXParser::Parse(chunk);
}

}  // namespace XML
