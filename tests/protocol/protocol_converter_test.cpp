/*
 * Checks the converters between payload bytes and data objects. The XML converter builds a new
 * tree from a document or, when a handler is registered for the destination, changes the object
 * that the handler names. The plain converter refuses objects and passes raw bytes on.
 */
#include "protocol/protocol_converter.h"

#include "data/commands.h"
#include "protocol/engine_fixture.h"
#include "protocol/mock_handler.h"

namespace {

using namespace Qor::Data;

class ObjectConverter : public EngineFixture {
protected:
    // Feeds a command that sets the parameter "p", and a trailer.
    std::unique_ptr<CDataSegment> receive(int value) {
        const std::string document = kDeclaration + "<Command Id='7'><Parameters><ParameterInt32 Name='p' Value='" +
                                     std::to_string(value) + "' Min='1' Max='10'/></Parameters></Command>";
        converter.Expect({.Format = E_ConverterFormat::FormatDataCommand, .CommandId = 7, .DestinationId = 4});
        // The two bytes behind the document stand for a frame's CRC. The converter must leave
        // them, so the count it returns is the document's length.
        const std::size_t used = converter.Consume(asBytes(document + "cc"));
        auto segment = converter.GetData();
        // There is no segment when the document was refused.
        if (segment) {
            EXPECT_EQ(used, document.size());
            EXPECT_EQ(segment->GetSize(), document.size());
        }
        return segment;
    }

    CQor3ConverterXml converter;
};

TEST_F(ObjectConverter, BuildsATreeOrAppliesTheDocumentToTheHandlersObject) {
    const auto built = receive(5);
    ASSERT_TRUE(built);
    auto* command = kindCast<CDataCommand>(built->GetDataObject());
    ASSERT_NE(command, nullptr);
    const auto* parameter = command->GetParameters()->FindChildOfKind<CParameterInt32>();
    EXPECT_EQ(parameter->GetValue(), 5);

    MockHandler handler(4);
    // The handler's id 4 is the DestinationId and 7 the CommandId that receive() expects, which is
    // how the converter gets to this command.
    ASSERT_TRUE(rtSys.getUniversalConnection()->AddHandler(&handler));
    EXPECT_CALL(handler, GetAnswerObject(7)).WillRepeatedly(testing::Return(command));
    EXPECT_EQ(receive(9)->GetDataObject(), command);
    // The pointer taken from the first tree shows the new value because the object was changed in
    // place. The first segment, still held, keeps it alive.
    EXPECT_EQ(parameter->GetValue(), 9);

    // 11 lies outside 1 to 10. The error carries the name, the refused value and both limits.
    EXPECT_FALSE(receive(11));
    EXPECT_EQ(converter.GetState(), E_ConverterState::ConverterFailed);
    EXPECT_EQ(converter.GetErrorCode(), E_Error::ParameterOutOfRange);
    EXPECT_EQ(converter.GetErrorArgs(), ErrorArgs("p", "11", "1", "10"));
}

TEST(PlainConverter, KnowsNoXml) {
    CQor3Converter converter;
    converter.Expect({.Format = E_ConverterFormat::FormatExportable});
    // Nothing is consumed from a format that the converter does not know.
    EXPECT_EQ(converter.Consume(asBytes(kDeclaration)), 0U);
    EXPECT_EQ(converter.GetErrorCode(), E_Error::NotImplemented);

    const CProtocolConverter::T_Sink sink{nullptr, [](void*, ByteSpan) { return true; }, nullptr};
    const CDataPointerSegment text(asBytes(kDeclaration));
    EXPECT_FALSE(converter.Emit(E_ConverterFormat::FormatExportable, text, sink));
    EXPECT_TRUE(converter.Emit(E_ConverterFormat::FormatRaw, text, sink));
}

}  // namespace
