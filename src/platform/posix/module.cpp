#include "platform/module.h"

// The library is linked with -z nodelete, which pins it from the start.
namespace platform {

std::shared_ptr<void> holdModule() {
    return nullptr;
}

void pinModule() {}

}  // namespace platform
