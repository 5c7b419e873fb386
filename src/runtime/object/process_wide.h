#pragma once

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
    explicit CProcessWide(Args&&... args) : m_value(std::forward<Args>(args)...) {
        enlist();
    }
    ~CProcessWide() {}

    T& operator*() { return m_value; }
    T* operator->() { return &m_value; }

private:
    void destroy() override { m_value.~T(); }

    union {
        T m_value;
    };
};
