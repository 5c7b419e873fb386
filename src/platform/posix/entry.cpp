#include "platform/module.h"

namespace {

// There is no counterpart: the library stays until the process ends.
[[gnu::constructor]] void onLoad() {
    platform::onModuleLoaded(nullptr);
}

}  // namespace
