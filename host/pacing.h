// pacing.h: the input thread's key events and their pacing, and the ring
// that brings the controller's hand-overs back to the thread.
//
// A source's key events go to the keyboard controller one at a time: each
// goes once the one before it was handed over to the program and the
// interval and the script's waits have passed since that hand-over. The
// controller tells each hand-over from the main thread (maybe inside the
// IRQ signal's handler) through a lock-free ring that the thread drains.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

constexpr std::int64_t PACING_NS_PER_MS = 1000000;

// One key event's bytes (E0h and a byte, E1h and two, or one byte) and
// what comes before it: the moment it became available and a script's waits.
struct PACING_KeyEvent {
    std::int64_t readyNs;
    std::uint64_t waitMs;
    std::uint8_t bytes[3];
    std::uint8_t count;
};

// Bytes of one source, given to the controller one key event at a time.
class PACING_Keys {
public:
    void Add(const PACING_KeyEvent& event) { events.push_back(event); }
    std::size_t Waiting() const { return events.size(); }
    bool Done() const { return events.empty() && !outstanding; }
    // When the next event is due, or -1 while none can go.
    std::int64_t DueNs(std::int64_t intervalNs) const;
    // Gives the next event to the controller when it is due and the
    // controller's queue takes it.
    void PushIfDue(std::int64_t nowNs, std::int64_t intervalNs);
    // No event goes before ns (plus its interval and waits).
    void NotBefore(std::int64_t ns);
    // The controller handed over the byte of that sequence number at ns.
    void HandedOver(std::uint32_t sequence, std::int64_t ns);

private:
    std::deque<PACING_KeyEvent> events;
    bool outstanding = false;  // pushed, its last byte not yet handed over
    std::uint32_t lastSequence = 0;
    std::int64_t lastHandOverNs = 0;
};

// Gathers scan-code bytes into key events: E0h goes with the byte after it,
// E1h (the Pause key's halves) with the two after it.
class PACING_EventBytes {
public:
    // Adds a byte; true when it completes a key event, which Take then gives.
    bool Add(std::uint8_t byte);
    // The key event gathered (at an input's end maybe unfinished), with
    // what comes before it; the next starts empty.
    PACING_KeyEvent Take(std::int64_t readyNs, std::uint64_t waitMs);
    bool Empty() const { return event.count == 0; }

private:
    PACING_KeyEvent event{};
    unsigned owed = 0;
};

// Splits scan-code bytes into key events, each available at readyNs; an
// unfinished one at the end goes as it is.
template <typename Add>
void PACING_SplitEvents(const std::vector<std::uint8_t>& bytes, std::int64_t readyNs, Add add)
{
    PACING_EventBytes event;
    for (std::uint8_t byte : bytes)
        if (event.Add(byte))
            add(event.Take(readyNs, 0));
    if (!event.Empty())
        add(event.Take(readyNs, 0));
}

// One byte the controller handed over to the program.
struct PACING_HandOver {
    std::uint8_t byte;
    std::uint32_t sequence;
    std::int64_t ns;
};

// The hand-overs on their way from the controller to the input thread: one
// writer (the main thread, signal handler included) and one reader.
class PACING_HandOvers {
public:
    static constexpr std::uint32_t RING = 8192;  // a power of two

    // The writer's side; async-signal-safe. A full ring drops the byte and
    // counts it.
    void Add(const PACING_HandOver& handOver);
    // The reader's side: each hand-over in order, then how many a full ring
    // dropped after them (taken once: the count starts again at 0).
    template <typename Each>
    std::uint32_t Take(Each each)
    {
        std::uint32_t n = written.load();
        for (std::uint32_t i = read.load(); i != n; ++i)
            each(ring[i % RING]);
        read.store(n);
        return lost.exchange(0);
    }

private:
    PACING_HandOver ring[RING] = {};
    std::atomic<std::uint32_t> written{0};
    std::atomic<std::uint32_t> read{0};
    std::atomic<std::uint32_t> lost{0};
};
