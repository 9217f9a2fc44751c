// console.cpp: the DOS console. Output is unbuffered: each call reaches
// standard output at once, so a pipe sees every message as it happens.
#include "pc/console.h"

#include <cerrno>
#include <unistd.h>

void CONSOLE_Write(const char* bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t n = write(STDOUT_FILENO, bytes, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
}
