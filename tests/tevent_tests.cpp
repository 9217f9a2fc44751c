// tevent_tests.cpp: the event record's constructors, Set and Post.
#include "tevent.h"

#include <gtest/gtest.h>

namespace {

// Only the addresses of these two objects matter. They give the tests two distinct non-null
// pointers to store and compare, and no test reads a value through them.
unsigned char dataByte;
int destObject;
unsigned char* const data = &dataByte;
void* const dest = &destObject;

void expectFields(const TEvent& e, dword type, dword event, void* theDest, unsigned char* theData)
{
    EXPECT_EQ(e.theType, type);
    EXPECT_EQ(e.theEvent, event);
    EXPECT_EQ(e.theDest, theDest);
    EXPECT_EQ(e.theData, theData);
}

TEST(TEvent, ConstructorsFillTheFieldsAsSetDoes)
{
    expectFields(TEvent(), 0, 0, nullptr, nullptr);
    expectFields(TEvent(2, 1030, data), 2, 1030, nullptr, data);
    expectFields(TEvent(5, dest, 7, data), 5, 7, dest, data);
}

TEST(TEvent, ThreeArgumentSetClearsAnEarlierDestination)
{
    TEvent e;
    e.Set(5, dest, 7, data);
    expectFields(e, 5, 7, dest, data);
    // This form has no destination parameter, so the dest stored by the call above must become
    // null instead of surviving.
    e.Set(2, 1030, data);
    expectFields(e, 2, 1030, nullptr, data);
}

TEST(TEvent, SetWritesEveryFieldThroughAVolatileReference)
{
    // Both numbers start at 9 and both pointers non-null, so a field that Set skipped would keep a
    // value the checks below reject.
    TEvent e(9, dest, 9, data);
    volatile TEvent& shared = e;
    shared.Set(2, 30, nullptr);
    expectFields(e, 2, 30, nullptr, nullptr);
    shared.Set(1, dest, 4, data);
    expectFields(e, 1, 4, dest, data);
}

TEST(TEvent, PostAnswersTrueAndChangesNothing)
{
    TEvent empty;
    // A filled record stands beside the empty one so that a Post that cleared or rewrote fields
    // would show.
    TEvent full(0x20000004, dest, 12, data);
    EXPECT_TRUE(empty.Post());
    EXPECT_TRUE(full.Post());
    expectFields(empty, 0, 0, nullptr, nullptr);
    expectFields(full, 0x20000004, 12, dest, data);
}

TEST(TEvent, NewTakesTheRecordFromTheStaticHeap)
{
    // The baseline is taken before the allocation, because delete must bring the heap's use back
    // to exactly this value.
    dword usedBefore = MemMgr.staticUsed;
    TEvent* e = new TEvent(2, 1030, data);
    ASSERT_NE(e, nullptr);
    auto* p = reinterpret_cast<unsigned char*>(e);
    EXPECT_GE(p, MemMgr.mem);
    EXPECT_LT(p, MemMgr.mem + MemMgr.staticAvail);
    EXPECT_EQ(MemMgr.BlockSize(p), sizeof(TEvent));
    expectFields(*e, 2, 1030, nullptr, data);
    delete e;
    EXPECT_EQ(MemMgr.staticUsed, usedBefore);
}

}  // namespace
