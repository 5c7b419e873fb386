#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/values.h"
#include "runtime/object/list.h"

namespace Qor::Data {

// The part of a collection that does not depend on the class of its children: an ordered list of values of
// any kind, to which children are only ever added. A child may belong to several collections.
class CDataValueContainer : public CDataValueBase {
public:
    CDataValueContainer();
    CDataValueContainer(std::string name, const char* description);
    CDataValueContainer(std::int32_t id, const char* description);
    // Clones every child.
    CDataValueContainer(const CDataValueContainer& other);
    ~CDataValueContainer() override;

    // `child` is not null.
    void Add(CExportableRef<CDataValueBase> child);
    // As Add(), unless this very object is a child already.
    void AddOnce(CExportableRef<CDataValueBase> child);

    const CExportableList<CDataValueBase>& GetChildren() const { return m_children; }

    // Each gives the first such child, or null. Like AddOnce(), they use an index in a long list, so a reader
    // may call them for every element of a document.
    CDataValueBase* FindChildByName(std::string_view name) const;
    CDataValueBase* FindChildByNameAndId(std::string_view name, std::int32_t id) const;
    CDataValueBase* FindChildById(std::int32_t id) const;

    // The first child of the kind T, or null.
    template <class T>
    T* FindChildOfKind() const {
        for (const auto& child : m_children) {
            if (T* typed = kindCast<T>(child.Get())) {
                return typed;
            }
        }
        return nullptr;
    }

private:
    struct Indexes;

    template <class Index>
    CDataValueBase* Find(Index Indexes::*which, const typename Index::Key& key) const;

    CExportableList<CDataValueBase> m_children;
    mutable std::unique_ptr<Indexes> m_indexes;  // made by the first search of a long list
};

// A collection meant for children of the class T. A document may put others among them: those are kept and
// written back, and the typed reads pass over them.
template <class T>
class CDataValueCollectionBase : public CDataValueContainer {
public:
    using CDataValueContainer::CDataValueContainer;

    CExportableRef<CDataValueBase> Clone() const override { return makeExportable<CDataValueCollectionBase>(*this); }

    // The children of the kind T, in order.
    std::vector<T*> GetTypedChildren() const {
        std::vector<T*> children;
        for (const auto& child : GetChildren()) {
            if (T* typed = kindCast<T>(child.Get())) {
                children.push_back(typed);
            }
        }
        return children;
    }

    // Copies the payloads of the first typed children, as many as fit, and returns their number.
    template <class Child = T>
    std::size_t ToArray(std::span<typename Child::Payload> values) const {
        std::size_t count = 0;
        for (auto child = GetChildren().begin(); child != GetChildren().end() && count < values.size(); ++child) {
            if (const T* typed = kindCast<T>(child->Get())) {
                values[count++] = typed->GetValue();
            }
        }
        return count;
    }
};

class CDataValueCollection : public CDataValueCollectionBase<CDataValueBase> {
public:
    QOR_DATA_VALUE(CDataValueBase)
    using CDataValueCollectionBase::CDataValueCollectionBase;
};

class CDataValueFloatCollection : public CDataValueCollectionBase<CDataValueFloat> {
public:
    QOR_DATA_VALUE(CDataValueBase)
    using CDataValueCollectionBase::CDataValueCollectionBase;

    CDataValueFloatCollection() = default;
    // Adds itself to `parent`, so it must be made with makeExportable().
    CDataValueFloatCollection(CDataValueCollection& parent, const char* name)
        : CDataValueCollectionBase(name != nullptr ? name : "", nullptr) {
        parent.Add(this);
    }
};

class CDataValueInt32Collection : public CDataValueCollectionBase<CDataValueInt32> {
public:
    QOR_DATA_VALUE(CDataValueBase)
    using CDataValueCollectionBase::CDataValueCollectionBase;
};

}  // namespace Qor::Data
