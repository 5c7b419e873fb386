#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// What the standard library does not offer for files, or not alike on both systems. Any thread may call these.
namespace platform {

// The system's form of one of the library's paths, which are UTF-8 with backslashes.
std::filesystem::path nativePath(std::string_view path);
// A path in UTF-8, with the system's own separators.
std::string pathText(const std::filesystem::path& path);

// Write and Append create a missing file. None empties one.
enum class E_Access { Read, Write, Append, ReadWrite };

// A binary stream that child processes do not inherit, or null. The caller closes it with std::fclose().
std::FILE* openStream(const std::filesystem::path& path, E_Access access);

inline constexpr int kLockShared = 1;
inline constexpr int kLockExclusive = 2;
inline constexpr int kLockNonBlocking = 4;  // added to one of the two above
inline constexpr int kLockRelease = 8;

// Locks or unlocks the whole file against every other stream, in this process or another.
// Returns 0, or -1 with errno set: EAGAIN when the lock is held elsewhere.
int lockFile(std::FILE* stream, int operation);

// Cuts the file, or extends it with zeros.
bool resizeFile(std::FILE* stream, std::size_t size);
// Waits until what the system holds of the file is on the disk.
bool syncFile(std::FILE* stream);

// Overwrites the destination. Throws std::filesystem::filesystem_error.
void copyFile(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace platform
