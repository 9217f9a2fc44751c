// foundation_support.h: small helpers shared by the foundation classes'
// tests: a scratch directory made the one the engine starts in, a child
// process for the paths that end the program or need typed input, and a full
// static heap.
#pragma once

#include "child_process.h"
#include "pc/machine.h"
#include "pc/pcdos.h"
#include "scratch_directory.h"
#include "tmemmgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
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

// Runs body in a child process with standard output captured (and
// standard error the test's). A body that returns ends the child with
// status 0, without the test framework's exit.
inline child::Result RunInChild(const std::function<void()>& body)
{
    child::Options options;
    options.errors = child::Output::inherit();
    return child::run(
        [&] {
            body();
            return 0;
        },
        options);
}

// Runs body in a child whose standard input holds text, for the cases that
// need the machine in real time; answers the child's exit status (body's
// result), or 100 + the signal that ended it. With inputEnds false the input
// stays open after the text until the child ends, so the machine never sees
// its end.
inline int runWithInput(const char* text, const std::function<int()>& body, bool inputEnds = true)
{
    child::Options options;
    options.input = child::Input::piped(text, !inputEnds);
    options.output = child::Output::inherit();
    options.errors = child::Output::inherit();
    child::Result r = child::run(body, options);
    return r.exitCode >= 0 ? r.exitCode : 100 + r.signal;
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
    ~FullStaticHeap() { Release(); }
    void Release()
    {
        for (unsigned char* p : blocks)
            MemMgr.DeAllocate(p);
        blocks.clear();
    }

private:
    std::vector<unsigned char*> blocks;
};

}  // namespace foundation_testing
