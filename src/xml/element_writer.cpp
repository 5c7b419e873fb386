/*
 * Writes a data object and all below it as XML, recursively. For each object a generator supplies
 * the element name, writes attributes and text back through the writer, and returns the children
 * to write next. All output passes through one function that stops after the first failure, so the
 * error flag decides the outcome of the whole document. Measuring a length uses the same path with
 * an output that only counts.
 */
#include "xml/element_writer.h"

#include <algorithm>
#include <array>
#include <utility>

#include "xml/entities.h"

namespace XML {
namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="utf-8" ?>)";

// For each byte the entity that replaces it, or null.
constexpr std::array<const TEntity*, 256> kEntityOfByte = [] {
    // Built at compile time, so that escaping needs one lookup for each byte instead of a search
    // through the entities.
    std::array<const TEntity*, 256> entities{};
    for (const TEntity& entity : kEntities) {
        entities[static_cast<unsigned char>(entity.character)] = &entity;
    }
    return entities;
}();

const TEntity* entityOf(char character) {
    // Without the cast, a byte above 0x7F could be a negative index where char is signed.
    return kEntityOfByte[static_cast<unsigned char>(character)];
}

class CCountingOutput final : public IOutput {
public:
    bool Clear() override {
        m_count = 0;
        return true;
    }
    bool Flush() override { return true; }
    bool Write(std::string_view bytes) override {
        m_count += static_cast<std::uint32_t>(bytes.size());
        return true;
    }

    std::uint32_t GetCount() const { return m_count; }

private:
    std::uint32_t m_count = 0;
};

}  // namespace

CXMLElementWriter::CXMLElementWriter(CExportableRef<IOutput> output, RegistryRef registry)
    : m_output(std::move(output)), m_registry(std::move(registry)) {}

CXMLElementWriter::CXMLElementWriter(void* context, SendFunction send, std::span<char> chunk, CCrc16* crc,
                                     RegistryRef registry)
    : CXMLElementWriter(makeExportable<CConstStringBuffer>(context, send, chunk, crc), std::move(registry)) {}

CXMLElementWriter::CXMLElementWriter(void* context, SendFunction send, std::size_t reservedLength, CCrc16* crc,
                                     RegistryRef registry)
    : CXMLElementWriter(makeExportable<CStringSender>(context, send, reservedLength, crc), std::move(registry)) {}

std::string CXMLElementWriter::Write(const CExportable* root, bool withDeclaration) {
    m_textWritten = false;
    // The output is cleared even when there is no root. m_error is not reset, so a writer that has
    // failed once returns the empty text from then on.
    if (!Check(m_output->Clear()) || root == nullptr) {
        return {};
    }
    const bool written = (!withDeclaration || Put(kDeclaration)) && WriteObject(root) && Check(m_output->Flush());
    // Only a CStringSender still holds the whole document; with other outputs the result is empty
    // although the writing succeeded.
    const CStringSender* collector = kindCast<CStringSender>(m_output.Get());
    return written && collector != nullptr ? collector->GetText() : std::string();
}

bool CXMLElementWriter::WriteObject(const CExportable* object, const IXMLElementGenerator* localGenerator) {
    const IXMLElementGenerator* generator = localGenerator;
    if (generator == nullptr && m_registry) {
        generator = m_registry->FindGenerator(object);
    }
    if (generator == nullptr) {
        return Check(false);
    }

    const std::string_view name = generator->GetElementName(*object);
    // The start tag stays open here, so that the generator can add attributes to it.
    if (!Put("<") || !Put(name)) {
        return false;
    }
    const ChildObjects children = generator->WriteElement(*this, *object);
    const auto localGenerators = generator->GetLocalGenerators(*object);
    // The flag is read and reset before the children are written. Left set, it would make a child
    // without text believe that its start tag was already closed.
    const bool hasText = std::exchange(m_textWritten, false);
    // An empty text counts as text too, because WriteText has closed the start tag by then; such
    // an element gets an end tag instead of the short form.
    if (!hasText && children.empty() && localGenerators.empty()) {
        return Put(" />");
    }
    // Children come before the local generators, each of which writes a further element for this
    // same object. The first failure ends the chain.
    return (hasText || Put(">")) &&
           std::ranges::all_of(children, [&](const auto& child) { return WriteObject(child.Get()); }) &&
           std::ranges::all_of(localGenerators, [&](const auto* local) { return WriteObject(object, local); }) &&
           Put("</") && Put(name) && Put(">");
}

bool CXMLElementWriter::WriteAttribute(std::string_view name, std::string_view value) {
    return Put(" ") && Put(name) && Put("=\"") && PutEscaped(value) && Put("\"");
}

// Closes the start tag, so attributes must be written before it, and a generator may call it only
// once for an element.
bool CXMLElementWriter::WriteText(std::string_view text) {
    m_textWritten = true;
    return Put(">") && PutEscaped(text);
}

bool CXMLElementWriter::PutEscaped(std::string_view text) {
    // Characters without an entity are gathered in a run and written in one piece. For "a&b", with
    // an entity for the ampersand, the pieces are "a", the ampersand, the entity's name, the
    // semicolon and "b".
    const char* run = text.data();
    for (const char& character : text) {
        if (const TEntity* entity = entityOf(character)) {
            if (!Put({run, &character}) || !Put("&") || !Put(entity->name) || !Put(";")) {
                return false;
            }
            run = &character + 1;
        }
    }
    // Writes what follows the last entity, or the whole text when there was none.
    return Put({run, text.data() + text.size()});
}

bool CXMLElementWriter::Put(std::string_view bytes) {
    // Nothing may follow a lost piece, though a generator goes on with its attributes.
    return !m_error && (bytes.empty() || Check(m_output->Write(bytes)));
}

bool CXMLElementWriter::Check(bool succeeded) {
    m_error = m_error || !succeeded;
    return !m_error;
}

std::uint32_t CXMLLengthCounter::GetLength() const {
    const auto counter = makeExportable<CCountingOutput>();
    // The default arguments apply here, so the declaration is counted and the default registry
    // chooses the generators. The local reference keeps the counter alive after the temporary
    // writer is gone.
    CXMLElementWriter(counter).Write(m_object);
    return counter->GetCount();
}

}  // namespace XML
