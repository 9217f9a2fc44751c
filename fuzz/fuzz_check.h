// fuzz_check.h: how a fuzz target reports a property that does not hold.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Ends the run as a crash, so that libFuzzer keeps the input, when holds is
// false; what, formatted as printf does with the arguments after it, says
// which property failed.
__attribute__((format(printf, 2, 3))) inline void check(bool holds, const char* what, ...)
{
    if (holds)
        return;
    std::va_list args;
    va_start(args, what);
    std::fprintf(stderr, "fuzz check failed: ");
    std::vfprintf(stderr, what, args);
    std::fprintf(stderr, "\n");
    va_end(args);
    std::abort();
}
