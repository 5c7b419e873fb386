/*
 * Starts a program with one argument and exchanges lines with it through two pipes tied to its
 * standard input and output. The process is kept as an integer, a handle on Windows and a process
 * id elsewhere, with 0 for none. Ending the process or collecting its exit code uses that integer
 * up, so the class then sets it to 0.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

namespace {

using Pipe = std::array<int, 2>;
constexpr std::size_t kReadEnd = 0;
constexpr std::size_t kWriteEnd = 1;

#ifdef _WIN32

// Neither end is inherited by default, and binary mode leaves line ends as the child wrote them.
bool makePipe(Pipe& ends) {
    return _pipe(ends.data(), 4096, _O_BINARY | _O_NOINHERIT) == 0;
}

// The handle still belongs to the file descriptor, so closing the descriptor closes it too.
HANDLE inheritable(int file) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file));
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

std::intptr_t spawn(const std::string& program, const std::string& argument, int input, int output) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(input);
    startup.hStdOutput = inheritable(output);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string line = '"' + program + "\" \"" + argument + '"';
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return 0;
    }
    // The process handle stays open until terminate or reap closes it.
    CloseHandle(process.hThread);
    return reinterpret_cast<std::intptr_t>(process.hProcess);
}

void terminate(std::intptr_t process) {
    const auto handle = reinterpret_cast<HANDLE>(process);
    TerminateProcess(handle, 1);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
}

std::optional<int> reap(std::intptr_t process) {
    const auto handle = reinterpret_cast<HANDLE>(process);
    DWORD code = 0;
    // A wait of 0 ms only polls; while the child runs, the handle stays open for the next try.
    if (WaitForSingleObject(handle, 0) != WAIT_OBJECT_0 || !GetExitCodeProcess(handle, &code)) {
        return std::nullopt;
    }
    CloseHandle(handle);
    return static_cast<int>(code);
}

#else

bool makePipe(Pipe& ends) {
    return pipe2(ends.data(), O_CLOEXEC) == 0;
}

std::intptr_t spawn(std::string program, std::string argument, int input, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates lack the close-on-exec flag, so they outlive the exec while the original pipe
    // ends close.
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    char* const arguments[] = {program.data(), argument.data(), nullptr};
    pid_t process = 0;
    const int error = posix_spawn(&process, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? process : 0;
}

void terminate(std::intptr_t process) {
    kill(static_cast<pid_t>(process), SIGKILL);
    // Collects the killed child, which would otherwise remain as a zombie.
    waitpid(static_cast<pid_t>(process), nullptr, 0);
}

std::optional<int> reap(std::intptr_t process) {
    int status = 0;
    if (waitpid(static_cast<pid_t>(process), &status, WNOHANG) <= 0) {
        return std::nullopt;
    }
    // A child that exits with 3 gives 3; one ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::string& argument) {
    Pipe input{};
    Pipe output{};
    if (makePipe(input) && makePipe(output)) {
        m_process = spawn(program, argument, input[kReadEnd], output[kWriteEnd]);
        m_input = input[kWriteEnd];
        m_output = output[kReadEnd];
        // The child has its own copies. With this write end left open here, ask would never see
        // the end of the output once the child is gone.
        close(input[kReadEnd]);
        close(output[kWriteEnd]);
    }
    if (m_process == 0) {
        throw std::runtime_error("cannot start " + program);
    }
}

ChildProcess::~ChildProcess() {
    kill();
    close(m_input);
    close(m_output);
}

// Blocks until a whole line or the end of the output: "ok\r\n" gives "ok", and a failed write
// gives an empty string. Reading single characters leaves any further lines in the pipe for the
// next call.
std::string ChildProcess::ask(const std::string& line) {
    const std::string request = line + '\n';
    std::string answer;
    if (write(m_input, request.data(), request.size()) > 0) {
        for (char character = 0; read(m_output, &character, 1) == 1 && character != '\n';) {
            answer += character;
        }
    }
    std::erase(answer, '\r');
    return answer;
}

void ChildProcess::kill() {
    if (m_process != 0) {
        // Clearing the member first makes a second call, such as the destructor's, do nothing.
        terminate(std::exchange(m_process, 0));
    }
}

std::optional<int> ChildProcess::exitCode() {
    if (m_process != 0) {
        m_exitCode = reap(m_process);
    }
    if (m_exitCode) {
        // From here on the stored code is returned, and kill can't hit a process id that has since
        // been reused.
        m_process = 0;
    }
    return m_exitCode;
}
