#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "runtime/object/exportable.h"

// In the public section of a data value: gives it a type record below that of `RecordBase`, and a Clone()
// that calls its copy constructor.
#define QOR_DATA_VALUE(RecordBase)                                          \
    QOR_TYPE_RECORD(RecordBase)                                             \
    CExportableRef<Qor::Data::CDataValueBase> Clone() const override {      \
        return makeExportable<std::remove_cvref_t<decltype(*this)>>(*this); \
    }

namespace Qor::Data {

constexpr std::int32_t kUnsetId = std::numeric_limits<std::int32_t>::min();

// What every item of data has: an optional id, a name and a description. A tree of values belongs to one
// thread at a time, for reading too. In every constructor a null description is an empty one.
class CDataValueBase : public CExportable {
public:
    QOR_TYPE_RECORD(CExportable)

    CDataValueBase() = default;
    CDataValueBase(std::string name, const char* description)
        : CDataValueBase(kUnsetId, std::move(name), description) {}
    CDataValueBase(std::int32_t id, const char* description) : CDataValueBase(id, std::string(), description) {}
    CDataValueBase(std::int32_t id, std::string name, const char* description)
        : m_id(id), m_name(std::move(name)), m_description(description != nullptr ? description : "") {}
    CDataValueBase(const CDataValueBase& other)
        : CExportable(other), m_id(other.m_id), m_name(other.m_name), m_description(other.m_description) {}
    CDataValueBase& operator=(const CDataValueBase&) = delete;

    // A deep copy that nobody else holds.
    virtual CExportableRef<CDataValueBase> Clone() const { return makeExportable<CDataValueBase>(*this); }

    std::int32_t GetId() const { return m_id; }
    // False for every negative id, not only for kUnsetId.
    bool HasId() const { return m_id >= 0; }
    void SetId(std::int32_t id);

    const std::string& GetName() const { return m_name; }
    bool HasName() const { return !m_name.empty(); }
    void SetName(std::string name);

    const std::string& GetDescription() const { return m_description; }
    void SetDescription(std::string description) { m_description = std::move(description); }

private:
    friend class CDataValueContainer;

    // How often a child of any collection has changed its name or id. A child does not know its collections,
    // so this is how they learn that their index may be out of date.
    static std::uint64_t GetKeyChangeCount();

    std::int32_t m_id = kUnsetId;
    bool m_isChild = false;  // has been added to a collection
    std::string m_name;
    std::string m_description;
};

}  // namespace Qor::Data
