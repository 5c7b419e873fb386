#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

// The one process-wide recursive lock; an object of this class holds it for its scope. Every thread needs it
// all the time, so it is held only to read or swap a pointer and to queue a log record.
class [[nodiscard]] CGlobalLock {
public:
    CGlobalLock() { enter(); }
    ~CGlobalLock() { leave(); }
    CGlobalLock(const CGlobalLock&) = delete;
    CGlobalLock& operator=(const CGlobalLock&) = delete;

    static void enter();
    static void leave();
};

// An owning pointer that several threads may read and replace. It is read and swapped under CGlobalLock, and
// an object that it gives up is deleted after the lock has been left.
template <class T>
class CLockedPtr {
public:
    CLockedPtr() = default;
    CLockedPtr(std::nullptr_t) {}
    template <class U>
    CLockedPtr(std::unique_ptr<U> object) : m_object(std::move(object)) {}
    CLockedPtr(CLockedPtr&& other) noexcept : m_object(other.release()) {}

    CLockedPtr& operator=(CLockedPtr&& other) noexcept {
        std::unique_ptr<T> old;
        const CGlobalLock lock;
        old = std::exchange(m_object, std::unique_ptr<T>(std::move(other.m_object)));
        return *this;
    }

    void reset(std::unique_ptr<T> object = nullptr) {
        const CGlobalLock lock;
        m_object.swap(object);
    }

    // Hands the object over and leaves null.
    std::unique_ptr<T> release() {
        const CGlobalLock lock;
        return std::move(m_object);
    }

    // The object lives until some thread replaces it; read() is safe against that too.
    T* get() const {
        const CGlobalLock lock;
        return m_object.get();
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }

    // What `reader`, a member pointer or a short function, takes from the object under the lock, or `fallback`
    // when there is none.
    template <std::invocable<T&> Reader, class Result>
    Result read(Reader reader, Result fallback) const {
        const CGlobalLock lock;
        if (!m_object) {
            return fallback;
        }
        return std::invoke(reader, *m_object);
    }

private:
    std::unique_ptr<T> m_object;
};
