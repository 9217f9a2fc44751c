// console.cpp: the DOS console. Output is unbuffered: each call reaches
// standard output at once, so a pipe sees every message as it happens.
// Every byte is also written on the text screen's page by the teletype;
// with the terminal display that page is what the terminal shows, so the
// bytes themselves do not go to standard output.
#include "pc/console.h"

#include "pc/display.h"
#include "pc/teletype.h"

#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace {

std::atomic<CONSOLE_WriteHook> writeHook{nullptr};

}  // namespace

void CONSOLE_Write(const char* bytes, std::size_t count)
{
    if (CONSOLE_WriteHook hook = writeHook.load())
        hook(bytes, count);
    TELETYPE_Write(bytes, count);
    DISPLAY_Snapshot();
    if (DISPLAY_Kind() == DisplayKind::Terminal)
        return;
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

void CONSOLE_SetWriteHook(CONSOLE_WriteHook hook)
{
    writeHook.store(hook);
}
