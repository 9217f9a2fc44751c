// format_stub.cpp: placeholder runtime output and allocator until the real ones land.
#include "pc/console.h"
#include "pc/pcdos.h"

#include <cstdlib>

// Formatting goes straight to the host's vsnprintf, with console text passing through a fixed
// stack buffer, and allocation goes to malloc and free.
int DOS_vsprintf(char* buffer, std::size_t size, const char* format, std::va_list args)
{
    return std::vsnprintf(buffer, size, format, args);
}
int DOS_printf(const char* format, ...)
{
    char text[4096];
    std::va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the untruncated length, so 5000 is cut to the 4095 bytes stored before the
    // NUL; zero or an error writes nothing.
    if (n > 0)
        CONSOLE_Write(text, static_cast<std::size_t>(n) < sizeof text ? n : sizeof text - 1);
    return n;
}
void* DOS_malloc(std::size_t size) { return std::malloc(size); }
void DOS_free(void* block) { std::free(block); }
