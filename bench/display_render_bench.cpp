// display_render_bench.cpp: the drawing thread's work per frame. A frame of
// the running event diagnostic changes rows 0, 1, 8 and 9 (the timer's
// pattern: 320 cells, a new attribute nearly every cell).
#include "host/display_terminal.h"
#include "host/display_window.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

DISPLAY_Frame blankPage()
{
    DISPLAY_Frame page{};
    for (unsigned offset = 0; offset < TELETYPE_PAGE_BYTES; offset += 2) {
        page.cells[offset] = ' ';
        page.cells[offset + 1] = TELETYPE_ATTRIBUTE;
    }
    return page;
}

// Paints the timer's rows as the handler does: 32-bit words of a counter.
void paintTimerRows(DISPLAY_Frame& page, std::uint32_t& value)
{
    for (unsigned start : {0u, 0x500u})
        for (unsigned word = 0; word < 80; word++, value++)
            for (unsigned byte = 0; byte < 4; byte++)
                page.cells[start + 4 * word + byte] =
                    static_cast<unsigned char>(value >> (8 * byte));
}

void renderChangedRows(benchmark::State& state, bool trueColour)
{
    DISPLAY_Frame shown = blankPage(), page = shown;
    std::uint32_t value = 0;
    std::string out;
    out.reserve(64 * 1024);
    for (auto _ : state) {
        paintTimerRows(page, value);
        out.clear();
        TERMINAL_Style style;
        style.trueColour = trueColour;
        TERMINAL_Render(page, &shown, {25, 80}, style, out);
        shown = page;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes/frame"] = static_cast<double>(out.size());
}

void BM_TerminalTimerRowsTrueColour(benchmark::State& state) { renderChangedRows(state, true); }
void BM_TerminalTimerRows16Colours(benchmark::State& state) { renderChangedRows(state, false); }

void BM_TerminalFullRedraw(benchmark::State& state)
{
    DISPLAY_Frame page = blankPage();
    std::string out;
    TERMINAL_Style style;
    style.trueColour = true;
    for (auto _ : state) {
        out.clear();
        TERMINAL_Render(page, nullptr, {25, 80}, style, out);
        benchmark::DoNotOptimize(out.data());
    }
}

// The window's painting of the timer's rows at twice the VGA's size.
void BM_WindowTimerRows(benchmark::State& state)
{
    DISPLAY_Frame shown = blankPage(), page = shown;
    FONT_Psf font;
    font.height = 16;
    font.glyphs.assign(256 * 16, 0x5A);
    std::vector<std::uint32_t> pixels(WINDOW_WIDTH * WINDOW_HEIGHT * 4);
    WINDOW_Canvas canvas{pixels.data(), WINDOW_WIDTH * 2, 2, DISPLAY_PALETTE};
    bool rows[TELETYPE_ROWS];
    std::uint32_t value = 0;
    for (auto _ : state) {
        paintTimerRows(page, value);
        WINDOW_PaintChanges(page, {true, true}, &shown, {true, true}, font, canvas, rows);
        shown = page;
        benchmark::DoNotOptimize(pixels.data());
    }
}

}  // namespace

BENCHMARK(BM_TerminalTimerRowsTrueColour);
BENCHMARK(BM_TerminalTimerRows16Colours);
BENCHMARK(BM_TerminalFullRedraw);
BENCHMARK(BM_WindowTimerRows);
BENCHMARK_MAIN();
