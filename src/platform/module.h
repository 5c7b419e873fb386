#pragma once

namespace platform {

// Keeps the library in the process for good, even if the host unloads it. For when a thread stays inside it
// that nobody can wait for. Any thread may call it.
void pinModule();

}  // namespace platform
