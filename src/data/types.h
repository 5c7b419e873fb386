#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/object/exportable.h"

// The enumeration types that documents declare. One thread may fill a registry while others check values
// against it, so every operation here may be called from any thread.

namespace Qor::Data {

// A list that only grows, in which the first entry of a key is found without a search.
template <class T>
class CKeyedList {
public:
    // `key` must live as long as `entry`.
    void Add(std::string_view key, CExportableRef<T> entry) {
        const std::lock_guard lock(m_mutex);
        m_firstOfKey.try_emplace(key, m_entries.emplace_back(std::move(entry)).Get());
    }

    // False, and nothing is added, when the key is taken.
    bool AddUnique(std::string_view key, CExportableRef<T> entry) {
        const std::lock_guard lock(m_mutex);
        if (m_firstOfKey.contains(key)) {
            return false;
        }
        m_firstOfKey.emplace(key, m_entries.emplace_back(std::move(entry)).Get());
        return true;
    }

    T* Find(std::string_view key) const {
        const std::lock_guard lock(m_mutex);
        const auto found = m_firstOfKey.find(key);
        return found != m_firstOfKey.end() ? found->second : nullptr;
    }

    std::vector<CExportableRef<T>> GetEntries() const {
        const std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<CExportableRef<T>> m_entries;     // guarded by m_mutex
    std::map<std::string_view, T*> m_firstOfKey;  // guarded by m_mutex
};

// One text that an enumeration type allows.
class CTypeValue : public CExportable {
public:
    QOR_TYPE_RECORD(CExportable)

    explicit CTypeValue(std::string value) : m_value(std::move(value)) {}

    const std::string& GetValue() const { return m_value; }

private:
    const std::string m_value;
};

class CType : public CExportable {
public:
    QOR_TYPE_RECORD(CExportable)

    explicit CType(std::string name) : m_name(std::move(name)) {}

    const std::string& GetName() const { return m_name; }

    void AddValue(const CExportableRef<CTypeValue>& value) { m_values.Add(value->GetValue(), value); }
    // False, and nothing is added, when the type already allows that text.
    bool AddValueUnique(const CExportableRef<CTypeValue>& value) {
        return m_values.AddUnique(value->GetValue(), value);
    }

    // The first value of that text, which lives as long as the type, or null.
    CTypeValue* FindValue(std::string_view text) const { return m_values.Find(text); }
    bool ContainsValue(std::string_view text) const { return FindValue(text) != nullptr; }
    // The values of this moment, in the order added.
    std::vector<CExportableRef<CTypeValue>> GetValues() const { return m_values.GetEntries(); }

private:
    const std::string m_name;
    CKeyedList<CTypeValue> m_values;
};

// A registry of enumeration types. New enumeration values bind to the current one; a registry that has been
// replaced lives as long as a value or a command refers to it.
class CTypes : public CExportable {
public:
    QOR_TYPE_RECORD(CExportable)

    // The current registry, made on first use.
    static CExportableRef<CTypes> GetInstance();
    // Makes an empty registry the current one and returns it. See CTypesScope for when other threads learn of it.
    static CExportableRef<CTypes> ReplaceInstance();

    // False, and nothing is added, when a type of that name is listed.
    bool AddTypeUnique(const CExportableRef<CType>& type) { return m_types.AddUnique(type->GetName(), type); }

    // The type of that name, which lives as long as the registry, or null.
    CType* FindType(std::string_view name) const { return m_types.Find(name); }
    // Every listed type contains the empty text.
    bool ContainsValue(std::string_view typeName, std::string_view text) const;
    // The types of this moment, in the order added.
    std::vector<CExportableRef<CType>> GetTypes() const { return m_types.GetEntries(); }

private:
    CKeyedList<CType> m_types;
};

// Lives on the stack of a thread while it reads a document, or a piece of one; scopes do not nest. A registry
// that the thread starts meanwhile is current for it alone, whatever others start, and for the process once the
// scope ends, unless it is withheld for the next piece of the same document. So a document is checked against
// its own types, and nobody against a half-filled registry.
class CTypesScope {
public:
    // Goes on with what a scope of an earlier piece of the document withheld, if anything.
    explicit CTypesScope(CExportableRef<CTypes> started = nullptr);
    ~CTypesScope();
    CTypesScope(const CTypesScope&) = delete;
    CTypesScope& operator=(const CTypesScope&) = delete;

    // What the document has started so far, kept from the process. Null when it started nothing.
    CExportableRef<CTypes> Withhold() { return std::move(m_started); }
    // Makes a withheld registry current for the process, once its document is given up. Null does nothing.
    static void Publish(CExportableRef<CTypes> started);

private:
    friend class CTypes;

    CExportableRef<CTypes> m_started;
};

}  // namespace Qor::Data
