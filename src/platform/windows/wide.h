#pragma once

#include <string>
#include <string_view>

// Between the library's UTF-8 and the texts of Windows' wide interfaces.
namespace platform {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace platform
