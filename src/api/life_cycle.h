#pragma once

#include <mutex>

#include "runtime/object/process_wide.h"

// Held by init and deInit for their whole run, and by whoever changes what they read. Never by a call that
// uses the subsystems, for which deInit waits.
extern CProcessWide<std::mutex> g_lifeCycleMutex;
