// input_sources.cpp: the input thread's sources of keys (input_sources.h).
#include "host/input_sources.h"
#include "host/term.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/scancodes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::size_t READ_CHUNK_BYTES = 4096;  // of a script or typed text
// After a read of typed text that typed nothing (NUL bytes), the next waits
// this long: such input costs no more than idling.
constexpr std::int64_t UNTYPED_PAUSE_NS = 10 * PACING_NS_PER_MS;
// Disambiguate, event types, alternate and base-layout keys, all keys as
// escape codes.
constexpr char KITTY_PUSH[] = "\x1b[>15u";
constexpr char KITTY_POP[] = "\x1b[<u";

std::int64_t nowMs() { return PC_NowNs() / PACING_NS_PER_MS; }

void addScripted(INPUT_Sources& s, const PACING_KeyEvent& event)
{
    // The search covers the whole event, so the code counts behind a prefix byte too.
    s.scripted.Add(event);
    if (std::find(event.bytes, event.bytes + event.count, SCAN_ESCAPE) != event.bytes + event.count)
        s.escapeScripted = true;
}

}  // namespace

// Stops at the limit with f.next kept, so a later call goes on from the same item once events have
// gone out.
void INPUT_ScriptEvents(INPUT_Sources& s, INPUT_ScriptFeed& f)
{
    while (f.next < f.items.size() && s.scripted.Waiting() < INPUT_TYPED_AHEAD_EVENTS) {
        const SETTINGS_ScriptItem& item = f.items[f.next++];
        // The wait is taken only when a byte completes an event. A wait of 50, E0h, a wait of 20
        // and 4Bh give one event with waitMs 70, and the count starts again at 0.
        if (item.isWait)
            f.waitMs += item.waitMs;
        else if (f.event.Add(item.byte))
            addScripted(s, f.event.Take(0, std::exchange(f.waitMs, 0)));
    }
    // The end counts only once the items are used up and the descriptor is closed; scriptedEnded
    // keeps it from being handled twice.
    if (f.next < f.items.size() || f.fd >= 0 || s.scriptedEnded)
        return;
    if (!f.event.Empty())
        addScripted(s, f.event.Take(0, f.waitMs));
    s.scriptedEnded = true;
}

bool INPUT_ScriptWanted(const INPUT_Sources& s, const INPUT_ScriptFeed& f)
{
    // ReadScript clears the items, so it may run only when f.next has passed the last of them.
    return f.fd >= 0 && f.next == f.items.size() && s.scripted.Waiting() < INPUT_TYPED_AHEAD_EVENTS;
}

void INPUT_ReadScript(INPUT_Sources& s, INPUT_ScriptFeed& f, const std::string& path)
{
    char chunk[READ_CHUNK_BYTES];
    ssize_t n = read(f.fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    f.items.clear();
    f.next = 0;
    // Only a good piece returns with the descriptor open. The end, a read error and a refused line
    // all go on to the close, and the -1 lets ScriptEvents finish with the items read before it.
    if (n < 0)
        s.refusal = SETTINGS_ScriptMessage(
            path, std::string("cannot read the file: ") + std::strerror(errno));
    else if (n == 0 ? !f.reader.Finish(f.items)
                    : !f.reader.Feed({chunk, static_cast<std::size_t>(n)}, f.items))
        s.refusal = SETTINGS_ScriptRefusal(path, f.reader);
    else if (n > 0)
        return;
    close(f.fd);
    f.fd = -1;
}

bool INPUT_ReadTypedText(INPUT_Sources& s)
{
    unsigned char chunk[READ_CHUNK_BYTES];
    ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0)
        return false;
    std::size_t before = s.scripted.Waiting();
    for (ssize_t i = 0; i < n; ++i) {
        // Each character is split by itself, so no event spans two. Ready time 0 leaves the pacing
        // to the last hand-over and the interval.
        std::vector<std::uint8_t> bytes;
        HOSTKEYS_TypeText(chunk[i], bytes);
        PACING_SplitEvents(bytes, 0, [&](const PACING_KeyEvent& event) { addScripted(s, event); });
    }
    if (s.scripted.Waiting() == before)
        s.typedPauseNs = PC_NowNs() + UNTYPED_PAUSE_NS;
    return true;
}

bool INPUT_ReadTerminal(INPUT_Sources& s, HOSTKEYS_Decoder& decoder, bool readable)
{
    std::vector<std::uint8_t> bytes;
    if (readable) {
        char chunk[256];
        ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return false;
        for (ssize_t i = 0; i < n; ++i)
            decoder.Feed(static_cast<unsigned char>(chunk[i]), nowMs(), bytes);
    }
    // Runs without new input too; what it adds follows the bytes just fed.
    decoder.Tick(nowMs(), bytes);
    if (decoder.AnswerRead())
        TERM_AnswerRead();
    bool exact = decoder.Protocol() == HOSTKEYS_Protocol::Kitty;
    if (!s.pushed && exact) {
        TERM_PushProtocol(KITTY_PUSH, KITTY_POP);
        s.pushed = true;
    }
    std::int64_t now = PC_NowNs();
    // Done is false while a pushed tap is not yet handed over, so a direct event cannot overtake
    // it.
    PACING_SplitEvents(bytes, now, [&](const PACING_KeyEvent& event) {
        if (exact && s.taps.Done())
            KBC_HostScanCodes(event.bytes, event.count, nullptr);
        else
            s.taps.Add(event);
    });
    return true;
}
