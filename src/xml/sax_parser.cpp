/*
 * Turns XML bytes into events with a state machine that can pause at any byte. Parse points
 * m_cursor at the chunk and calls Step until the bytes run out or m_stopped is set by EndDocument
 * or RaiseError. Half-read names, values and literals stay in m_element, m_entityName and
 * m_matched, so the next chunk goes on where the last one broke off. One m_element serves all
 * nesting levels in turn; only m_depth remembers the open elements, so the steps that clear its
 * parts decide what each event shows.
 */
#include "xml/sax_parser.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/text/ascii.h"
#include "xml/entities.h"

namespace XML {
namespace {

// Bounds the name collected after '&', so a stray '&' fails at the sixth byte after it at the
// latest instead of gathering text up to the next ';'.
constexpr std::size_t kMaxEntityNameLength = 5;

// The classes of bytes at which a run ends.
constexpr std::uint8_t kNameByte = 1 << 0;
constexpr std::uint8_t kNoNameByte = 1 << 1;
constexpr std::uint8_t kMarkup = 1 << 2;
constexpr std::uint8_t kTagEnd = 1 << 3;
constexpr std::uint8_t kDoubleQuote = 1 << 4;
constexpr std::uint8_t kSingleQuote = 1 << 5;

// Each byte has exactly one of kNameByte and kNoNameByte and may have further bits: '>' has
// kNoNameByte, kMarkup and kTagEnd. One test against a mask can thus look for several classes at
// once.
constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (std::size_t c = 0; c < classes.size(); ++c) {
        const bool inName = isAsciiLetterOrDigit(static_cast<char>(c)) || c == '_';
        classes[c] = inName ? kNameByte : kNoNameByte;
    }
    for (const unsigned char c : {'<', '>', '&'}) {
        classes[c] |= kMarkup;
    }
    for (const unsigned char c : {'/', '?', '>'}) {
        classes[c] |= kTagEnd;
    }
    classes['"'] |= kDoubleQuote;
    classes['\''] |= kSingleQuote;
    return classes;
}();

// The encoding is compared in lower case, so "UTF-8" passes. It is checked first: when both
// attributes are wrong, the error is XmlUnknownEncoding.
E_Error checkDeclaration(const CXMLElement& declaration) {
    std::string encoding(declaration.FindAttribute("encoding").value_or(""));
    std::ranges::transform(encoding, encoding.begin(), toAsciiLower);
    if (encoding != "utf-8" && encoding != "ascii" && encoding != "us-ascii") {
        return E_Error::XmlUnknownEncoding;
    }
    return declaration.FindAttribute("version") == "1.0" ? E_Error::Ok : E_Error::XmlUnsupportedVersion;
}

}  // namespace

void CSAXParser::Position::Advance(std::string_view bytes) {
    offset += static_cast<std::uint32_t>(bytes.size());
    // The line feed stays at the front of the rest, so it counts in the new column, and the next
    // search starts behind it. From column 0, "ab", a line feed and "cd" add 5 to the offset and 1
    // to the line, and leave the column at 3.
    for (std::size_t feed = bytes.find('\n'); feed != std::string_view::npos; feed = bytes.find('\n', 1)) {
        ++line;
        column = 0;
        bytes.remove_prefix(feed);
    }
    column += static_cast<std::uint32_t>(bytes.size());
}

// m_stopped needs no reset because Parse derives it from the error, and the quote and the entity
// fields are set before they are read.
void CSAXParser::Reset() {
    m_begin = m_cursor = m_end = nullptr;
    m_position = {};
    m_state = State::Prolog;
    m_matched = 0;
    m_depth = 0;
    m_inEndTag = false;
    m_element.Clear();
    m_error.Clear();
}

