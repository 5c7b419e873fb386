/*
 * Writes object trees as XML and checks the text, the error flag and the pieces handed to a
 * callback. The same tree goes through the ways of output in turn: collected in memory, into a
 * caller's buffer, or in chunks to a receiver that may refuse. Further tests cover which
 * serializer is chosen for an object and that the registered ones do not clash.
 */
#include "xml/element_writer.h"

#include <array>
#include <set>
#include <vector>

#include "data/commands.h"
#include "data/domain.h"
#include "xml/documents.h"

namespace {

using namespace Qor::Data;
using XML::CXMLElementWriter;

// Takes a limited number of pieces.
struct Receiver {
    // Static, because the writer takes a plain function and a context pointer. The piece is stored
    // before the limit is checked, so a refused piece is recorded too: with accepted 0, one piece
    // arrives and is refused.
    static bool send(void* context, ByteSpan bytes) {
        auto& self = *static_cast<Receiver*>(context);
        self.pieces.emplace_back(asText(bytes));
        return self.pieces.size() <= self.accepted;
    }

    std::size_t accepted = SIZE_MAX;
    std::vector<std::string> pieces;
};

class ElementWriter : public XmlTest {
protected:
    // Spelled exactly as the writer spells it, so parsing and writing must give the same bytes.
    // The line break and the two UTF-8 bytes sit in an ordinary literal, since a raw one would not
    // interpret the escapes.
    static constexpr std::string_view kRoot =
        R"(<Command Id="1" Name="&lt;&amp;&apos;"><Description>a&gt;b&quot;)"
        "\n\xC3\xA4"
        R"(</Description><Data><Rect x="1" y="">text<Guid Value="00000000-0000-0000-0000-000000000000" /></Rect></Data>)"
        "</Command>";

    // Built after the base constructor has counted the live objects and released before the base
    // destructor counts again, so it does not show up as left behind.
    const CExportableRef<CExportable> m_root = parsed(kRoot);
};

TEST_F(ElementWriter, CollectsTheDocumentThatWasCounted) {
    Receiver receiver;
    CXMLElementWriter writer(&receiver, &Receiver::send, 0, nullptr);
    EXPECT_EQ(writer.Write(m_root.Get()), document(kRoot));
    EXPECT_FALSE(writer.HasError());
    // With chunk size 0 the receiver gets the document as one piece, and Write returns it as well.
    EXPECT_EQ(receiver.pieces, std::vector{document(kRoot)});
    EXPECT_EQ(XML::CXMLLengthCounter(m_root.Get()).GetLength(), document(kRoot).size());
}

TEST_F(ElementWriter, FillsABufferOfTheExactLength) {
    std::string buffer(document(kRoot).size(), '?');
    CXMLElementWriter writer(nullptr, nullptr, std::span(buffer), nullptr);
    // The text goes into the buffer, so the returned string is empty. An exact fit leaves no room
    // for a terminator and is not an error.
    EXPECT_EQ(writer.Write(m_root.Get()), "");
    EXPECT_FALSE(writer.HasError());
    EXPECT_EQ(buffer, document(kRoot));
}

TEST_F(ElementWriter, SendsNothingAfterARefusedChunk) {
    const std::size_t length = document(kRoot).size();
    for (std::size_t accepted = 0; accepted <= length; ++accepted) {
        Receiver receiver{accepted, {}};
        std::array<char, 1> chunk{};
        CXMLElementWriter writer(&receiver, &Receiver::send, chunk, nullptr);
        writer.Write(m_root.Get());
        EXPECT_EQ(writer.HasError(), accepted < length);
        // Each piece is one byte, and the refused one is counted, hence accepted + 1. When all are
        // accepted there is no further byte to send, hence the upper limit. At accepted = length -
        // 1 all pieces arrive as well, and only the error flag shows the refusal.
        EXPECT_EQ(receiver.pieces.size(), std::min(accepted + 1, length));
    }
}

TEST_F(ElementWriter, WritesNothingForNullAndFailsWithoutAGenerator) {
    CXMLElementWriter forNull(nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(forNull.Write(nullptr), "");
    EXPECT_FALSE(forNull.HasError());
    EXPECT_EQ(XML::CXMLLengthCounter(nullptr).GetLength(), 0u);

    CDataValueCollection collection;
    // No generator is found for this child, which fails the whole document: the collection around
    // it is not returned either.
    collection.Add(makeExportable<CDataValueBase>());
    CXMLElementWriter writer(nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(writer.Write(&collection), "");
    EXPECT_TRUE(writer.HasError());
}

TEST_F(ElementWriter, TakesTheSerializerOfTheNearestClass) {
    // Has a type record of its own but no serializer, so the one of its base class writes it.
    struct Derived : CSpectrum {
        QOR_TYPE_RECORD(CSpectrum)
    };
    const Derived derived;
    EXPECT_EQ(written(&derived), R"(<Spectrum StartValue="380" Resolution="10" />)");
}

TEST_F(ElementWriter, SharesARegistryWithAParser) {
    const auto registry = makeExportable<XML::CXMLElementSerializerRegistry>();
    const XML::IXMLElementGenerator* generator = registry->FindGenerator(m_root.Get());
    XML::CXMLElementParser parser(registry);
    EXPECT_EQ(CXMLElementWriter(nullptr, nullptr, 0, nullptr, registry).Write(parser.Parse(document(kRoot))),
              document(kRoot));
    // The generator found before the parser and the writer used the registry must still be the
    // same object.
    EXPECT_EQ(registry->FindGenerator(m_root.Get()), generator);
    // The casts choose between the two overloads, as a bare nullptr would fit both.
    EXPECT_EQ(registry->FindGenerator(static_cast<const CExportable*>(nullptr)), nullptr);
    EXPECT_EQ(registry->FindGenerator(static_cast<const CTypeContext*>(nullptr)), nullptr);
}

// A lookup takes the first match, so a second serializer of one name or class would never be used.
TEST(SerializerRegistry, NoSerializerHidesAnother) {
    XML::CSerializerList list;
    XML::RegisterApplicationSerializers(list);
    std::set<std::string_view> names;
    std::set<const CTypeContext*> records;
    for (const XML::CXMLElementSerializer* serializer : list.GetAll()) {
        EXPECT_TRUE(names.insert(serializer->GetElementName()).second) << serializer->GetElementName();
        EXPECT_TRUE(records.insert(serializer->GetTypeContext()).second) << serializer->GetElementName();
    }
    // All inserts succeeded if this point is reached without failures, so the set's size is the
    // number of serializers. Registering another one means raising it.
    EXPECT_EQ(names.size(), 51u);
}

}  // namespace
