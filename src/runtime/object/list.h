#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <utility>

#include "runtime/object/exportable.h"

// The only lock policy: no list operation locks, and a list shared between threads is guarded by its owner.
struct wout_lock {};

// A doubly linked list that can be shared like any other object. Positions stay valid until their own
// element is removed. What the list owns is said by its element type: see the two aliases below.
template <class T, class LockPolicy = wout_lock>
class CList : public CExportable {
public:
    using value_type = T;
    using iterator = typename std::list<T>::iterator;
    using const_iterator = typename std::list<T>::const_iterator;

    void AddTail(T value) { m_nodes.push_back(std::move(value)); }
    // Puts `value` before `position`.
    iterator Insert(const_iterator position, T value) { return m_nodes.insert(position, std::move(value)); }
    // Returns the position that followed.
    iterator RemoveAt(const_iterator position) { return m_nodes.erase(position); }
    void RemoveAll() { m_nodes.clear(); }

    std::int32_t GetCount() const { return static_cast<std::int32_t>(m_nodes.size()); }
    const T& GetAt(const_iterator position) const { return *position; }

    iterator begin() { return m_nodes.begin(); }
    iterator end() { return m_nodes.end(); }
    const_iterator begin() const { return m_nodes.begin(); }
    const_iterator end() const { return m_nodes.end(); }

private:
    std::list<T> m_nodes;
};

// Holds one reference on each element.
template <class T, class LockPolicy = wout_lock>
using CExportableList = CList<CExportableRef<T>, LockPolicy>;

// Deletes each element that it removes or still holds at its end.
template <class T, class LockPolicy = wout_lock>
using CRefList = CList<std::unique_ptr<T>, LockPolicy>;
