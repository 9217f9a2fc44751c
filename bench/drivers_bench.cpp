// Cost of one timer interrupt (painting, ticking, chaining) by the number of
// registered timers, and of one keyboard interrupt, on the emulated PC's
// deterministic delivery. The handlers run 60 times a second and once per
// keyboard byte; these figures show how much of a period they take.
#include "pc/machine.h"
#include "tkeybrd.h"
#include "ttimer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void TimerInterrupt(benchmark::State& state)
{
    PC_Reset();
    TTimerISR* driver = new TTimerISR;
    std::vector<TTimer*> timers;
    for (int i = 0; i < state.range(0); i++)
        timers.push_back(new TTimer("bench ticker", 1, nullptr, 100));
    for (auto _ : state)
        PIT_RunInterrupts(1);
    for (TTimer* t : timers)
        delete t;
    delete driver;
}
BENCHMARK(TimerInterrupt)->Arg(0)->Arg(2)->Arg(100)->Arg(400);

void KeyboardInterrupt(benchmark::State& state)
{
    PC_Reset();
    TKeyboard* keyboard = new TKeyboard;
    for (auto _ : state) {
        KBC_Send(0x1E);
        KBC_Send(0x9E);
    }
    state.SetItemsProcessed(2 * state.iterations());
    delete keyboard;
}
BENCHMARK(KeyboardInterrupt);

}  // namespace

BENCHMARK_MAIN();
