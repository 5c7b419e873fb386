/*
 * Checks the parameters, errors and commands of the data model without any connection. A parameter
 * tests a value against its limits and returns an error object on refusal, and refusal() reduces
 * that object to the texts it carries. CDataCommandError then puts such texts into the message for
 * its number. The last test hands a command its parts and uses the count of live objects to see
 * that they go with it.
 */
#include "data/commands.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Qor::Data {
namespace {

// The texts of a refusal; none when the value was accepted.
ErrorArgs refusal(const CExportableRef<CError>& error) {
    // A null reference means that the value was accepted. An error of another kind fails here, so
    // the callers need only compare texts.
    EXPECT_TRUE(!error || error->GetCode() == E_Error::ParameterOutOfRange);
    return error ? error->GetArgs() : ErrorArgs();
}

TEST(Parameters, NumbersPassBetweenTheirLimitsAndStaySetWhenRefused) {
    CParameterInt32 count("count", 5, nullptr);
    count.SetMin(-1);
    count.SetMax(10);
    // Both limits belong to the range.
    EXPECT_FALSE(count.SetValueChecked(-1));
    EXPECT_FALSE(count.SetValueChecked(10));
    EXPECT_TRUE(count.SetValueChecked(-2));
    EXPECT_EQ(refusal(count.SetValueChecked(11)), ErrorArgs("count", "11", "-1", "10"));
    // The refusal is only a report: the value 11 is stored all the same, so a caller that ignores
    // the error works with it.
    EXPECT_EQ(count.GetValue(), 11);

    CParameterFloat gain("gain", 0.0F, nullptr);
    gain.SetMin(-1);
    gain.SetMax(1);
    EXPECT_FALSE(gain.SetValueChecked(1));
    // Every ordered comparison with NaN is false, so a check that only asks for "below min" or
    // "above max" would let it through.
    EXPECT_TRUE(gain.SetValueChecked(std::nanf("")));
    // The nearest float above 1. Eight decimals are needed to tell it from the limit; with fewer
    // the text would claim that 1 is not within 1.
    EXPECT_EQ(refusal(gain.SetValueChecked(1.0000001F)),
              ErrorArgs("gain", "1.00000012e+00", "-1.00000000e+00", "1.00000000e+00"));
}

TEST(Parameters, TextLengthsAreUnsignedByteCounts) {
    const struct {
        std::int32_t min;
        std::int32_t max;
        std::string text;
        bool accepted;
    } cases[] = {
        {2, 4, "a", false},       {2, 4, "ab", true},     {2, 4, "abcd", true},    {2, 4, "abcde", false},
        {2, 4, "\xC3\xA4", true}, {0, -1, "abcde", true}, {-1, 9, "abcde", false},
    };
    // The sample \xC3\xA4 is one character but two bytes, and so reaches the minimum of 2. Taken
    // as unsigned, -1 is the largest length: as a maximum it admits any text here, as a minimum it
    // refuses even "abcde". The error text still shows it as -1.
    for (const auto& [min, max, text, accepted] : cases) {
        CParameterString label("label", "", nullptr);
        label.SetMinLength(min);
        label.SetMaxLength(max);
        EXPECT_EQ(refusal(label.SetValueChecked(text)),
                  accepted ? ErrorArgs() : ErrorArgs("label", text, std::to_string(min), std::to_string(max)));
        EXPECT_EQ(label.GetValue(), text);
        // The mark that a value was set is copied by Clone, also when the value was refused.
        EXPECT_TRUE(kindCast<CParameterString>(label.Clone().Get())->IsSet());
    }
}

TEST(Parameters, ABoolIsMarkedWhenSetThroughItsBase) {
    CParameterBool flag("flag", true, nullptr);
    EXPECT_FALSE(flag.IsSet());
    // Code that knows only the base type must leave the mark too, or the parameter would look as
    // if it still had its default.
    static_cast<CDataValueBool&>(flag).SetValue(false);
    EXPECT_TRUE(flag.IsSet());
    EXPECT_FALSE(flag.GetValue());
}

TEST(CommandError, FillsThePlacesOfItsText) {
    const auto message = [](int code, const ErrorArgs& args) {
        return CDataCommandError(static_cast<E_Error>(code), args).GetMessage();
    };
    const std::string tooSmall = "Message could not be received - buffer too small. Given buffer: ";
    // An argument is inserted as plain text: the %s%n in it is not taken for a format, and the
    // surplus third argument is ignored. Missing ones leave their places empty.
    EXPECT_EQ(message(533, ErrorArgs("%s%n", "B", "unused")), tooSmall + "%s%n bytes, Requested buffer: B bytes");
    EXPECT_EQ(message(533, {}), tooSmall + " bytes, Requested buffer:  bytes");
    EXPECT_EQ(message(531, ErrorArgs("a", "b", "c", "d")),
              "Wrong or invalid parameter. Parameter 'a' with value 'b' is not in the range min: 'c' to max: 'd'");
    EXPECT_EQ(message(1408, ErrorArgs("60")), "out of linear range - dullness greater than 60, steep slope");
    // A number without a text of its own gives just the number and drops the argument.
    EXPECT_EQ(message(9999, ErrorArgs("A")), "Error 9999");
}

TEST(Command, OwnsItsPartsAndIsNoCollectionByItsRecord) {
    EXPECT_FALSE(CDataCommand(7, "name").GetSourceId());

    // Other objects may be alive already, so the count is compared with this one and not with
    // zero.
    const std::int32_t before = CExportable::GetLiveObjectCount();
    auto command = makeExportable<CDataCommand>(7, 1U, 11U, "Measure", "Takes a reading");
    command->SetParameters(makeExportable<CParameterCollection>());
    command->SetTypes(makeExportable<CTypes>());
    command->SetCommandError(makeExportable<CDataCommandError>(E_Error::Timeout));
    command->SetData(makeExportable<CDataValueInt32>(1, 42));
    // Sets the data that the command already holds. Releasing the old value before taking the new
    // one would destroy it; the 42 below shows that it survived.
    command->SetData(command->GetData());

    EXPECT_EQ(command->GetSourceId(), 1U);
    EXPECT_EQ(command->GetDestinationId(), 11U);
    EXPECT_EQ(command->GetCommandName(), "Measure");
    // The command name is kept apart from the name that HasName asks about, which is not set.
    EXPECT_FALSE(command->HasName());
    EXPECT_EQ(command->GetCommandDescription()->GetText(), "Takes a reading");
    EXPECT_EQ(kindCast<CDataValueInt32>(command->GetData())->GetValue(), 42);
    EXPECT_EQ(kindCast<CDataValueCollection>(command.Get()), nullptr);
    command.Reset();
    // The command has let go of its parameters, types, error, data and description; one part left
    // over would raise the count.
    EXPECT_EQ(CExportable::GetLiveObjectCount(), before);
}

}  // namespace
}  // namespace Qor::Data