std::size_t CSAXParser::Parse(ByteSpan chunk) {
    m_begin = m_cursor = asText(chunk).data();
    m_end = m_begin + chunk.size();
    m_stopped = Failed();
    while (m_cursor != m_end && !m_stopped) {
        Step();
    }
    const std::string_view used(m_begin, m_cursor);
    m_position.Advance(used);
    // With an empty range here, an error raised between two chunks is reported at m_position, the
    // end of the bytes used so far.
    m_begin = m_cursor = m_end = nullptr;
    return Failed() ? chunk.size() : used.size();
}

void CSAXParser::RaiseError(E_Error code, ErrorArgs args) {
    // A copy is advanced, because Parse still adds the used bytes of this chunk to m_position when
    // the loop ends.
    Position at = m_position;
    at.Advance({m_begin, m_cursor});
    m_error.Set(static_cast<std::int32_t>(at.column), static_cast<std::int32_t>(at.line),
                static_cast<std::int32_t>(at.offset), code, std::move(args));
    m_stopped = true;
    OnError(m_error);
}

inline bool CSAXParser::SkipTo(char byte) {
    // Compact documents have nothing to skip, and a call would cost more than the test.
    if (*m_cursor == byte) {
        return true;
    }
    const void* found = std::memchr(m_cursor, byte, static_cast<std::size_t>(m_end - m_cursor));
    m_cursor = found != nullptr ? static_cast<const char*>(found) : m_end;
    return m_cursor != m_end;
}

inline bool CSAXParser::SkipTo(std::uint8_t byteClasses) {
    m_cursor =
        std::find_if(m_cursor, m_end, [=](unsigned char byte) { return (kByteClasses[byte] & byteClasses) != 0; });
    return m_cursor != m_end;
}

// The bytes before the chunk's end are appended even when the result is false, so the caller just
// returns and the same state continues the run later.
inline bool CSAXParser::AppendUpTo(std::uint8_t byteClasses, std::string& target) {
    const char* run = m_cursor;
    const bool found = SkipTo(byteClasses);
    if (m_cursor != run) {
        target.append(run, static_cast<std::size_t>(m_cursor - run));
    }
    return found;
}

inline void CSAXParser::Enter(State next) {
    ++m_cursor;
    m_state = next;
}

// The attribute being read lies one past the counted ones until its closing quote counts it. With
// all places taken, the surplus item receives the text instead.
inline CXMLElement::TItem& CSAXParser::CurrentAttribute() {
    const std::size_t index = m_element.m_attributeCount;
    return index < CXMLElement::kMaxAttributes ? m_element.m_attributes[index] : m_surplusAttribute;
}

// Needs a byte at the cursor, since handlers read it unchecked. A handler that neither moves the
// cursor nor stops the parse must change the state, or Parse would loop forever.
inline void CSAXParser::Step() {
    switch (m_state) {
        case State::Prolog: return ReadProlog();
        case State::DeclarationStart: return ReadLiteral("?xml ", State::TagBody);
        case State::DeclarationEnd: return ReadDeclarationEnd();
        case State::Content: return ReadContent();
        case State::TagName: return ReadTagName();
        case State::TagBody: return ReadTagBody();
        case State::AttributeName: return ReadAttributeName();
        case State::AttributeEquals: return ReadAttributeEquals();
        case State::AttributeValue: return ReadAttributeValue();
        case State::Text: return ReadText();
        case State::Entity: return ReadEntity();
        case State::CommentStart: return ReadLiteral("!--", State::Comment);
        case State::Comment: return ReadComment();
        case State::RootEnd: return ReadRootEnd();
    }
}

void CSAXParser::ReadProlog() {
    if (SkipTo('<')) {
        m_element.Clear();
        Enter(State::DeclarationStart);
    }
}

// m_matched outlives the call, so "?xml " may arrive as "?x" and "ml ". It must be 0 again on
// success, because ReadComment counts with it too.
void CSAXParser::ReadLiteral(std::string_view literal, State next) {
    for (; m_cursor != m_end; ++m_cursor) {
        if (*m_cursor != literal[m_matched]) {
            return RaiseError(E_Error::XmlUnknown);
        }
        if (++m_matched == literal.size()) {
            m_matched = 0;
            return Enter(next);
        }
    }
}

