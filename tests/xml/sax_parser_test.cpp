/*
 * Feeds XML text to a parser subclass that logs its callbacks in one string, so that a whole run
 * can be compared with a literal. The table tests go through eventsOf, which parses a text once in
 * full and again at smaller chunk sizes, and demands the same events and error position. The later
 * tests also drive a Recorder by hand, to check what Parse returns, how an error outlasts further
 * input until Reset, and what happens when a callback raises an error itself.
 */
#include "xml/sax_parser.h"

#include "xml/documents.h"

namespace {

using namespace std::string_view_literals;
using XML::CXMLElement;

// Notes each event: '[' and ']' for the document, "+A(x=1)text " and "-A()text " for elements, "!514" for an error.
class Recorder : public XML::CSAXParser {
public:
    // Belongs to the recorder and not to the parser, so Reset leaves it alone and the events of a
    // second document are appended to those of the first.
    std::string events;
    // No element in these tests is reported under the name "?", so by default nothing is refused.
    std::string refusedAtStart = "?";
    std::string refusedAtEnd = "?";

private:
    void StartDocument() override { events += '['; }
    void EndDocument() override {
        CSAXParser::EndDocument();
        events += ']';
    }
    void StartElement(const CXMLElement& element) override { note('+', element, refusedAtStart); }
    void EndElement(const CXMLElement& element) override { note('-', element, refusedAtEnd); }
    void OnError(const XML::CSAXParseError& error) override { events += '!' + std::to_string(toInt(error.GetCode())); }

