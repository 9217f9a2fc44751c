// display_lateness_bench.cpp: how late the timer interrupt runs while the
// display that ORVANE_DISPLAY chooses draws, and what the drawing costs.
//
//   ORVANE_DISPLAY=terminal display_lateness_bench [seconds] [report file]
//
// The engine's timer driver is installed (60 interrupts a second, the
// painting of its rows); a handler in front of it records how long after
// its due time each interrupt starts. The main flow prints a line a second,
// so the console scrolls meanwhile. The report (p50, p99 and max lateness,
// the drawing thread's CPU as a share of one core) goes to the file, or to
// standard error after the display has given the terminal back. Nothing
// is typed: standard input, when it is not a terminal, is replaced by an
// empty pipe that stays open, since typed text that ends (as /dev/null does
// at once) ends the run as a hang-up.
#include "host/power.h"
#include "pc/machine.h"
#include "pc/pcdos.h"
#include "ttimer.h"
#include "bench_args.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

constexpr unsigned MAX_SAMPLES = 60 * 3600;

std::int64_t lateness[MAX_SAMPLES];
std::atomic<unsigned> samples{0};
PC_Handler driverIsr = nullptr;

void measuringIsr()
{
    std::int64_t late = PC_NowNs() - PIT_CurrentDeadlineNs();
    unsigned n = samples.load(std::memory_order_relaxed);
    if (n < MAX_SAMPLES) {
        lateness[n] = late;
        samples.store(n + 1, std::memory_order_relaxed);
    }
    driverIsr();
}

// CPU seconds used so far by the threads named orvane-draw.
double drawingCpuSeconds()
{
    double seconds = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    while (dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        std::string base = std::string("/proc/self/task/") + task->d_name;
        char name[32] = {};
        if (std::FILE* comm = std::fopen((base + "/comm").c_str(), "r")) {
            if (!std::fgets(name, sizeof name, comm))
                name[0] = '\0';
            std::fclose(comm);
        }
        if (std::strncmp(name, "orvane-draw", 11) != 0)
            continue;
        // The first field of schedstat: nanoseconds spent on a processor.
        if (std::FILE* schedstat = std::fopen((base + "/schedstat").c_str(), "r")) {
            unsigned long long ns = 0;
            if (std::fscanf(schedstat, "%llu", &ns) == 1)
                seconds += static_cast<double>(ns) / 1e9;
            std::fclose(schedstat);
        }
    }
    closedir(tasks);
    return seconds;
}

void keepStandardInputOpen()
{
    int ends[2];
    if (!isatty(STDIN_FILENO) && pipe(ends) == 0)
        dup2(ends[0], STDIN_FILENO);
}

double microseconds(std::int64_t ns) { return static_cast<double>(ns) / 1000.0; }

}  // namespace

int main(int argc, char** argv)
{
    const char* usage = "display_lateness_bench [seconds [report file]]";
    if (argc > 3) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    unsigned seconds = argc > 1 ? static_cast<unsigned>(benchNumber(argv[1], 1, 86400, usage)) : 60;
    const char* display = std::getenv("ORVANE_DISPLAY");
    keepStandardInputOpen();
    PC_PowerOn();
    TTimerISR* timer = new TTimerISR;
    driverIsr = _dos_getvect(PC_VECTOR_TIMER);
    _dos_setvect(PC_VECTOR_TIMER, measuringIsr);
    std::int64_t start = PC_NowNs();
    for (unsigned second = 1; second <= seconds; second++) {
        DOS_printf("Measuring the timer interrupt: second %u of %u\n", second, seconds);
        delay(1000);
    }
    double wall = static_cast<double>(PC_NowNs() - start) / 1e9;
    double cpu = drawingCpuSeconds();
    _dos_setvect(PC_VECTOR_TIMER, driverIsr);
    delete timer;
    PC_PowerOff();

    unsigned n = samples.load();
    std::sort(lateness, lateness + n);
    std::FILE* report = argc > 2 ? std::fopen(argv[2], "w") : stderr;
    if (report == nullptr || n == 0)
        return 1;
    std::fprintf(report,
        "display %s: %u interrupts in %.1f s, lateness p50 %.1f us, p99 %.1f us, max %.1f us; "
        "drawing CPU %.2f %% of one core\n",
        display ? display : "(default)", n, wall, microseconds(lateness[n / 2]),
        microseconds(lateness[std::min(n - 1, n * 99 / 100)]), microseconds(lateness[n - 1]),
        100.0 * cpu / wall);
    if (report != stderr)
        std::fclose(report);
    return 0;
}
