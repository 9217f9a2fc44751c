// pc_timing_bench: how faithfully the emulated PC keeps time in real time.
//
//   pc_timing_bench [busy|idle] [seconds [host_p50_us host_p99_us]]
//                                             (default busy, 60 s)
//
// Runs the machine with a handler on IRQ 0 at divisor 19886 (about 60 per
// second) for the seconds given, and a key script feeding IRQ 1 meanwhile,
// while the main flow busy-polls memory (busy) or halts in the idle call
// until the next interrupt (idle). Reports the count of timer interrupts
// against the expected count, each timer interrupt's lateness against its
// deadline, each key byte's latency from its hand-over to the entry of its
// IRQ 1 handler, and whether the timer met its goals (exit status 1 when
// not): the count within 1 of the expected and, when the host's own
// lateness at the same rate is given (a timer thread's wake-up past its
// deadline in the same scheduling class, as cyclictest measures it), a p50
// at most 1.5 times the host's and a p99 at most 1.2 times. The host's
// limit, not a fixed figure: on a shared virtual machine a thread that does
// nothing but sleep to its deadline can be milliseconds late.
#include "pc/keyboard.h"
#include "host/power.h"
#include "pc/machine.h"
#include "pc/pcdos.h"
#include "bench_args.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t DIVISOR = 19886;
constexpr std::size_t MAX_SAMPLES = 1 << 20;
constexpr int KEY_BYTES = 400;
constexpr double GOAL_P50_RATIO = 1.5;
constexpr double GOAL_P99_RATIO = 1.2;
constexpr char SCRIPT_DIRECTORY[] = "/tmp/pc_timing_bench.";

std::int64_t timerDeadline[MAX_SAMPLES];
std::int64_t timerLateness[MAX_SAMPLES];
std::int64_t timerHostNs[MAX_SAMPLES];  // when each ran, on the host's clock
std::int64_t keyLatency[MAX_SAMPLES];
std::atomic<std::size_t> timerCount{0};
std::atomic<std::size_t> keyCount{0};

void timerHandler()
{
    std::int64_t deadline = PIT_CurrentDeadlineNs();
    std::int64_t late = PC_NowNs() - deadline;
    std::size_t n = timerCount.load();
    if (n < MAX_SAMPLES) {
        timerDeadline[n] = deadline;
        timerLateness[n] = late;
        timespec host;
        clock_gettime(CLOCK_MONOTONIC, &host);
        timerHostNs[n] = static_cast<std::int64_t>(host.tv_sec) * 1000000000 + host.tv_nsec;
    }
    timerCount.store(n + 1);
    outp(PIC_COMMAND_PORT, PIC_EOI);
}

void keyboardHandler()
{
    std::int64_t late = PC_NowNs() - KBC_CurrentHandOverNs();
    inp(KBC_DATA_PORT);
    std::size_t n = keyCount.load();
    if (n < MAX_SAMPLES)
        keyLatency[n] = late;
    keyCount.store(n + 1);
    outp(PIC_COMMAND_PORT, PIC_EOI);
}

struct Spread {
    std::int64_t p50Ns;
    std::int64_t p99Ns;
};

Spread report(const char* what, std::int64_t* samples, std::size_t n)
{
    if (n == 0) {
        std::printf("%s: no samples\n", what);
        return {0, 0};
    }
    std::size_t worst = static_cast<std::size_t>(std::max_element(samples, samples + n) - samples);
    std::sort(samples, samples + n);
    auto at = [&](double q) { return samples[std::min(n - 1, static_cast<std::size_t>(q * n))]; };
    std::printf("%s: %zu samples, p50 %.1f us, p99 %.1f us, max %.1f us (sample %zu)\n", what, n,
        at(0.50) / 1000.0, at(0.99) / 1000.0, samples[n - 1] / 1000.0, worst);
    return {at(0.50), at(0.99)};
}

// A stop of the process (SIGSTOP, then SIGCONT) shows as the longest gap
// between two interrupts on the host's clock; the machine's time pauses
// across it, so what follows is the timer's rate with at most one catch-up.
void reportLongestGap(std::size_t n)
{
    std::size_t after = 0;
    std::int64_t longest = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (timerHostNs[i] - timerHostNs[i - 1] > longest) {
            longest = timerHostNs[i] - timerHostNs[i - 1];
            after = i;
        }
    }
    if (after == 0)
        return;
    std::size_t within = 0;
    while (after + within < n && timerHostNs[after + within] - timerHostNs[after] < 100000000)
        ++within;
    std::printf(
        "longest gap between timer interrupts: %.1f ms; %zu interrupts in the 100 ms after it\n",
        longest / 1e6, within);
}

