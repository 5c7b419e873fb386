/*
 * Splits, trims, searches and converts texts, and asks the platform layer for folders. The
 * splitting and replacing functions walk a text once from left to right. Trimming is done in
 * place, and the variants that return a copy call the in-place ones with kWhiteSpace.
 */
#include "runtime/text/strings.h"

#include <algorithm>
#include <cctype>

#include "platform/folders.h"
#include "platform/unicode.h"

namespace {

// An empty path stays empty, so that an unknown folder does not turn into a lone backslash, which
// would name the root of the drive.
std::string asFolder(std::string path) {
    if (!path.empty() && !path.ends_with('\\')) {
        path += '\\';
    }
    return path;
}

}  // namespace

std::vector<std::string> split(std::string_view text, char delimiter) {
    std::vector<std::string> pieces;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(delimiter), text.size());
        pieces.emplace_back(text.substr(0, end));
        // Without a further delimiter, end is the size of the text, and the limit keeps the
        // removal inside it. The text "a,,b," gives "a", "" and "b".
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return pieces;
}

std::vector<std::string> splitQuoted(std::string_view text, char separator, char escape, bool keepEscapes) {
    std::vector<std::string> pieces;
    std::string piece;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != separator) {
            piece += text[i];
        } else if (piece.empty() || text[i - 1] != escape) {
            pieces.push_back(piece);
            piece.clear();
        } else if (keepEscapes) {
            piece += separator;
        } else {
            // The last character of the piece is the escape, and the separator takes its place.
            // With a backslash as escape and a comma as separator, "a\,b,c" gives "a,b" and "c".
            piece.back() = separator;
        }
    }
    if (!piece.empty()) {
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

void trimLeft(std::string& text, std::string_view set) {
    // When every character is in the set, the search gives npos and the whole text is erased.
    text.erase(0, text.find_first_not_of(set));
}

void trimRight(std::string& text, std::string_view set) {
    const std::size_t last = text.find_last_not_of(set);
    text.resize(last == std::string::npos ? 0 : last + 1);
}

void trim(std::string& text, std::string_view set) {
    // The right end goes first, so that erasing at the front has fewer characters to move.
    trimRight(text, set);
    trimLeft(text, set);
}

std::string trimLeft(std::string text) {
    trimLeft(text, kWhiteSpace);
    return text;
}

std::string trimRight(std::string text) {
    trimRight(text, kWhiteSpace);
    return text;
}

std::string trim(std::string text) {
    trim(text, kWhiteSpace);
    return text;
}

std::size_t replaceAll(std::string& text, std::string_view pattern, std::string_view replacement) {
    // An empty pattern would be found at the same place again and again.
    if (pattern.empty()) {
        return 0;
    }
    std::size_t count = 0;
    for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at)) {
        text.replace(at, pattern.size(), replacement);
        // Going on behind the insertion lets a replacement contain the pattern: "a" to "aa" turns
        // "aba" into "aabaa" with a count of 2, where searching it again would not end.
        at += replacement.size();
        ++count;
    }
    return count;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return !prefix.empty() && text.starts_with(prefix);
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return !suffix.empty() && text.ends_with(suffix);
}

std::string toLower(std::string text) {
    for (char& c : text) {
        // tolower is undefined for negative values other than EOF, which a plain char above 0x7F
        // can be.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::u16string toUtf16(std::string_view text) {
    return platform::toUtf16(text);
}

std::string toUtf8(std::u16string_view text) {
    return platform::toUtf8(text);
}

std::string getAppDataFolder() {
    return asFolder(platform::appDataFolder());
}

std::string getCurrentFolder() {
    return asFolder(platform::currentFolder());
}

std::string getSystemWow64Folder() {
    return asFolder(platform::systemWow64Folder());
}
