/*
 * Checks reference counting, kind queries and list ownership for objects derived from CExportable.
 * The fixture turns the process-wide count of live objects into the difference since the test
 * began, so each count asserted is of objects the test made itself. The small classes differ in
 * the base their type record names, which is what the cast test depends on.
 */
#include "runtime/object/exportable.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/object/list.h"

namespace {

struct Shape : CExportable {
    QOR_TYPE_RECORD(CExportable)
};
struct Circle : Shape {
    QOR_TYPE_RECORD(Shape)
};
struct Unrecorded : Circle {};
// The record names Shape although the class derives from Circle, so a kind query passes Circle by:
// a cast to Shape succeeds, one to Circle yields null.
struct Skipping : Circle {
    QOR_TYPE_RECORD(Shape)
};

class Objects : public testing::Test {
protected:
    int live() const { return CExportable::GetLiveObjectCount() - m_before; }

private:
    const int m_before = CExportable::GetLiveObjectCount();
};

TEST_F(Objects, LiveUntilTheLastReferenceGoes) {
    CExportableRef<Shape> first = makeExportable<Circle>();
    CExportableRef<Shape> second = first.Get();
    // Assigning a reference the object it already holds must not let the count touch zero on the
    // way.
    second = second.Get();
    first.Reset();
    EXPECT_EQ(live(), 1);

    const Shape copy = *second;
    EXPECT_EQ(copy.Release(), -1) << "a copy starts uncounted, and such an object is never deleted";

    second = makeExportable<Shape>();
    // The Circle went with the reassignment; the stack copy and the new Shape remain.
    EXPECT_EQ(live(), 2);
    second = nullptr;
    EXPECT_EQ(live(), 1);
}

TEST_F(Objects, AreDeletedOnceWhenThreadsReleaseTogether) {
    for (int round = 0; round < 50; ++round) {
        auto shared = makeExportable<Shape>();
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([held = shared]() mutable { held.Reset(); });
        }
        // This release competes with those of the four threads, which are joined when the vector
        // goes out of scope at the end of the round.
        shared.Reset();
    }
    EXPECT_EQ(live(), 0);
}

TEST_F(Objects, HaveTheKindsOfTheirRecordsNotOfTheirClasses) {
    const Shape shape;
    const Unrecorded unrecorded;
    const Skipping skipping;
    const CList<int> list;

    EXPECT_EQ(kindCast<Circle>(&unrecorded), &unrecorded);
    EXPECT_EQ(kindCast<Shape>(&skipping), &skipping);
    EXPECT_EQ(kindCast<Circle>(&skipping), nullptr);
    EXPECT_EQ(kindCast<Circle>(&shape), nullptr);
    EXPECT_EQ(kindCast<Shape>(&list), nullptr);
    EXPECT_TRUE(CExportable::GetStaticTypeContext()->IsKindOf(&list));
    EXPECT_FALSE(CExportable::GetStaticTypeContext()->IsKindOf(nullptr));
}

TEST_F(Objects, AreOwnedByListsAsTheirPoliciesSay) {
    auto kept = makeExportable<Shape>();
    {
        CExportableList<Shape> counted;
        counted.AddTail(kept);
        counted.Insert(counted.begin(), makeExportable<Circle>());
        CRefList<Shape> owning;
        owning.AddTail(std::make_unique<Shape>());
        // The lists are counted objects too: three elements and two lists make 5.
        EXPECT_EQ(live(), 5);

        EXPECT_EQ(counted.GetAt(counted.RemoveAt(counted.begin())), kept);
        EXPECT_EQ(counted.GetCount(), 1);
        EXPECT_EQ(live(), 4);
    }
    EXPECT_EQ(live(), 1);
}

}  // namespace
