// heap_check: a program of one's own with a bug the memory manager does not
// see by itself: it releases a block twice. Run as it is, the second release
// is refused without a word and the program goes on. Run with
// ORVANE_HEAP_CHECK=1, it stops at that call with status 1, and standard
// error says which call, the pointer and what is wrong, for example
//   TMemoryManager::DeAllocate(4020000D): block already released
#include "tmemmgr.h"

#include <cstdio>

int main()
{
    unsigned char* block = MemMgr.Allocate(32, TMemoryManager_Static_Heap);
    std::printf("took 32 bytes from the static heap\n");
    MemMgr.DeAllocate(block);
    std::printf("released them\n");
    MemMgr.DeAllocate(block);  // the bug: released again
    std::printf("released them again, and nothing was said\n");
    return 0;
}