    // The event is written before the error is raised, so a refused element still shows up in
    // front of its "!523". An attribute is closed by ';', as in "+A(x=1;)text ".
    void note(char kind, const CXMLElement& element, std::string_view refused) {
        events.append(1, kind).append(element.GetName()).append("(");
        for (const CXMLElement::TItem& attribute : element.GetAttributes()) {
            events.append(attribute.GetName()).append("=").append(attribute.GetValue()).append(";");
        }
        events.append(")").append(element.GetText()).append(" ");
        if (element.GetName() == refused) {
            RaiseError(E_Error::XmlNothingParsed);
        }
    }
};

std::string positionOf(const XML::CSAXParseError& error) {
    return std::to_string(error.GetLine()) + ':' + std::to_string(error.GetColumn()) + '@' +
           std::to_string(error.GetOffset());
}

// The events of `text`, which must be the same, with the same error position, for every size of chunk.
std::string eventsOf(std::string_view text) {
    Recorder whole;
    whole.Parse(asBytes(text));
    // A text of n characters is cut into chunks of 1 to n-1. Parsing goes on with the remaining
    // chunks after an error, so this also proves that later input adds no event and doesn't move
    // the position.
    for (std::size_t size = 1; size < text.size(); ++size) {
        Recorder cut;
        for (std::size_t at = 0; at < text.size(); at += size) {
            // The chunk is a temporary string that is gone after the call, so the parser must copy
            // whatever it still needs from it.
            cut.Parse(asBytes(std::string(text.substr(at, size))));
        }
        EXPECT_EQ(cut.events, whole.events) << text << " in chunks of " << size;
        EXPECT_EQ(positionOf(cut.GetError()), positionOf(whole.GetError())) << text << " in chunks of " << size;
    }
    return whole.events;
}

TEST(SaxParser, ReportsElementsHoweverTheDocumentIsCut) {
    // A start event waits until the text before the first child or end tag is complete, hence none
    // for the unfinished B. Text after a child is dropped, a comma between attributes counts as
    // space, end tags aren't matched by name, a zero byte ends a value, and attributes after the
    // tenth (k and l) are left out.
    const Rewrite cases[] = {
        {"<Command Id='5'/>", "[+Command(Id=5;) -Command() ]"},
        {"\n<1_a\tx=\"it's\"\r\n, y= '\"' ></1_a >", "[+1_a(x=it's;y=\";) -1_a() ]"},
        {"<A x='&quot;;&apos;'>a &lt;b&gt; &amp;;</A>", "[+A(x=\";';)a <b> &; -A()a <b> &; ]"},
        {"<A>text<B/>tail<C>c</C></A>", "[+A()text +B() -B() +C()c -C()c -A() ]"},
        {"<A></B>", "[+A() -B() ]"},
        {"<!-- <X/> --><A>a<!-- - -- -->b</A>", "[+A()a -A()a ]"},
        {"<A><!-- ---><B/> --></A>", "[+A() -A() ]"},
        {"<A x='a\0b'>c\0d</A>"sv, "[+A(x=a;)c -A()c ]"},
        {"<A a='0'b='1'c=''d=''e=''f=''g=''h=''i=''j='9' k='&lt;' l=''><B z='z'/></A>",
         "[+A(a=0;b=1;c=;d=;e=;f=;g=;h=;i=;j=9;) +B(z=z;) -B() -A() ]"},
        {"<A><B>unfinished", "[+A() "},
    };
    for (const auto& [root, events] : cases) {
        EXPECT_EQ(eventsOf(document(root)), events);
    }
}

TEST(SaxParser, EndsAtTheFirstError) {
    // In "<A/ >" both events come before the error, because the element is reported at the '/' and
    // the missing '>' is noticed afterwards. "&quotes" fails without waiting for a ';'.
    const Rewrite cases[] = {
        {"<![CDATA[x]]><A/>", "[!511"},
        {"<!DOCTYPE A><A/>", "[!511"},
        {"< A/>", "[!514"},
        {"<?pi?><A/>", "[!514"},
        {"<A x-y='1'/>", "[!514"},
        {"<A x ='1'/>", "[!514"},
        {"<A x='<'/>", "[!514"},
        {"<A x='>'/>", "[!514"},
        {"<A x='&lt'/>", "[!514"},
        {"<A>a>b</A>", "[!514"},
        {"<A>&lt</A>", "[!514"},
        {"<A>&l&t;</A>", "[!514"},
        {"<A>&#65;</A>", "[!514"},
        {"<A>&;</A>", "[!514"},
        {"<A>&quotes", "[!514"},
        {"<A ? >", "[!515"},
        {"<A/ >", "[+A() -A() !515"},
        {"</A><A/>", "[!515"},
    };
    for (const auto& [root, events] : cases) {
        EXPECT_EQ(eventsOf(document(root)), events);
    }
}

TEST(SaxParser, DemandsADeclarationOfAKnownVersionAndEncoding) {
    // With neither attribute present the encoding is complained about first (520), then the
    // version (521). The encoding ignores case, but the version must match exactly, so '1.0 ' with
    // its blank is refused.
    const Rewrite cases[] = {
        {"\xEF\xBB\xBF \n<?xml version='1.0' encoding='uTf-8' standalone='yes'?>", "["},
        {"<?xml encoding='ASCII' version='1.0'?>", "["},
        {"<?xml version='1.0' encoding='us-Ascii'?>", "["},
        {"<A/>", "!511"},
        {"<?xml\tversion='1.0' encoding='utf-8'?>", "!511"},
        {"<?xml version='1.0' encoding='utf-8'? >", "!515"},
        {"<?xml ?>", "!520"},
        {"<?xml version='1.0' encoding='latin1'?>", "!520"},
        {"<?xml version='1.0 ' encoding='utf-8'?>", "!521"},
        {"<?xml encoding='utf-8'?>", "!521"},
    };
    for (const auto& [text, events] : cases) {
        EXPECT_EQ(eventsOf(text), events);
    }
}

TEST(SaxParser, LeavesWhatFollowsTheDocument) {
    for (const std::string_view root : {"<A/>", "<A><B/></A>"}) {
        Recorder parser;
        // Parse returns the number of bytes it used. It stops behind the root's end tag, so "<crc"
        // is left to the caller and raises no error.
        EXPECT_EQ(parser.Parse(asBytes(document(root) + "<crc")), document(root).size());
        EXPECT_EQ(parser.GetError().GetCode(), E_Error::Ok);
    }
}

TEST(SaxParser, KeepsAnErrorWithItsPositionUntilReset) {
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<A b></A>";
    EXPECT_EQ(eventsOf(text), "[!514");
    EXPECT_EQ(eventsOf(document("\n\n<A>\n</A b>")), "[+A()\n !514");

    Recorder parser;
    EXPECT_EQ(parser.Parse(asBytes(text)), text.size());
    // These characters would have completed the attribute b, but the error stands: all 10 are
    // reported as used and none is interpreted.
    EXPECT_EQ(parser.Parse(asBytes("='1'/>rest")), 10u);
    // The '>' after b is the culprit. Declaration and newline take 39 characters and "<A b" takes
    // 4, which gives offset 43 counted from 0. The line is counted from 0 and the column from 1.
    EXPECT_EQ(positionOf(parser.GetError()), "1:5@43");

    parser.Reset();
    parser.Parse(asBytes(document("\n\n<A>\n</A b>")));
    EXPECT_EQ(positionOf(parser.GetError()), "3:6@50");
    EXPECT_EQ(parser.events, "[!514[+A()\n !514");
}

TEST(SaxParser, NoEventFollowsAnErrorThatAnEventRaised) {
    // Without the refusal, "-A() " and ']' would follow here, and ']' in the second half.
    Recorder atStart;
    atStart.refusedAtStart = "A";
    atStart.Parse(asBytes(document("<A/>")));
    EXPECT_EQ(atStart.events, "[+A() !523");

    Recorder atEnd;
    atEnd.refusedAtEnd = "A";
    atEnd.Parse(asBytes(document("<A></A>")));
    EXPECT_EQ(atEnd.events, "[+A() -A() !523");
}

}  // namespace
