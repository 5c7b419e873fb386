#include "platform/unicode.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace platform {

std::wstring widen(std::string_view text) {
    const auto length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
    return wide;
}

std::string narrow(std::wstring_view text) {
    const auto length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::u16string toUtf16(std::string_view text) {
    const std::wstring wide = widen(text);
    return {wide.begin(), wide.end()};
}

std::string toUtf8(std::u16string_view text) {
    return narrow(std::wstring(text.begin(), text.end()));
}

}  // namespace platform
