#pragma once

#include <string>

// Where dumps go: `folder` ends in a backslash. To be set before the filter is installed.
void setCrashDumpLocation(std::string folder, std::string prefix);

// Writes PREFIX_DATE-TIME_PROCESS-ID.dmp. `exception` is the system's description of the crash, or null.
void writeCrashDump(void* exception);

// The process's unhandled-exception filter. It reports nothing: nobody is left to listen.
void crashDumpFilter(void* exception) noexcept;