void CSAXParser::ReadDeclarationEnd() {
    if (*m_cursor != '>') {
        return RaiseError(E_Error::XmlEndElementMismatch);
    }
    if (const E_Error fault = checkDeclaration(m_element); fault != E_Error::Ok) {
        return RaiseError(fault);
    }
    StartDocument();
    m_depth = 0;
    Enter(State::Content);
}

inline void CSAXParser::ReadContent() {
    if (SkipTo('<')) {
        // The text stays, for the end tag of an element without children.
        m_element.m_item.m_name.clear();
        m_element.ClearAttributes();
        m_inEndTag = false;
        Enter(State::TagName);
    }
}

inline void CSAXParser::ReadTagName() {
    std::string& name = m_element.m_item.m_name;
    if (!AppendUpTo(kNoNameByte, name)) {
        return;
    }
    if (*m_cursor == '!') {
        // The '!' is not consumed, because the literal of CommentStart begins with it.
        m_state = State::CommentStart;
    } else if (!name.empty()) {
        // The byte that ended the name stays for ReadTagBody, where '/' or '>' has a meaning of
        // its own.
        m_state = State::TagBody;
    } else if (*m_cursor == '/') {
        m_inEndTag = true;
        Enter(State::TagName);
    } else {
        RaiseError(E_Error::XmlInvalidCharacter);
    }
}

inline void CSAXParser::ReadTagBody() {
    // The braces keep the type: the '|' yields an int, for which the two overloads of SkipTo would
    // be ambiguous.
    if (!SkipTo(std::uint8_t{kNameByte | kTagEnd})) {
        return;
    }
    if (*m_cursor == '/') {
        CloseEmptyElement();
    } else if (*m_cursor == '?') {
        Enter(State::DeclarationEnd);
    } else if (*m_cursor != '>') {
        BeginAttribute();
    } else if (m_inEndTag) {
        CloseEndTag();
    } else {
        // Drops the text of the parent, which its own StartElement has already reported.
        m_element.m_item.m_value.clear();
        Enter(State::Text);
    }
}

inline void CSAXParser::BeginAttribute() {
    if (m_element.m_attributeCount == CXMLElement::kMaxAttributes) {
        SurplusAttribute();
    }
    // The surplus item is shared by all attributes beyond the limit, so the previous one must be
    // wiped before this name is appended.
    CurrentAttribute().Clear();
    m_state = State::AttributeName;
}

inline void CSAXParser::CloseEmptyElement() {
    m_element.m_item.m_value.clear();
    StartElement(m_element);
    // An override of StartElement may have raised an error, after which EndElement must not come.
    if (Failed()) {
        return;
    }
    m_element.ClearAttributes();
    EndElement(m_element);
    m_element.Clear();
    // Only the '/' is consumed here. Below the root, ReadContent skips the '>' on its way to the
    // next '<'; for the root, RootEnd waits for it, so that the used bytes include it.
    Enter(m_depth > 0 ? State::Content : State::RootEnd);
}

inline void CSAXParser::CloseEndTag() {
    if (m_depth == 0) {
        return RaiseError(E_Error::XmlEndElementMismatch);
    }
    --m_depth;
    m_element.ClearAttributes();
    EndElement(m_element);
    // Clears the text as well, so the parent ends without any: "<a>x<b>y</b></a>" ends b with "y"
    // and a with no text.
    m_element.Clear();
    if (m_depth == 0 && !Failed()) {
        EndDocument();
    }
    Enter(State::Content);
}

inline void CSAXParser::ReadAttributeName() {
    if (!AppendUpTo(kNoNameByte, CurrentAttribute().m_name)) {
        return;
    }
    // The '=' must follow the name directly; even a space before it is an error.
    if (*m_cursor != '=') {
        return RaiseError(E_Error::XmlInvalidCharacter);
    }
    Enter(State::AttributeEquals);
}

