#pragma once

#include <cstddef>
#include <new>
#include <utility>

// Links all CProcessWide objects in the order of their construction.
class CProcessWideBase {
public:
    CProcessWideBase(const CProcessWideBase&) = delete;
    CProcessWideBase& operator=(const CProcessWideBase&) = delete;

    // Destroys the object of each, newest first. Only for the moment when the library is unloaded from a
    // process that lives on, and no thread is left inside it.
    static void destroyAll();

protected:
    CProcessWideBase() = default;
    ~CProcessWideBase() = default;
    void enlist();

private:
    virtual void destroy() = 0;

    CProcessWideBase* m_older = nullptr;
};

// Holds an object of static storage duration, at namespace scope or inside a function, that no static
// destructor touches. A host may exit while the library's threads, or its own, still use the object.
template <class T>
class CProcessWide final : CProcessWideBase {
public:
    template <class... Args>
    explicit CProcessWide(Args&&... args) {
        ::new (m_storage) T(std::forward<Args>(args)...);
        enlist();
    }

    T& operator*() { return *operator->(); }
    T* operator->() { return std::launder(reinterpret_cast<T*>(m_storage)); }

private:
    void destroy() override { operator->()->~T(); }

    // No union: that needs a destructor, and even an empty one would end this object's life at exit.
    alignas(T) std::byte m_storage[sizeof(T)];
};
