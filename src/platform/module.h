#pragma once

#include <memory>

// The library as a module of the host's process.
namespace platform {

// The layer that exports the library defines these two; entry.cpp calls them under the system loader's lock.
// `module` is the system's handle, where it has one.
void onModuleLoaded(void* module) noexcept;
// Only when the library leaves a process that lives on. At a process's end nothing is called.
void onModuleUnloading() noexcept;

// Keeps the library in the process, even if the host unloads it, for as long as the result lives. Whoever lets
// go of it must be sure that the host, or pinModule(), still holds the code that is running.
[[nodiscard]] std::shared_ptr<void> holdModule();

// Keeps the library in the process for good. For when a thread stays inside it that nobody can wait for.
void pinModule();

}  // namespace platform
