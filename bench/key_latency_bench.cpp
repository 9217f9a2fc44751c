// key_latency_bench: how soon the event diagnostic shows a key.
//
//   key_latency_bench [keys] >/dev/null      (default 1000 keys)
//
// Runs the event diagnostic's own set-up (the screen, the keyboard and timer
// drivers, two software timers) and watch loop, while a thread types
// A's press (1Eh) and release (9Eh) alternately, at irregular gaps of 2 to
// 40 ms, then Escape. Each key's latency runs from the moment its byte was
// handed over to the keyboard controller, read in a handler chained in
// front of the keyboard driver, to the first byte of its status message
// ("Stored Keyboard Status"), stamped by the console's write hook before
// the byte is shown. The report (p50, p99, max, keys never shown, the
// host's load average before and after) goes to standard error once the
// machine is off; standard output carries the console's bytes.
#include "event_diagnostic.h"
#include "host/power.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pcdos.h"
#include "tevent.h"
#include "bench_args.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint8_t KEY_A_PRESS = 0x1E;
constexpr std::uint8_t KEY_A_RELEASE = 0x9E;
constexpr std::uint8_t KEY_ESCAPE = 0x01;
constexpr dword A_PRESSED = 1030;
constexpr dword A_RELEASED = 30;
constexpr int MAX_KEYS = 100000;
constexpr int SHORTEST_GAP_MS = 2;
constexpr int LONGEST_GAP_MS = 40;

// Written by the keyboard handler (main thread, interrupt flag held).
std::int64_t handOverNs[MAX_KEYS + 1];
std::atomic<int> keysHandled{0};
PC_Handler driverIsr = nullptr;

// Written on the main thread: the state the watch loop last copied, the
// keys handled by then, and the key each status message shows with when
// its first byte was printed.
TEvent tmpEvent;
int handledAtCopy = 0;
bool messageStarting = false;
struct Shown {
    int key;
    std::int64_t ns;
};
std::vector<Shown> shown;

void chainedKeyboardIsr()
{
    int n = keysHandled.load(std::memory_order_relaxed);
    if (n <= MAX_KEYS)
        handOverNs[n] = KBC_CurrentHandOverNs();
    keysHandled.store(n + 1, std::memory_order_relaxed);
    driverIsr();
}

// The key a message shows: the last one handled when its record was copied,
// or the one before when a key came between the copy and the count's read
// (even keys are presses, odd ones releases).
int keyShown(dword event, int handledAfterCopy)
{
    int key = handledAfterCopy - 1;
    bool press = event == A_PRESSED;
    if ((key % 2 == 0) != press)
        --key;
    return key;
}

// The watch loop copied the keyboard state: the message it shows next is
// that state's.
void onCopied()
{
    handledAtCopy = keysHandled.load(std::memory_order_relaxed);
    messageStarting = true;
}

void onConsoleWrite(const char* bytes, std::size_t count)
{
    if (!messageStarting || count == 0 || bytes[0] != 'S')
        return;
    messageStarting = false;
    if (tmpEvent.theEvent == A_PRESSED || tmpEvent.theEvent == A_RELEASED)
        shown.push_back({keyShown(tmpEvent.theEvent, handledAtCopy), PC_NowNs()});
}

// The feeder's bytes are the only keys: standard input becomes a pipe that
// stays open and empty, so the input thread neither reads the terminal nor
// sees an end of typed text (which would end the run as a hang-up).
void keepStandardInputOpenAndEmpty()
{
    int ends[2];
    if (pipe(ends) == 0)
        dup2(ends[0], STDIN_FILENO);
}

void typeKeys(int keys)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> gapMs(SHORTEST_GAP_MS, LONGEST_GAP_MS);
    for (int i = 0; i < keys; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs(random)));
        KBC_HostScanCode(i % 2 == 0 ? KEY_A_PRESS : KEY_A_RELEASE);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(LONGEST_GAP_MS));
    KBC_HostScanCode(KEY_ESCAPE);
}

std::string loadAverage()
{
    char text[64] = "?";
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, file))
            text[0] = '\0';
        std::fclose(file);
    }
    std::string line(text);
    // The three averages only: 1, 5 and 15 minutes.
    std::size_t end = 0;
    for (int field = 0; field < 3 && end != std::string::npos; ++field)
        end = line.find(' ', end + (field > 0 ? 1 : 0));
    return line.substr(0, end);
}

double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

int main(int argc, char** argv)
{
    const char* usage = "key_latency_bench [keys] >/dev/null";
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    int keys = argc > 1 ? static_cast<int>(benchNumber(argv[1], 1, MAX_KEYS, usage)) : 1000;
    char directory[] = "/tmp/key_latency_bench.XXXXXX";
    if (!mkdtemp(directory) || chdir(directory) != 0)
        return 1;
    std::string loadBefore = loadAverage();
    keepStandardInputOpenAndEmpty();
    shown.reserve(static_cast<std::size_t>(keys));

    PC_PowerOn();
    EventDiagnosticObjects objects = SetUpEventDiagnostic(false);
    driverIsr = _dos_getvect(PC_VECTOR_KEYBOARD);
    _dos_setvect(PC_VECTOR_KEYBOARD, chainedKeyboardIsr);
    CONSOLE_SetWriteHook(onConsoleWrite);

    std::thread feeder(typeKeys, keys);
    WatchKeyboard(tmpEvent, onCopied);
    feeder.join();

    CONSOLE_SetWriteHook(nullptr);
    _dos_setvect(PC_VECTOR_KEYBOARD, driverIsr);
    TakeDownEventDiagnostic(objects, false);
    PC_PowerOff();
    std::string loadAfter = loadAverage();
    std::remove("debug.log");
    if (chdir("/") == 0)
        rmdir(directory);

    std::vector<bool> seen(static_cast<std::size_t>(keys), false);
    std::vector<std::int64_t> latency;
    for (const Shown& s : shown) {
        if (s.key < 0 || s.key >= keys || seen[static_cast<std::size_t>(s.key)])
            continue;
        seen[static_cast<std::size_t>(s.key)] = true;
        latency.push_back(s.ns - handOverNs[s.key]);
    }
    if (latency.empty()) {
        std::fprintf(stderr, "key latency: no key was shown\n");
        return 1;
    }
    std::sort(latency.begin(), latency.end());
    std::size_t n = latency.size();
    std::fprintf(stderr,
        "key latency, hand-over to status message: %zu of %d keys shown, p50 %.3f ms, p99 %.3f ms, "
        "max %.3f ms; load average %s before, %s after\n",
        n, keys, ms(latency[n / 2]), ms(latency[std::min(n - 1, n * 99 / 100)]), ms(latency[n - 1]),
        loadBefore.c_str(), loadAfter.c_str());
    return 0;
}
