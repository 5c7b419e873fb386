#include "api/crash_dump.h"

#include <exception>
#include <utility>

#include "platform/crash.h"
#include "runtime/object/process_wide.h"
#include "runtime/text/date_time.h"
#include "runtime/text/strings.h"

namespace {

CProcessWide<std::string> g_folder;
CProcessWide<std::string> g_prefix;

}  // namespace

void setCrashDumpLocation(std::string folder, std::string prefix) {
    *g_folder = std::move(folder);
    *g_prefix = std::move(prefix);
}

void writeCrashDump(void* exception) {
    std::string time = CDateTime::Now().FormatIso();
    replaceAll(time, ":", "-");
    const std::string file = *g_prefix + '_' + time + '_' + std::to_string(platform::currentProcessId()) + ".dmp";
    platform::writeMinidump(*g_folder, file, exception);
}

void crashDumpFilter(void* exception) noexcept try { writeCrashDump(exception); } catch (const std::exception&) {
    // Without memory there is no dump.
}
