// TObject: ids from the live-object counter and names cut to 40 characters.
#include "tobject.h"

#include "foundation_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An object takes the counter's value as its id, then the counter rises by one; destruction lowers
// it by one. With a and b alive it stands at 2, deleting a brings it to 1, so c gets id 1 while b
// still holds it.
TEST(TObjectTest, IdsCountTheObjectsAlive)
{
    ASSERT_EQ(TObject::nexTObjectId, 0u);
    TObject* a = new TObject("A");
    TObject* b = new TObject("B");
    EXPECT_EQ(a->ObjectId(), 0u);
    EXPECT_EQ(b->ObjectId(), 1u);
    EXPECT_EQ(TObject::nexTObjectId, 2u);

    // Destroying out of order hands out a live object's id again.
    delete a;
    EXPECT_EQ(TObject::nexTObjectId, 1u);
    TObject* c = new TObject("C");
    EXPECT_EQ(c->ObjectId(), 1u);
    EXPECT_EQ(TObject::nexTObjectId, 2u);

    delete c;
    delete b;
    EXPECT_EQ(TObject::nexTObjectId, 0u);
}

TEST(TObjectTest, ConstructingAndDestroyingLeavesTheCounter)
{
    TObject keep("keep");
    // The count is read while keep is alive, so the inner object must get exactly this value as
    // its id.
    dword before = TObject::nexTObjectId;
    {
        TObject passing("passing");
        EXPECT_EQ(passing.ObjectId(), before);
    }
    EXPECT_EQ(TObject::nexTObjectId, before);
}

struct NameCase {
    std::string name;
    std::string expect;
};

TEST(TObjectTest, NamesKeepAtMostFortyCharacters)
{
    const std::string forty(40, 'n');
    const NameCase cases[] = {
        {"", ""},
        {"short", "short"},
        {forty, forty},
        {forty + "12345", forty},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        TObject o(c.name.c_str());
        ASSERT_NE(o.ObjectName(), nullptr);
        EXPECT_EQ(std::string(o.ObjectName()->AsCharPtr()), c.expect);
        EXPECT_EQ(o.ObjectName()->Length(), c.expect.size());
        EXPECT_EQ(o.ObjectName()->MaxLength(), 40u);
        // The block is sized by the limit, not by the text: 40 characters plus a terminator make
        // 41 bytes, even for an empty name.
        EXPECT_EQ(
            MemMgr.BlockSize(reinterpret_cast<unsigned char*>(o.ObjectName()->AsCharPtr())), 41u);
    }
}

TEST(TObjectTest, NameLengthSettingIsReadAtConstruction)
{
    // The constructor reads this global, so it must be set before the object is made.
    TObject_Default_Name_Length = 4;
    TObject o("longer name");
    EXPECT_EQ(std::string(o.ObjectName()->AsCharPtr()), "long");
    EXPECT_EQ(o.ObjectName()->MaxLength(), 4u);
}

TEST(TObjectTest, NoMemoryForTheNameLeavesItNull)
{
    foundation_testing::FullStaticHeap full;
    alignas(TObject) unsigned char place[sizeof(TObject)];
    // Plain new would yield null here before any constructor ran. Building in stack storage lets
    // the constructor run, so that only the name allocation fails.
    TObject* o = ::new (place) TObject("unnamed");
    EXPECT_EQ(o->ObjectName(), nullptr);
    EXPECT_EQ(TObject::nexTObjectId, 1u);
    // Placement storage has no matching delete, so the destructor is called by hand; it has to
    // cope with a null name.
    o->~TObject();
    EXPECT_EQ(TObject::nexTObjectId, 0u);
}

TEST(TObjectTest, NewYieldsNullWhenTheHeapIsFull)
{
    foundation_testing::FullStaticHeap full;
    TObject* o = new TObject("none");
    EXPECT_EQ(o, nullptr);
    // When operator new yields null the constructor is skipped, so the counter never moves.
    EXPECT_EQ(TObject::nexTObjectId, 0u);
}

}  // namespace
