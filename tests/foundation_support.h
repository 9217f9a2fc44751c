// foundation_support.h: what the tests of the engine on the machine share:
// a scratch directory made the directory the engine starts in, a function of
// the test run in a child process of its own (for the paths that end the
// program or need the machine in real time), and a full static heap.
#pragma once

#include "child_process.h"
#include "pc/machine.h"
#include "pc/pcdos.h"
#include "scratch_directory.h"
#include "tmemmgr.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <unistd.h>
#include <vector>

namespace foundation_testing {

// Makes dir the current directory and the root of DOS names, as the
// directory a program of the engine is started in.
inline void startIn(const ScratchDirectory& dir)
{
    EXPECT_EQ(chdir(dir.path.c_str()), 0) << dir.path;
    DOS_SetRoot(dir.path.c_str());
}

// Runs body in a forked child with standard input from input, standard
// output captured and standard error the test's own, so that what goes
// wrong in the child shows in the test's log. The child's exit status is
// what body answers, or 0 when body answers nothing; either way the child
// ends without the test framework's exit.
template <typename Body>
child::Result runInChild(const Body& body, const child::Input& input = child::Input::null())
{
    child::Options options;
    options.input = input;
    options.errors = child::Output::inherit();
    return child::run(
        [&] {
            if constexpr (std::is_void_v<std::invoke_result_t<const Body&>>) {
                body();
                return 0;
            } else {
                return body();
            }
        },
        options);
}

// Takes every byte MemMgr's static heap can give, down to 0-byte blocks, so
// the next allocation fails; gives it all back at the end.
class FullStaticHeap {
public:
    FullStaticHeap()
    {
        for (dword size = 0x80000000u; size > 0; size /= 2)
            while (unsigned char* p = MemMgr.Allocate(size, TMemoryManager_Static_Heap))
                blocks.push_back(p);
        while (unsigned char* p = MemMgr.Allocate(0, TMemoryManager_Static_Heap))
            blocks.push_back(p);
    }
    ~FullStaticHeap()
    {
        for (unsigned char* p : blocks)
            MemMgr.DeAllocate(p);
    }

private:
    std::vector<unsigned char*> blocks;
};

}  // namespace foundation_testing
