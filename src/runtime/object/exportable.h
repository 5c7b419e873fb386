#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

class CExportable;
class CTypeContext;

// The run-time type record of a class.
class ITypeContext {
public:
    virtual std::int32_t GetId() const = 0;
    virtual std::int32_t SetId(std::int32_t id) = 0;
    // Null for the root record.
    virtual const CTypeContext* GetBase() const = 0;
    // Whether this record is that of `object` or one of its bases. False for null.
    virtual bool IsKindOf(const CExportable* object) const = 0;

protected:
    ~ITypeContext() = default;
};

// Records are constants, compared by address. Their tree need not be the class tree: a class without a
// record answers with that of its nearest base, and a record may skip one of its class's bases.
class CTypeContext final : public ITypeContext {
public:
    using BaseGetter = const CTypeContext* (*)();

    explicit constexpr CTypeContext(BaseGetter base) : m_base(base) {}

    std::int32_t GetId() const override { return m_id; }
    std::int32_t SetId(std::int32_t id) override { return m_id = id; }
    const CTypeContext* GetBase() const override { return m_base != nullptr ? m_base() : nullptr; }
    bool IsKindOf(const CExportable* object) const override;

private:
    std::int32_t m_id = 0;
    BaseGetter m_base;
};

// In the public section of a class: gives it a type record of its own, below that of `RecordBase`.
#define QOR_TYPE_RECORD(RecordBase)                                               \
    static const CTypeContext* GetStaticTypeContext() {                           \
        static constexpr CTypeContext kRecord(&RecordBase::GetStaticTypeContext); \
        return &kRecord;                                                          \
    }                                                                             \
    const CTypeContext* GetTypeContext() const override {                         \
        return GetStaticTypeContext();                                            \
    }

// Base of every object that is shared by pointer. The reference count starts at 0, in a copy too, and may
// be changed from any thread. Members and local objects are never counted.
class CExportable {
public:
    CExportable() noexcept;
    CExportable(const CExportable&) noexcept : CExportable() {}
    CExportable& operator=(const CExportable&) noexcept { return *this; }
    virtual ~CExportable();

    // Both return the new count; the release that brings it back to 0 deletes the object.
    // CExportableRef pairs them.
    std::int32_t AddRef() const noexcept { return ++m_references; }
    std::int32_t Release() const noexcept;

    static const CTypeContext* GetStaticTypeContext();
    virtual const CTypeContext* GetTypeContext() const { return GetStaticTypeContext(); }

    // How many objects derived from this class exist in the process.
    static std::int32_t GetLiveObjectCount();

private:
    mutable std::atomic<std::int32_t> m_references = 0;
};

// `object` as a T when it is of T's kind by the type records, else null. T must have a record of its own.
template <std::derived_from<CExportable> T>
const T* kindCast(const CExportable* object) {
    return T::GetStaticTypeContext()->IsKindOf(object) ? static_cast<const T*>(object) : nullptr;
}

template <std::derived_from<CExportable> T>
T* kindCast(CExportable* object) {
    return T::GetStaticTypeContext()->IsKindOf(object) ? static_cast<T*>(object) : nullptr;
}

// Holds one reference on an object, or null. The count lives in the object, so a plain pointer to a heap
// object converts to a further reference at any time.
template <class T>
class CExportableRef {
public:
    CExportableRef() noexcept = default;
    CExportableRef(std::nullptr_t) noexcept {}
    CExportableRef(T* object) noexcept : m_object(object) {
        if (m_object != nullptr) {
            m_object->AddRef();
        }
    }
    CExportableRef(const CExportableRef& other) noexcept : CExportableRef(other.m_object) {}
    CExportableRef(CExportableRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CExportableRef(CExportableRef<U> other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ~CExportableRef() { Reset(); }

    CExportableRef& operator=(CExportableRef other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }

    void Reset() noexcept {
        if (T* object = std::exchange(m_object, nullptr)) {
            object->Release();
        }
    }

    T* Get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }
    bool operator==(const CExportableRef&) const = default;

private:
    template <class U>
    friend class CExportableRef;

    T* m_object = nullptr;
};

// A new T with one reference.
template <class T, class... Args>
CExportableRef<T> makeExportable(Args&&... args) {
    return CExportableRef<T>(new T(std::forward<Args>(args)...));
}
