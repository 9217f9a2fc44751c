// pacing.cpp: key events gathered from scan-code bytes, paced one at a time
// behind the controller's hand-overs (pacing.h).
#include "host/pacing.h"
#include "pc/keyboard.h"
#include "pc/scancodes.h"

#include <algorithm>
#include <utility>

std::int64_t PACING_Keys::DueNs(std::int64_t intervalNs) const
{
    if (events.empty() || outstanding)
        return -1;
    const PACING_KeyEvent& next = events.front();
    // A script's waits add up to a year at most: far inside 64 bits.
    std::int64_t waitNs = static_cast<std::int64_t>(next.waitMs) * PACING_NS_PER_MS;
    return std::max(lastHandOverNs, next.readyNs) + intervalNs + waitNs;
}

void PACING_Keys::PushIfDue(std::int64_t nowNs, std::int64_t intervalNs)
{
    std::int64_t due = DueNs(intervalNs);
    if (due < 0 || due > nowNs)
        return;
    const PACING_KeyEvent& next = events.front();
    if (!KBC_HostScanCodes(next.bytes, next.count, &lastSequence))
        return;  // the controller's queue is full: tried again at the next hand-over
    events.pop_front();
    outstanding = true;
}

void PACING_Keys::NotBefore(std::int64_t ns) { lastHandOverNs = std::max(lastHandOverNs, ns); }

void PACING_Keys::HandedOver(std::uint32_t sequence, std::int64_t ns)
{
    if (outstanding && static_cast<std::int32_t>(sequence - lastSequence) >= 0) {
        outstanding = false;
        lastHandOverNs = ns;
    }
}

bool PACING_EventBytes::Add(std::uint8_t byte)
{
    event.bytes[event.count++] = byte;
    if (owed > 0)
        --owed;
    else if (byte == SCAN_PREFIX_E0)
        owed = 1;
    else if (byte == SCAN_PREFIX_E1)
        owed = 2;
    return owed == 0;
}

PACING_KeyEvent PACING_EventBytes::Take(std::int64_t readyNs, std::uint64_t waitMs)
{
    owed = 0;
    event.readyNs = readyNs;
    event.waitMs = waitMs;
    return std::exchange(event, {});
}

void PACING_HandOvers::Add(const PACING_HandOver& handOver)
{
    std::uint32_t n = written.load();
    if (n - read.load() >= RING) {
        lost.fetch_add(1);
        return;
    }
    ring[n % RING] = handOver;
    written.store(n + 1);
}
