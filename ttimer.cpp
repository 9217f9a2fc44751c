// ttimer.cpp: the timer interrupt driver, its handler and the software timers.
//
// Timer_Isr runs in interrupt context (in real time: in a signal handler on
// the main thread, so it always runs to its end before the main flow goes
// on). It reads the registered timers from the mirror slot array below,
// never from the TPtrList, paints the text buffer, and calls only the PC's
// port, interrupt-flag and chaining services and the timers' tick methods.
//
// The mirror is changed by the main flow only through stores that each
// leave it whole: a slot is written before the end mark grows over it, a
// slot is emptied before the end mark shrinks, and a grown array is filled
// completely before one store of its pointer publishes it. The signal fences
// keep the compiler from reordering those stores; the old array is returned
// after the publishing store, when no handler can still be reading it.
#include "ttimer.h"
#include "pc/pcdos.h"

#include "tmemmgr.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace {

constexpr unsigned TIMER_VECTOR = 0x08;
constexpr std::uint16_t PIT_COMMAND = 0x43;
constexpr std::uint16_t PIT_CHANNEL0 = 0x40;
constexpr std::uint8_t PIT_CHANNEL0_RATE_GENERATOR =
    0x34;  // channel 0, low then high byte, mode 2, binary
constexpr std::uint16_t PIC_COMMAND = 0x20;
constexpr std::uint8_t END_OF_INTERRUPT = 0x20;

constexpr dword SYSTEM_CLOCK_CYCLES = 65536;  // cycles per interrupt at the system's rate
constexpr dword MIN_RATE = 19;                // divisor 62799
constexpr dword MAX_RATE = 596590;            // divisor 2

constexpr std::uint32_t TEXT_BUFFER_ADDRESS = 0xB8000;
constexpr std::size_t TEXT_BUFFER_BYTES = 0x8000;
constexpr std::size_t ROWS_0_1 = 0x000;
constexpr std::size_t ROWS_8_9 = 0x500;
constexpr std::size_t ROWS_OF_INDEX_0 = 0xA00;  // row 16
constexpr std::size_t ROW_PAIR_BYTES = 320;
constexpr dword WORDS_PER_ROW_PAIR = 80;

// The handler's own working data.
dword numTimers = 0;
dword timerCnt = 0;
TTimer* tmpTimer = nullptr;
dword value = 0;

// The mirror of the registered timers that the handler reads.
TTimer* volatile* volatile isrSlots = nullptr;
volatile dword isrSlotEnd = 0;  // every slot at or above it is empty
dword isrSlotCapacity = 0;      // main flow only

void storeFence() { std::atomic_signal_fence(std::memory_order_seq_cst); }

// Paints two rows from byte offset with the words first, first + step, ...;
// words that would pass the end of the buffer are left out.
void paintRowPair(unsigned char* screen, std::size_t offset, dword first, dword step)
{
    if (screen == nullptr)
        return;
    for (dword i = 0; i < WORDS_PER_ROW_PAIR; i++) {
        std::size_t at = offset + 4 * std::size_t{i};
        if (at + 4 > TEXT_BUFFER_BYTES)
            return;
        dword word = first + i * step;
        screen[at] = static_cast<unsigned char>(word);
        screen[at + 1] = static_cast<unsigned char>(word >> 8);
        screen[at + 2] = static_cast<unsigned char>(word >> 16);
        screen[at + 3] = static_cast<unsigned char>(word >> 24);
    }
}

// Grows the mirror to twice its slots (100 at first), t in the first new
// slot; false when no memory was had.
bool growMirror(TTimer* t)
{
    dword capacity = isrSlotCapacity != 0 ? 2 * isrSlotCapacity : TTimerISR_List_Size;
    auto grown = reinterpret_cast<TTimer* volatile*>(
        MemMgr.Allocate(capacity * sizeof(TTimer*), TMemoryManager_Static_Heap));
    if (grown == nullptr)
        return false;
    dword end = isrSlotEnd;
    for (dword i = 0; i < capacity; i++)
        grown[i] = i < end ? isrSlots[i] : nullptr;
    grown[end] = t;
    TTimer* volatile* old = isrSlots;
    storeFence();
    isrSlots = grown;
    storeFence();
    isrSlotEnd = end + 1;
    isrSlotCapacity = capacity;
    if (old != nullptr)
        MemMgr.DeAllocate(reinterpret_cast<unsigned char*>(const_cast<TTimer**>(old)));
    return true;
}

