// Reads the input as each kind of value text. The C library, in its plain locale, is the reference for numbers.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "data/guid.h"
#include "data/value_texts.h"
#include "fuzz.h"

namespace {

// Compares the bits, which tells 0.0 from -0.0 where == would not. Two NaNs count as the same
// whatever their bits.
bool same(float left, float right) {
    return (std::isnan(left) && std::isnan(right)) ||
           std::bit_cast<std::uint32_t>(left) == std::bit_cast<std::uint32_t>(right);
}

void checkFloat(const std::string& text) {
    const float value = TextToFloat(text);
    require(same(TextToFloat(FloatToText(value)), value), "a written float reads back the same");
    // The C library would also read a hexadecimal float.
    const std::string decimal = text.substr(0, text.find_first_of("xX"));
    // With the text cut at the first x, "0x10" is read by strtod() as "0", so TextToFloat() must
    // give 0 for it as well.
    require(same(value, static_cast<float>(std::strtod(decimal.c_str(), nullptr))), "a float reads as in C");
}

void checkInteger(const std::string& text) {
    using Limits = std::numeric_limits<std::int32_t>;
    const std::int32_t value = TextToInt(text);
    require(TextToInt(IntToText(value)) == value, "a written integer reads back the same");
    // The reference saturates: "FFFFFFFF" is 4294967295 for strtoll() and becomes 2147483647 here.
    const auto hexadecimal =
        std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 16), Limits::min(), Limits::max());
    require(TextToInt("x" + text) == hexadecimal, "a hexadecimal integer reads as in C");
}

void checkGuid(const std::string& text) {
    CGuid guid;
    const bool accepted = guid.Parse(text);
    require(accepted || guid.IsZero(), "a refused GUID is zero");
    // Runs for a refused text too, and then checks that the zero GUID survives the round trip.
    require(CGuid::FromText(guid.ToString()) == guid, "a written GUID reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // May contain NUL bytes. strtod() and strtoll() stop at the first one, so the functions under
    // test must give the same value as if they did.
    const std::string text(data, data + size);
    checkFloat(text);
    checkInteger(text);
    checkGuid(text);
    return 0;
}
