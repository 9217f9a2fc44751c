// The input thread's key events and its ring of hand-overs: prefixed bytes
// stay with the byte they prefix, an unfinished event at the end goes as it
// is, and a full ring drops what comes after it, counted once.
#include "host/pacing.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::vector<std::vector<std::uint8_t>> eventsOf(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::vector<std::uint8_t>> events;
    PACING_SplitEvents(bytes, 7, [&](const PACING_KeyEvent& event) {
        EXPECT_EQ(event.readyNs, 7);
        EXPECT_EQ(event.waitMs, 0u);
        events.emplace_back(event.bytes, event.bytes + event.count);
    });
    return events;
}

TEST(HostPacing, KeyEventsKeepPrefixedBytesTogether)
{
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<std::vector<std::uint8_t>> events;
    } cases[] = {
        {"plain bytes", {0x1E, 0x9E}, {{0x1E}, {0x9E}}},
        {"E0h with its byte", {0xE0, 0x48, 0xE0, 0xC8}, {{0xE0, 0x48}, {0xE0, 0xC8}}},
        {"E1h with two", {0xE1, 0x1D, 0x45, 0x01}, {{0xE1, 0x1D, 0x45}, {0x01}}},
        {"an unfinished end", {0x1E, 0xE1, 0x1D}, {{0x1E}, {0xE1, 0x1D}}},
        {"E0h after E1h is its byte", {0xE1, 0xE0, 0x45}, {{0xE1, 0xE0, 0x45}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eventsOf(c.bytes), c.events) << c.name;
}

TEST(HostPacing, FullRingDropsWhatComesAfterItAndCountsItOnce)
{
    auto ring = std::make_unique<PACING_HandOvers>();
    const std::uint32_t extra = 5;
    for (std::uint32_t i = 0; i < PACING_HandOvers::RING + extra; ++i)
        ring->Add({static_cast<std::uint8_t>(i), i, static_cast<std::int64_t>(i)});
    std::uint32_t next = 0;
    std::uint32_t dropped = ring->Take([&](const PACING_HandOver& h) {
        EXPECT_EQ(h.sequence, next);
        ++next;
    });
    EXPECT_EQ(next, PACING_HandOvers::RING);
    EXPECT_EQ(dropped, extra);

    // Freed, the ring takes hand-overs again, past its wrap; the drops were
    // told once.
    ring->Add({0x1E, 100, 100});
    std::vector<std::uint32_t> taken;
    dropped = ring->Take([&](const PACING_HandOver& h) { taken.push_back(h.sequence); });
    EXPECT_EQ(taken, std::vector<std::uint32_t>{100});
    EXPECT_EQ(dropped, 0u);
}

}  // namespace
