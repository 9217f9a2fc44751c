// hostkeys.h: host keys to PC keyboard bytes (scan code set 1).
//
// The terminal decoder reads the bytes a terminal sends. A terminal that
// speaks the kitty keyboard protocol reports every press, repeat and release
// of every key, modifiers included: each becomes the key's make or break
// code. Any other terminal sends characters and escape sequences: each
// becomes a tap, the key's press and release with Shift, Ctrl or Alt pressed
// and released around it as the character needs. Pure logic, fed bytes and
// times in milliseconds, so the tests can play recorded streams.
//
// Besides the sequences it knows itself (CSI and SS3 keys with xterm's
// modifier parameter), a legacy terminal's keys are read from the
// sequences its terminfo entry names: an entry's sequence wins over the
// built-in reading of the same bytes, and bytes that begin one are held
// until they complete it, stop matching or wait 50 ms.
#pragma once

#include "pc/scancodes.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t HOSTKEYS_UNTYPED_KEPT = 16;

// Modifier bits of a key sequence: xterm's modifier parameter less one,
// which the kitty protocol shares.
constexpr long HOSTKEYS_SHIFT = 1;
constexpr long HOSTKEYS_ALT = 2;
constexpr long HOSTKEYS_CTRL = 4;

// A terminal's bytes for a key with modifiers held.
struct HOSTKEYS_Sequence {
    std::string bytes;
    SCAN_Key key;
    long modifiers;
};

enum class HOSTKEYS_Protocol { Detecting, Kitty, Legacy };

// Presses of Ctrl-C, of any keyboard: three within a second ask the
// program to end, as SIGINT does.
class HOSTKEYS_CtrlC {
public:
    // Counts a press at nowMs; true once three came within a second.
    bool Press(std::int64_t nowMs);
    bool QuitRequested() const { return quit; }

private:
    std::int64_t pressMs[3] = {-1000000, -1000000, -1000000};
    bool quit = false;
};

class HOSTKEYS_Decoder {
public:
    // Starts detecting the protocol at nowMs: the replies to "CSI ? u" and
    // "CSI c" decide it; with neither within detectionMs it is legacy. Keys
    // typed meanwhile are decoded as legacy ones. terminalKeys are the
    // terminal's own sequences (each begins with Escape).
    HOSTKEYS_Decoder(
        std::int64_t nowMs, int detectionMs, std::vector<HOSTKEYS_Sequence> terminalKeys = {});
    // Decodes one byte from the terminal, adding the scan-code bytes it
    // completes to out.
    void Feed(unsigned char byte, std::int64_t nowMs, std::vector<std::uint8_t>& out);
    // Settles what waits on time: the end of detection, a lone Escape
    // (the Escape key once 50 ms pass without a following byte).
    void Tick(std::int64_t nowMs, std::vector<std::uint8_t>& out);
    // When Tick next has work, or -1.
    std::int64_t NextDeadlineMs() const;
    HOSTKEYS_Protocol Protocol() const { return protocol; }
    // The answer to "CSI c" came.
    bool AnswerRead() const { return answerRead; }
    // Three presses of Ctrl-C came within a second.
    bool QuitRequested() const { return ctrlC.QuitRequested(); }
    // Characters typed that no key of the US layout types (é, €): how many,
    // and the first HOSTKEYS_UNTYPED_KEPT different ones, in UTF-8.
    std::size_t UntypedCount() const { return untypedCount; }
    const std::vector<std::string>& Untyped() const { return untyped; }

private:
    enum class State { Ground, Escape, Csi, Ss3 };
    void grammar(unsigned char byte, std::int64_t nowMs, std::vector<std::uint8_t>& out);
    void hold(unsigned char byte, std::int64_t nowMs, std::vector<std::uint8_t>& out);
    void releaseHeld(std::vector<std::uint8_t>& out);
    void ground(unsigned char byte, std::int64_t nowMs, std::vector<std::uint8_t>& out);
    void finishSequence(unsigned char final, std::int64_t nowMs, std::vector<std::uint8_t>& out);
    void kittyKey(const std::vector<std::vector<long>>& fields, unsigned char final,
        std::int64_t nowMs, std::vector<std::uint8_t>& out);
    void legacyKey(const std::vector<std::vector<long>>& fields, unsigned char final,
        std::vector<std::uint8_t>& out);
    void noteUntyped(const std::string& character);
    void untypedByte(unsigned char byte);

    HOSTKEYS_Protocol protocol = HOSTKEYS_Protocol::Detecting;
    std::int64_t detectionEndMs;
    bool kittyReplySeen = false;
    bool answerRead = false;
    State state = State::Ground;
    std::string sequence;  // parameters of the escape sequence being read
    std::int64_t escapeMs = 0;
    HOSTKEYS_CtrlC ctrlC;
    std::uint8_t shiftsDown = 0;  // which Shift keys the bytes sent so far hold down
    std::string character;        // the UTF-8 character being read
    std::size_t characterLength = 0;
    std::size_t untypedCount = 0;
    std::vector<std::string> untyped;
    std::vector<HOSTKEYS_Sequence> terminalKeys;
    // Bytes that begin one of terminalKeys, not yet read by the grammar
    // (which is then in its ground state); since heldMs.
    std::string held;
    std::int64_t heldMs = 0;
    static constexpr std::size_t NO_MATCH = ~std::size_t{0};
    std::size_t heldMatch = NO_MATCH;  // the longest of terminalKeys held whole
};

// The taps of one byte of typed text on a US layout: printable characters
// (Shift held around shifted ones), line feed Enter, tab Tab, 1Bh Escape,
// 08h and 7Fh Backspace; other bytes give nothing.
void HOSTKEYS_TypeText(unsigned char byte, std::vector<std::uint8_t>& out);
