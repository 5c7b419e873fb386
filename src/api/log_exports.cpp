// The exports that name, read and delete the log files.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "api/export_frame.h"
#include "api/life_cycle.h"
#include "connections/qor_rt_sys.h"
#include "platform/file.h"
#include "qor/communication.h"
#include "runtime/log/elm.h"
#include "runtime/os/clock.h"

namespace {

constexpr std::size_t kMaxLogFileNameLength = 60;
constexpr std::uint32_t kCloseMs = 500;

// Else the first of two calls would open the files again under the second.
CProcessWide<std::mutex> g_closedLogMutex;

// Keeps the log files closed for its scope.
class ClosedLogFiles {
public:
    ClosedLogFiles() {
        // The last lines before the call are the ones that the host is after, and a disabled sink would lose them.
        m_elm.catchUp();
        m_elm.disableLoggers(E_ElmLoggerType::File);
        sleepMs(kCloseMs);
    }
    ~ClosedLogFiles() { m_elm.enableLoggers(E_ElmLoggerType::File); }

    std::string read() { return m_elm.getLogFiles(E_ElmLoggerType::File); }
    bool remove() { return m_elm.deleteLogFiles(E_ElmLoggerType::File); }

private:
    const std::lock_guard<std::mutex> m_lock{*g_closedLogMutex};
    CElm& m_elm = *g_rtSys->getElm();
};

std::string_view textOrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

int QOR_CALL configureLogFiles(const char* folder, const char* file) {
    return runExport(__func__, E_Needs::Nothing, {}, [&] {
        const std::lock_guard lock(*g_lifeCycleMutex);
        if (isInitialized()) {
            return E_Error::NotInitialized;
        }
        if (textOrEmpty(file).size() > kMaxLogFileNameLength) {
            return E_Error::InvalidParameter;
        }
        if (!textOrEmpty(file).empty()) {
            *g_logFileName = file;
        }
        if (!textOrEmpty(folder).empty()) {
            *g_logFolderName = folder;
        }
        return E_Error::Ok;
    });
}

char* QOR_CALL getLogFolderName(char* buffer, std::uint32_t size) {
    char* result = nullptr;
    runExport(__func__, E_Needs::Nothing, {buffer}, [&] {
        if (const std::string folder = g_rtSys->getLogFolder(); !folder.empty()) {
            copyWithNul(platform::pathText(platform::nativePath(folder)), buffer, size);
            result = buffer;
        }
    });
    return result;
}

int QOR_CALL getLogFiles(char* buffer, std::uint32_t size, std::uint32_t* length) {
    return runExport(__func__, E_Needs::Subsystems, {{buffer, size}, length}, [&] {
        const std::string content = ClosedLogFiles().read();
        *length = static_cast<std::uint32_t>(content.size());
        if (content.size() > size) {
            return E_Error::ReceiveBufferTooSmall;
        }
        content.copy(buffer, size);
        return E_Error::Ok;
    });
}

int QOR_CALL deleteLogFiles() {
    return runExport(__func__, E_Needs::Subsystems, {},
                     [] { return ClosedLogFiles().remove() ? E_Error::Ok : E_Error::Internal; });
}
