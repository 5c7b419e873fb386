#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Another program, which answers each line on its standard input with one on its standard output.
class ChildProcess {
public:
    // Throws when the program cannot be started.
    ChildProcess(const std::string& program, const std::string& argument);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Both lines are without their line break. The answer is empty when the program has ended.
    std::string ask(const std::string& line);

    // Ends the program without giving it a chance to clean up, and waits until it is gone.
    void kill();

    // The program's exit code once it has ended by itself: -1 after a signal, and nothing while it runs.
    std::optional<int> exitCode();

private:
    std::intptr_t m_process = 0;
    std::optional<int> m_exitCode;
    int m_input = -1;
    int m_output = -1;
};
