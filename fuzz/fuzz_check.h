// fuzz_check.h: how a fuzz target reports a property that does not hold.
#pragma once

#include <cstdio>
#include <cstdlib>

// Ends the run as a crash, so that libFuzzer keeps the input, when holds is
// false; what says which property failed.
inline void check(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
