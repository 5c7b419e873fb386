#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Functions on texts, which are UTF-8 throughout the library.

inline constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";

// Consecutive delimiters give empty pieces; a trailing delimiter, or an empty text, gives none.
std::vector<std::string> split(std::string_view text, char delimiter);

// As split(), but a separator directly after `escape` belongs to its piece, and loses that escape
// character unless `keepEscapes` is set.
std::vector<std::string> splitQuoted(std::string_view text, char separator, char escape, bool keepEscapes);

// Remove the characters of `set` in place.
void trimLeft(std::string& text, std::string_view set);
void trimRight(std::string& text, std::string_view set);
void trim(std::string& text, std::string_view set);

// Copies without white space.
[[nodiscard]] std::string trimLeft(std::string text);
[[nodiscard]] std::string trimRight(std::string text);
[[nodiscard]] std::string trim(std::string text);

// Returns the number of replacements. What was inserted is not searched again; an empty pattern matches nothing.
std::size_t replaceAll(std::string& text, std::string_view pattern, std::string_view replacement);

// Both are false for an empty prefix or suffix.
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

// Byte by byte, in the process's locale.
std::string toLower(std::string text);

// What is not well-formed becomes U+FFFD.
std::u16string toUtf16(std::string_view text);
std::string toUtf8(std::u16string_view text);

// Folders of the system, each with a closing backslash; empty when the system does not tell.
std::string getAppDataFolder();
std::string getCurrentFolder();
std::string getSystemWow64Folder();
