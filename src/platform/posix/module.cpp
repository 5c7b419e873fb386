#include "platform/module.h"

namespace platform {

// The library is linked with -z nodelete, which pins it from the start.
void pinModule() {}

}  // namespace platform
