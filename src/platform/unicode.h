#pragma once

#include <string>
#include <string_view>

// Conversion between UTF-8 and UTF-16, whatever the locale. What is not well-formed becomes U+FFFD.
namespace platform {

std::u16string toUtf16(std::string_view text);
std::string toUtf8(std::u16string_view text);

}  // namespace platform
