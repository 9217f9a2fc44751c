// console.cpp: the DOS console. Output is unbuffered: each call reaches
// standard output at once, so a pipe sees every message as it happens.
// What the program itself printed on the C library's buffered stdout goes
// first, flushed before the console's bytes, so the two keep their order;
// inside a handler (interrupts off) it is not flushed, since the flow the
// handler interrupted may hold stdout's lock.
// Every byte is also written on the text screen's page by the teletype;
// when the host shows that page in a terminal, the bytes themselves do not
// go to standard output.
#include "pc/console.h"

#include "pc/devices.h"
#include "pc/teletype.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::atomic<CONSOLE_WriteHook> writeHook{nullptr};
std::atomic<bool> toStandardOutput{true};
std::atomic<std::uint64_t> bytesLost{0};
std::atomic<int> firstLossErrno{0};

}  // namespace

void CONSOLE_Write(const char* bytes, std::size_t count)
{
    if (CONSOLE_WriteHook hook = writeHook.load())
        hook(bytes, count);
    TELETYPE_Write(bytes, count);
    CPU_PageChanged();
    if (toStandardOutput.load()) {
        if (CPU_InterruptsEnabled())
            std::fflush(stdout);
        KBC_HeldInHostCall(true);
        CONSOLE_WriteStandardOutput(bytes, count);
        KBC_HeldInHostCall(false);
    }
}

bool CONSOLE_WriteStandardOutput(const char* bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t n = write(STDOUT_FILENO, bytes, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            CONSOLE_NoteLoss(count, errno);
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

void CONSOLE_SetStandardOutput(bool on) { toStandardOutput.store(on); }

void CONSOLE_NoteLoss(std::size_t count, int error)
{
    int none = 0;
    firstLossErrno.compare_exchange_strong(none, error);
    bytesLost.fetch_add(count);
}

bool CONSOLE_TellLoss()
{
    std::uint64_t lost = bytesLost.load();
    if (lost == 0)
        return false;
    std::string line = "console: " + std::to_string(lost) +
        " bytes of output were lost: " + std::strerror(firstLossErrno.load()) + "\n";
    ssize_t n = write(STDERR_FILENO, line.data(), line.size());
    (void)n;
    return true;
}

void CONSOLE_SetWriteHook(CONSOLE_WriteHook hook) { writeHook.store(hook); }
