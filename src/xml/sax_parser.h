#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "data/error_args.h"
#include "runtime/object/exportable.h"
#include "runtime/text/bytes.h"
#include "runtime/text/error.h"
#include "xml/element.h"

namespace XML {

enum class E_DocumentState : std::int32_t {
    Failed = -1,
    Empty = 0,
    Started = 1,   // the declaration was accepted
    Complete = 2,  // the root element has ended
};

// Why and where a parse failed. The position counts what came before the offending byte.
class CSAXParseError {
public:
    void Set(std::int32_t column, std::int32_t line, std::int32_t offset, E_Error code, ErrorArgs args) {
        m_column = column;
        m_line = line;
        m_offset = offset;
        m_code = code;
        m_args = std::move(args);
    }
    void Clear() { Set(0, 0, 0, E_Error::Ok, {}); }

    // Bytes since the start, or from the last line feed on, that one included.
    std::int32_t GetColumn() const { return m_column; }
    // Line feeds since the start.
    std::int32_t GetLine() const { return m_line; }
    // Bytes since the start.
    std::int32_t GetOffset() const { return m_offset; }
    E_Error GetCode() const { return m_code; }
    const ErrorArgs& GetArgs() const { return m_args; }

private:
    std::int32_t m_column = 0;
    std::int32_t m_line = 0;
    std::int32_t m_offset = 0;
    E_Error m_code = E_Error::Ok;
    ErrorArgs m_args;
};

// A push parser for the XML dialect of the instruments: a mandatory declaration, elements and attributes
// named with letters, digits and '_', comments and the five predefined entities. Text after a child element
// is skipped, and end tags are not compared with start tags.
//
// A document may be cut into chunks at any byte. What is found goes to the event operations of a derived
// class. One thread at a time uses a parser.
class CSAXParser : public CExportable {
public:
    // Reads the next chunk and returns how much of it was used: less than all only when the document ends
    // inside it. After an error every chunk counts as used, until Reset().
    virtual std::size_t Parse(ByteSpan chunk);
    // Always Empty here: the derived parsers follow the events.
    virtual E_DocumentState GetState() const { return E_DocumentState::Empty; }
    // Its code is Ok while there was no error.
    const CSAXParseError& GetError() const { return m_error; }
    // Prepares for a new document.
    void Reset();

protected:
    // The events. An element is valid during the call only.
    virtual void StartDocument() {}
    // Stops the feed after the current byte, so an override must call it.
    virtual void EndDocument() { m_stopped = true; }
    // Comes when the element's leading text is complete.
    virtual void StartElement(const CXMLElement& /*element*/) {}
    // The element has no attributes any more, and its text only when it had no children.
    virtual void EndElement(const CXMLElement& /*element*/) {}
    // An attribute begins for which the element has no room. It is checked like any other and dropped.
    virtual void SurplusAttribute() {}
    virtual void OnError(const CSAXParseError& /*error*/) {}

    // Ends the parse at the current position. No event but OnError follows.
    void RaiseError(E_Error code, ErrorArgs args = {});

private:
    enum class State {
        Prolog,
        DeclarationStart,
        DeclarationEnd,
        Content,
        TagName,
        TagBody,
        AttributeName,
        AttributeEquals,
        AttributeValue,
        Text,
        Entity,
        CommentStart,
        Comment,
        RootEnd,
    };

    struct Position {
        void Advance(std::string_view bytes);

        std::uint32_t column = 0;
        std::uint32_t line = 0;
        std::uint32_t offset = 0;
    };

    // One function for each state. Each is entered with a byte at the cursor and returns when the state
    // changes or the chunk ends.
    void Step();
    void ReadProlog();
    void ReadLiteral(std::string_view literal, State next);
    void ReadDeclarationEnd();
    void ReadContent();
    void ReadTagName();
    void ReadTagBody();
    void ReadAttributeName();
    void ReadAttributeEquals();
    void ReadAttributeValue();
    void ReadText();
    void ReadEntity();
    void ReadComment();
    void ReadRootEnd();

    void BeginAttribute();
    void BeginEntity();
    void CloseEmptyElement();
    void CloseEndTag();

    // These move the cursor to the next byte of a kind, or to the chunk's end; true when there is one.
    bool SkipTo(char byte);
    bool SkipTo(std::uint8_t byteClasses);
    bool AppendUpTo(std::uint8_t byteClasses, std::string& target);
    // Consumes the byte at the cursor.
    void Enter(State next);
    bool Failed() const { return m_error.GetCode() != E_Error::Ok; }
    CXMLElement::TItem& CurrentAttribute();

    // The chunk being fed. Lines are counted once for each chunk, so the position is that of m_begin.
    const char* m_begin = nullptr;
    const char* m_cursor = nullptr;
    const char* m_end = nullptr;
    Position m_position;
    bool m_stopped = false;

    State m_state = State::Prolog;
    State m_stateAroundEntity = State::Text;
    std::size_t m_matched = 0;  // bytes of the literal that is being matched
    std::size_t m_depth = 0;
    char m_quote = '"';
    bool m_inEndTag = false;
    std::string m_entityName;
    CXMLElement m_element;
    CXMLElement::TItem m_surplusAttribute;
    CSAXParseError m_error;
};

}  // namespace XML