// Puts t into the lowest empty mirror slot; false when no memory was had.
bool mirrorAdd(TTimer* t)
{
    dword end = isrSlotEnd;
    dword i = 0;
    while (i < end && isrSlots[i] != nullptr)
        i++;
    if (i == isrSlotCapacity)
        return growMirror(t);
    isrSlots[i] = t;
    storeFence();
    if (i == end)
        isrSlotEnd = end + 1;
    return true;
}

// Empties the mirror slot of t and lowers the end mark past empty slots.
void mirrorDel(TTimer* t)
{
    dword end = isrSlotEnd;
    for (dword i = 0; i < end; i++) {
        if (isrSlots[i] == t) {
            isrSlots[i] = nullptr;
            break;
        }
    }
    storeFence();
    while (end > 0 && isrSlots[end - 1] == nullptr)
        end--;
    isrSlotEnd = end;
}

void mirrorRelease()
{
    TTimer* volatile* old = isrSlots;
    isrSlotEnd = 0;
    storeFence();
    isrSlots = nullptr;
    isrSlotCapacity = 0;
    if (old != nullptr)
        MemMgr.DeAllocate(reinterpret_cast<unsigned char*>(const_cast<TTimer**>(old)));
}

}  // namespace

TTimerISR* TheTimer = nullptr;
PC_Handler Old_Timer_Isr = nullptr;
volatile dword clockTick = TTimerISR_Input_Hz / TTimerISR_Rate;
volatile dword clockCounter = 0;

// Paints, ticks every registered timer, then chains to the system's clock
// handler once 65536 cycles have passed or ends the interrupt itself.
void Timer_Isr()
{
    _disable();
    unsigned char* screen = DOS_Linear(TEXT_BUFFER_ADDRESS);
    paintRowPair(screen, ROWS_0_1, value, 1);
    value += WORDS_PER_ROW_PAIR;
    if (TheTimer != nullptr) {
        // The end mark, not the count, bounds the loop, so that a timer
        // above an empty slot is reached too.
        numTimers = isrSlotEnd;
        TTimer* volatile* slots = isrSlots;
        paintRowPair(screen, ROWS_8_9, value, 1);
        value += WORDS_PER_ROW_PAIR;
        for (timerCnt = 0; timerCnt < numTimers; timerCnt++) {
            paintRowPair(screen, ROWS_OF_INDEX_0 + ROW_PAIR_BYTES * timerCnt, timerCnt, 0);
            tmpTimer = slots[timerCnt];
            if (tmpTimer == nullptr)
                continue;
            tmpTimer->Tick();
            if (tmpTimer->TimedOut() && tmpTimer->PostEvent())
                tmpTimer->Reset();
        }
    }
    clockCounter = clockCounter + clockTick;
    if (clockCounter >= SYSTEM_CLOCK_CYCLES) {
        clockCounter = clockCounter - SYSTEM_CLOCK_CYCLES;
        _enable();
        PC_CallHandler(Old_Timer_Isr);
    } else {
        _enable();
        outp(PIC_COMMAND, END_OF_INTERRUPT);
    }
}

TTimerISR::TTimerISR()
    : TObject("Orvane 2.0 Timer Interrupt Driver"), timerList(nullptr), isrInstalled(false)
{
    if (TheTimer != nullptr) {
        DebugMsg(Debug_Fatal,
            "In--> TTimerISR() CONSTRUCTOR~Attempting to create TheTimer more than once~");
        return;
    }
    timerList = new TPtrList("Orvane 2.0 Internal Timer PtrList", TTimerISR_List_Size);
    installISR();
    TheTimer = this;
}

