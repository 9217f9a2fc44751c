// hostkeys_fuzz.cpp: the terminal key decoder fed bytes at times of the
// input's choosing, with ticks at its deadlines and between bytes.
//
// Besides what the sanitizers see, it checks what the input thread relies
// on: each call adds whole scan-code sequences (no prefix byte E0 or E1
// without the bytes it announces); a tick at the next deadline settles it,
// so the deadline after it is later or none; the protocol, once decided,
// stays; and while the protocol is not kitty's, every key a call presses is
// released by the same call (keys become taps), the fake Shift codes around
// the grey keys aside. The decoder has, as the input chooses, no
// sequences of the terminal's own or some of real entries', one of them the
// beginning of another.
#include "host/hostkeys.h"

#include "fuzz/fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const std::vector<HOSTKEYS_Sequence> TERMINAL_KEYS = {
    {"\x1b[[A", SCAN_F1, 0},
    {"\x1b[7$", SCAN_HOME, HOSTKEYS_SHIFT},
    {"\x1b[7^", SCAN_HOME, HOSTKEYS_CTRL},
    {"\x1bOa", SCAN_UP, HOSTKEYS_CTRL},
    {"\x1b\t", SCAN_TAB, HOSTKEYS_SHIFT},
    {"\x1b[1;5H", SCAN_HOME, HOSTKEYS_CTRL},
    {"\x1bOw", SCAN_KP_7, 0},
    {"\x1b[2", SCAN_F2, 0},
    {"\x1b[2x", SCAN_F3, 0},
};

// The bytes one call added, from first.
void checkAdded(const std::vector<std::uint8_t>& out, std::size_t first, bool taps)
{
    bool down[2][128] = {};
    for (std::size_t i = first; i < out.size(); ++i) {
        std::uint8_t byte = out[i];
        if (byte == 0xE1) {
            check(i + 2 < out.size(), "E1 without its two bytes");
            for (std::size_t k = i + 1; k <= i + 2; ++k) {
                check(out[k] != 0xE0 && out[k] != 0xE1, "E1 followed by a prefix");
                down[0][out[k] & 0x7F] = !(out[k] & 0x80);
            }
            i += 2;
            continue;
        }
        int prefixed = byte == 0xE0;
        if (prefixed) {
            check(i + 1 < out.size(), "E0 at the end of a call's bytes");
            byte = out[++i];
            check(byte != 0xE0 && byte != 0xE1, "E0 followed by a prefix");
        }
        std::uint8_t code = byte & 0x7F;
        bool press = !(byte & 0x80);
        if (prefixed && (code == 0x2A || code == 0x36))
            continue;  // a fake Shift code
        if (taps)
            check(press != down[prefixed][code],
                "a tap pressed a key twice or released one not down");
        down[prefixed][code] = press;
    }
    if (!taps)
        return;
    for (const auto& row : down)
        for (bool isDown : row)
            check(!isDown, "a tap left a key down");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    std::int64_t now = in.ConsumeIntegralInRange<std::int64_t>(0, 1000000);
    int detectionMs = in.ConsumeIntegralInRange(0, 1000);
    HOSTKEYS_Decoder decoder(
        now, detectionMs, in.ConsumeBool() ? TERMINAL_KEYS : std::vector<HOSTKEYS_Sequence>{});
    std::vector<std::uint8_t> out;
    while (in.remaining_bytes() > 0) {
        HOSTKEYS_Protocol before = decoder.Protocol();
        bool quitBefore = decoder.QuitRequested();
        std::size_t first = out.size();
        int what = in.ConsumeIntegralInRange(0, 7);
        if (what == 0) {
            std::int64_t deadline = decoder.NextDeadlineMs();
            if (deadline >= 0) {
                now = deadline > now ? deadline : now;
                decoder.Tick(now, out);
                std::int64_t next = decoder.NextDeadlineMs();
                check(next < 0 || next > now,
                    "a tick at the deadline left the deadline where it was");
            }
        } else if (what == 1) {
            now += in.ConsumeIntegralInRange(0, 2000);
            decoder.Tick(now, out);
        } else {
            if (what == 2)
                now += in.ConsumeIntegralInRange(0, 100);
            decoder.Feed(in.ConsumeIntegral<unsigned char>(), now, out);
        }
        HOSTKEYS_Protocol after = decoder.Protocol();
        check(before == HOSTKEYS_Protocol::Detecting || after == before,
            "the protocol changed once decided");
        check(!quitBefore || decoder.QuitRequested(), "a quit request went away");
        checkAdded(
            out, first, before != HOSTKEYS_Protocol::Kitty && after != HOSTKEYS_Protocol::Kitty);
        if (out.size() > 4096)
            out.clear();
    }
    return 0;
}