inline void CSAXParser::ReadAttributeEquals() {
    if (SkipTo(std::uint8_t{kDoubleQuote | kSingleQuote})) {
        m_quote = *m_cursor;
        Enter(State::AttributeValue);
    }
}

inline void CSAXParser::ReadAttributeValue() {
    // Only the quote that opened the value ends it, so the other kind may stand inside.
    if (!AppendUpTo(kMarkup | (m_quote == '"' ? kDoubleQuote : kSingleQuote), CurrentAttribute().m_value)) {
        return;
    }
    if (*m_cursor == m_quote) {
        // The count stops at the limit, which keeps CurrentAttribute on the surplus item for later
        // attributes.
        m_element.m_attributeCount = std::min(m_element.m_attributeCount + 1, CXMLElement::kMaxAttributes);
        Enter(State::TagBody);
    } else if (*m_cursor == '&') {
        BeginEntity();
    } else {
        RaiseError(E_Error::XmlInvalidCharacter);
    }
}

inline void CSAXParser::ReadText() {
    if (!AppendUpTo(kMarkup, m_element.m_item.m_value)) {
        return;
    }
    // The start is reported only now, with the text complete. The '<' stays at the cursor for
    // ReadContent, which looks for it.
    if (*m_cursor == '<') {
        ++m_depth;
        StartElement(m_element);
        m_state = State::Content;
    } else if (*m_cursor == '&') {
        BeginEntity();
    } else {
        RaiseError(E_Error::XmlInvalidCharacter);
    }
}

void CSAXParser::BeginEntity() {
    m_entityName.clear();
    // Must precede Enter, which overwrites m_state.
    m_stateAroundEntity = m_state;
    Enter(State::Entity);
}

void CSAXParser::ReadEntity() {
    const bool inAttribute = m_stateAroundEntity == State::AttributeValue;
    for (; m_cursor != m_end && *m_cursor != ';'; ++m_cursor) {
        const bool isMarkup = (kByteClasses[static_cast<unsigned char>(*m_cursor)] & kMarkup) != 0;
        // The closing quote is tested too, so a value such as "a&b" fails at its end instead of
        // running on into the tag.
        if (isMarkup || (inAttribute && *m_cursor == m_quote) || m_entityName.size() == kMaxEntityNameLength) {
            return RaiseError(E_Error::XmlInvalidCharacter);
        }
        m_entityName += *m_cursor;
    }
    if (m_cursor == m_end) {
        return;
    }
    // Numeric references are not decoded: "&#38;" looks up "#38", finds nothing and fails.
    const TEntity* entity = std::ranges::find(kEntities, m_entityName, &TEntity::name);
    if (entity == std::end(kEntities)) {
        return RaiseError(E_Error::XmlInvalidCharacter);
    }
    (inAttribute ? CurrentAttribute() : m_element.m_item).m_value += entity->character;
    Enter(m_stateAroundEntity);
}

// The dashes of the opening do not count towards the end, so "<!-->" is still open. Text after a
// comment is skipped by ReadContent, as it is after a child.
void CSAXParser::ReadComment() {
    constexpr std::string_view kEnd = "-->";
    for (; m_cursor != m_end; ++m_cursor) {
        // A byte that breaks the match does not begin a new one, so "--->" ends no comment.
        m_matched = *m_cursor == kEnd[m_matched] ? m_matched + 1 : 0;
        if (m_matched == kEnd.size()) {
            m_matched = 0;
            return Enter(State::Content);
        }
    }
}

// Reached only after the '/' of an empty root. A state of its own lets a chunk end between '/' and
// '>'.
void CSAXParser::ReadRootEnd() {
    if (*m_cursor != '>') {
        return RaiseError(E_Error::XmlEndElementMismatch);
    }
    EndDocument();
    Enter(State::Prolog);
}

}  // namespace XML