// Settings are read when the program starts, so the key script is given by
// running the program again with ORVANE_SCANCODES set.
void restartWithKeyScript(char** argv)
{
    std::string directory = std::string(SCRIPT_DIRECTORY) + "XXXXXX";
    if (!mkdtemp(directory.data()))
        return;
    std::string path = directory + "/keys.txt";
    std::FILE* script = std::fopen(path.c_str(), "w");
    if (!script)
        return;
    for (int i = 0; i < KEY_BYTES / 2; ++i)
        std::fputs("1E 9E\n", script);
    // With no Escape press among a script's bytes, the run would end as a
    // hang-up once the script is done; Escape's press and release at the end
    // keep it running (the handler here gives Escape no meaning).
    std::fputs("01 81\n", script);
    std::fclose(script);
    setenv("ORVANE_SCANCODES", path.c_str(), 1);
    execv("/proc/self/exe", argv);
}

// The key script that restartWithKeyScript made goes with its directory
// once the run is done; one given by the caller stays.
void removeOwnKeyScript()
{
    const char* script = std::getenv("ORVANE_SCANCODES");
    std::string path = script ? script : "";
    if (path.rfind(SCRIPT_DIRECTORY, 0) != 0)
        return;
    std::remove(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const char* usage = "pc_timing_bench [busy|idle] [seconds [host_p50_us host_p99_us]]";
    int arg = 1;
    bool idle = false;
    if (arg < argc && (std::strcmp(argv[arg], "idle") == 0 || std::strcmp(argv[arg], "busy") == 0))
        idle = std::strcmp(argv[arg++], "idle") == 0;
    int seconds = arg < argc ? static_cast<int>(benchNumber(argv[arg++], 1, 86400, usage)) : 60;
    if (argc - arg != 0 && argc - arg != 2) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    double hostP50Us = arg < argc ? benchNumber(argv[arg], 0, 1e9, usage, false) : 0;
    double hostP99Us = arg < argc ? benchNumber(argv[arg + 1], 0, 1e9, usage, false) : 0;
    if (!std::getenv("ORVANE_SCANCODES"))
        restartWithKeyScript(argv);

    _dos_setvect(PC_VECTOR_TIMER, timerHandler);
    _dos_setvect(PC_VECTOR_KEYBOARD, keyboardHandler);
    PC_PowerOn();
    outp(PIT_COMMAND_PORT, 0x34);
    outp(PIT_CHANNEL0_PORT, DIVISOR & 0xFF);
    outp(PIT_CHANNEL0_PORT, DIVISOR >> 8);
    std::int64_t start = PC_NowNs();
    std::int64_t end = start + static_cast<std::int64_t>(seconds) * 1000000000;
    std::int64_t grace = end + 20000000;  // lets the last period's interrupt arrive
    // The key script starts only once the program has waited: the busy flow
    // waits once, then never again, so each key byte is handed over a second
    // of timer periods after the previous byte's handler, the controller's
    // rule for a program that never waits.
    DOS_ReleaseTimeSlice();
    while (PC_NowNs() < grace) {
        if (idle)
            DOS_ReleaseTimeSlice();
        // else busy-poll memory, as a DOS program polling for keys does
    }
    PC_PowerOff();
    removeOwnKeyScript();
    std::size_t samples = std::min(timerCount.load(), MAX_SAMPLES);
    std::size_t counted = 0;
    for (std::size_t i = 0; i < samples; ++i)
        counted += timerDeadline[i] > start && timerDeadline[i] <= end ? 1 : 0;

    double expected = static_cast<double>(seconds) * PIT_INPUT_HZ / DIVISOR;
    std::printf(
        "main flow %s; timer: %zu interrupts due in %d s, expected %.2f (difference %+.2f)\n",
        idle ? "idle" : "busy", counted, seconds, expected, counted - expected);
    reportLongestGap(samples);
    Spread timer = report("timer lateness", timerLateness, samples);
    report("key byte latency", keyLatency, std::min(keyCount.load(), MAX_SAMPLES));
    bool met = std::abs(counted - expected) <= 1 && samples > 0;
    if (hostP50Us > 0 && hostP99Us > 0) {
        double p50Ratio = timer.p50Ns / 1000.0 / hostP50Us;
        double p99Ratio = timer.p99Ns / 1000.0 / hostP99Us;
        met = met && p50Ratio <= GOAL_P50_RATIO && p99Ratio <= GOAL_P99_RATIO;
        std::printf("timer against the host's p50 %.1f us, p99 %.1f us: p50 %.2fx, p99 %.2fx\n",
            hostP50Us, hostP99Us, p50Ratio, p99Ratio);
        std::printf("timer goals (count within 1, p50 at most %.1fx the host's, p99 at most "
                    "%.1fx): %s\n",
            GOAL_P50_RATIO, GOAL_P99_RATIO, met ? "met" : "NOT met");
    } else {
        std::printf("timer goals (count within 1; lateness not judged without the host's "
                    "p50 and p99): %s\n",
            met ? "met" : "NOT met");
    }
    return met ? 0 : 1;
}
