#include "data/collections.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

namespace Qor::Data {
namespace {

// A shorter list is faster to walk than to index.
constexpr std::int32_t kMinIndexedCount = 32;

using Children = CExportableList<CDataValueBase>;

const CDataValueBase* addressOf(const CDataValueBase& child) {
    return &child;
}

std::string_view nameOf(const CDataValueBase& child) {
    return child.GetName();
}

std::int32_t idOf(const CDataValueBase& child) {
    return child.GetId();
}

std::pair<std::string_view, std::int32_t> nameAndIdOf(const CDataValueBase& child) {
    return {child.GetName(), child.GetId()};
}

// The first child of each key. It catches up with the list when it is asked, so adding a child costs nothing.
// Its keys may view the children's names: it must not be asked again after one of them has changed.
template <auto KeyOf>
class ChildIndex {
public:
    using Key = std::invoke_result_t<decltype(KeyOf), const CDataValueBase&>;

    static CDataValueBase* Walk(const Children& children, const Key& key) {
        const auto found =
            std::find_if(children.begin(), children.end(), [&](const auto& child) { return KeyOf(*child) == key; });
        return found != children.end() ? found->Get() : nullptr;
    }

    CDataValueBase* Find(const Children& children, const Key& key) {
        for (auto child = std::prev(children.end(), children.GetCount() - m_indexedCount); child != children.end();
             ++child) {
            m_firstOfKey.try_emplace(KeyOf(**child), child->Get());
            ++m_indexedCount;
        }
        const auto found = m_firstOfKey.find(key);
        return found != m_firstOfKey.end() ? found->second : nullptr;
    }

private:
    std::map<Key, CDataValueBase*> m_firstOfKey;
    std::int32_t m_indexedCount = 0;
};

}  // namespace

struct CDataValueContainer::Indexes {
    std::uint64_t keyChangeCount = GetKeyChangeCount();
    ChildIndex<addressOf> byAddress;
    ChildIndex<nameOf> byName;
    ChildIndex<idOf> byId;
    ChildIndex<nameAndIdOf> byNameAndId;
};

CDataValueContainer::CDataValueContainer() = default;

CDataValueContainer::CDataValueContainer(std::string name, const char* description)
    : CDataValueBase(std::move(name), description) {}

CDataValueContainer::CDataValueContainer(std::int32_t id, const char* description) : CDataValueBase(id, description) {}

CDataValueContainer::CDataValueContainer(const CDataValueContainer& other) : CDataValueBase(other) {
    for (const auto& child : other.m_children) {
        Add(child->Clone());
    }
}

CDataValueContainer::~CDataValueContainer() = default;

template <class Index>
CDataValueBase* CDataValueContainer::Find(Index Indexes::*which, const typename Index::Key& key) const {
    if (m_children.GetCount() < kMinIndexedCount) {
        return Index::Walk(m_children, key);
    }
    if (!m_indexes || m_indexes->keyChangeCount != GetKeyChangeCount()) {
        m_indexes = std::make_unique<Indexes>();
    }
    return ((*m_indexes).*which).Find(m_children, key);
}

void CDataValueContainer::Add(CExportableRef<CDataValueBase> child) {
    child->m_isChild = true;
    m_children.AddTail(std::move(child));
}

void CDataValueContainer::AddOnce(CExportableRef<CDataValueBase> child) {
    if (!child->m_isChild || Find(&Indexes::byAddress, child.Get()) == nullptr) {
        Add(std::move(child));
    }
}

CDataValueBase* CDataValueContainer::FindChildByName(std::string_view name) const {
    return Find(&Indexes::byName, name);
}

CDataValueBase* CDataValueContainer::FindChildByNameAndId(std::string_view name, std::int32_t id) const {
    return Find(&Indexes::byNameAndId, {name, id});
}

CDataValueBase* CDataValueContainer::FindChildById(std::int32_t id) const {
    return Find(&Indexes::byId, id);
}

}  // namespace Qor::Data
