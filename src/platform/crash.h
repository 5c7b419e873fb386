#pragma once

#include <cstdint>
#include <string>

// Dumps of a process that dies of an unhandled exception.
namespace platform {

// False where the system's own core dumps serve. The functions below do nothing there.
bool writesCrashDumps();

// Runs on the thread that crashed, with the system's description of the exception. The process then ends.
using CrashFilter = void (*)(void* exception) noexcept;

// For the load-time entry. The first takes the place of the process's filter; the second puts that one back,
// unless somebody has installed another since.
void installCrashFilter(CrashFilter filter);
void removeCrashFilter();

std::uint32_t currentProcessId();

// Creates `folder`, one level, and writes a normal minidump to `file` inside it. `exception` is what the filter got,
// or null. Gives up quietly, also on a path of 260 characters or more.
void writeMinidump(const std::string& folder, const std::string& file, void* exception);

}  // namespace platform
