// bench_args.h: the benchmarks' command-line numbers. A value that is not
// a number in its range is refused with a line and the usage, status 2,
// never read as 0 or taken as the default.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// The number in text, from low to high, and whole where asked; usage is the
// program's usage line.
inline double benchNumber(
    const char* text, double low, double high, const char* usage, bool whole = true)
{
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !(value >= low && value <= high) ||
        (whole && value != static_cast<double>(static_cast<long long>(value)))) {
        std::fprintf(stderr, "\"%s\": not a %s from %g to %g\nusage: %s\n", text,
            whole ? "whole number" : "number", low, high, usage);
        std::exit(2);
    }
    return value;
}
