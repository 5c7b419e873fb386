#pragma once

#include <memory>

namespace platform {

template <auto Free>
struct Deleter {
    void operator()(auto* object) const { Free(object); }
};

// Owns something that the system or a C library has handed out, and gives it back with `Free`.
template <class T, auto Free>
using Owned = std::unique_ptr<T, Deleter<Free>>;

}  // namespace platform
