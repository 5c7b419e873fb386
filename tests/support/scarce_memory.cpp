/*
 * Serves the global operators new and delete from malloc and free, so that a test can have large
 * blocks refused and watch the others. A refusal becomes bad_alloc or, in the nothrow form, null.
 */
#include "support/scarce_memory.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

void* allocate(std::size_t size) {
    // malloc(0) may return null, which would look like a refusal, so an empty request takes one
    // byte.
    void* block = size <= ScarceMemory::largestBlock ? std::malloc(std::max<std::size_t>(size, 1)) : nullptr;
    // Loaded once, so that a change by another thread cannot come between check and call. An
    // observer that allocates with new ends up here again.
    if (const auto observer = ScarceMemory::onBlock.load(); block != nullptr && observer != nullptr) {
        observer(block, size);
    }
    return block;
}

}  // namespace

void* operator new(std::size_t size) {
    void* block = allocate(size);
    return block != nullptr ? block : throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