TTimerISR::~TTimerISR()
{
    if (isrInstalled)
        removeISR();
    if (TheTimer == this)
        mirrorRelease();
    delete timerList;
    if (TheTimer == this)
        TheTimer = nullptr;
}

void TTimerISR::installISR()
{
    if (isrInstalled) {
        DebugMsg(Debug_Error,
            "In--> TTimerISR()::installISR()~Attempting to install the timer ISR more than once~");
        return;
    }
    // The module keeps one saved handler; only the first driver owns it.
    if (TheTimer != nullptr && TheTimer != this)
        return;
    Old_Timer_Isr = _dos_getvect(TIMER_VECTOR);
    _dos_setvect(TIMER_VECTOR, Timer_Isr);
    SetRate(TTimerISR_Rate);
    isrInstalled = true;
}

void TTimerISR::removeISR()
{
    if (!isrInstalled) {
        DebugMsg(
            Debug_Error, "In--> TTimerISR()::removeISR()~The timer ISR has already been removed~");
        return;
    }
    outp(PIT_COMMAND, PIT_CHANNEL0_RATE_GENERATOR);
    outp(PIT_CHANNEL0, 0);
    outp(PIT_CHANNEL0, 0);
    _dos_setvect(TIMER_VECTOR, Old_Timer_Isr);
    isrInstalled = false;
}

void TTimerISR::SetRate(dword rate)
{
    if (rate < MIN_RATE || rate > MAX_RATE)
        return;
    clockCounter = 0;
    clockTick = TTimerISR_Input_Hz / rate;
    outp(PIT_COMMAND, PIT_CHANNEL0_RATE_GENERATOR);
    outp(PIT_CHANNEL0, static_cast<std::uint8_t>(clockTick & 0xFF));
    outp(PIT_CHANNEL0, static_cast<std::uint8_t>((clockTick >> 8) & 0xFF));
}

void TTimerISR::WaitForMs(dword ms) { delay(ms); }

dword TTimerISR::NumTimers() { return timerList != nullptr ? timerList->NumPtrs() : 0; }

TTimer* TTimerISR::Timer(dword i)
{
    return timerList != nullptr ? reinterpret_cast<TTimer*>(timerList->ElemPtr(i)) : nullptr;
}

void TTimerISR::AddTimer(TTimer* t)
{
    if (t == nullptr || timerList == nullptr)
        return;
    auto p = reinterpret_cast<unsigned char*>(t);
    if (timerList->AddPtr(p) && !mirrorAdd(t))
        timerList->DelPtr(p);
}

void TTimerISR::DelTimer(TTimer* t)
{
    if (t == nullptr || timerList == nullptr)
        return;
    if (timerList->DelPtr(reinterpret_cast<unsigned char*>(t)))
        mirrorDel(t);
}

TTimer::TTimer(const char* name, dword event, unsigned char* data, dword maxTicks)
    : TObject(name), timerEvent(new TEvent(0x20000004, event, data)), ticks(0), maxTicks(maxTicks)
{
    if (TheTimer != nullptr)
        TheTimer->AddTimer(this);
}

TTimer::TTimer(const char* name, dword event, void* dest, unsigned char* data, dword maxTicks)
    : TObject(name), timerEvent(new TEvent(0x10000004, dest, event, data)), ticks(0),
      maxTicks(maxTicks)
{
    if (TheTimer != nullptr)
        TheTimer->AddTimer(this);
}

TTimer::~TTimer()
{
    if (TheTimer != nullptr)
        TheTimer->DelTimer(this);
    delete timerEvent;
}

void TTimer::Tick()
{
    if (ticks < maxTicks)
        ticks = ticks + 1;
}

void TTimer::Tock()
{
    if (ticks > 0)
        ticks = ticks - 1;
}

void TTimer::SetMaxTicks(dword limit) { maxTicks = limit; }

void TTimer::Set(dword count) { ticks = count; }

void TTimer::Reset() { ticks = 0; }

bool TTimer::TimedOut() { return ticks >= maxTicks; }

bool TTimer::PostEvent()
{
    Reset();
    return timerEvent != nullptr && timerEvent->Post();
}
