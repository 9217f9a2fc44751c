// tstevent_run.h: what a run of tstevent shows and logs, built from the
// messages it sends, and helpers that run it in a scratch directory of its own.
#pragma once

#include "child_process.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

namespace tstevent {

// One keyboard state the watch loop shows.
struct Status {
    std::uint32_t event;
    std::uint32_t modifiers;
    char character;  // 0: the message ends where the character would be
};

// A debug text as the console shows it: '~' a line break, one more at the
// end; a NUL ends the text.
inline std::string shown(const std::string& text)
{
    std::string out;
    for (char c : text.substr(0, text.find('\0')))
        out += c == '~' ? '\n' : c;
    return out + "\n";
}

// A debug text as the log receives it: '~' the bytes 13, 10, nothing after
// the last '~'; a NUL ends the text.
inline std::string logged(const std::string& text)
{
    std::string cut = text.substr(0, text.find('\0'));
    std::size_t last = cut.rfind('~');
    if (last == std::string::npos)
        return "";
    std::string out;
    for (char c : cut.substr(0, last + 1)) {
        if (c == '~')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

inline std::string statusText(const Status& s)
{
    char text[512];
    std::snprintf(text, sizeof text,
        "Stored Keyboard Status == ~\t  tmpEvent.theType  == 2~\t  tmpEvent.theEvent == %u~"
        "\t  tmpEvent.theDest  == 00000000~\t  tmpEvent.theData  == %08x~\t  AsAscii           == ",
        s.event, s.modifiers);
    std::string out = text;
    out += s.character;
    return out + "~";
}

inline std::string timerCount(int n)
{
    return "TheTimer is currently running " + std::to_string(n) + " TTimers~";
}

// The logged messages of a whole run, in order; the last message, which is
// only shown, is lastShown().
inline std::vector<std::string> loggedMessages(const std::vector<Status>& statuses)
{
    std::vector<std::string> m = {
        "~~~~~~~~~TEvent::Diagnostics v1.0~------------------------~",
        "~~Creating--> TheKeyboard~",
        "Creating--> TheTimer~",
        timerCount(0),
        "Creating--> TTimer1~",
        timerCount(1),
        "Creating--> TTimer2~",
        timerCount(2),
    };
    for (const Status& s : statuses)
        m.push_back(statusText(s));
    m.push_back(timerCount(2));
    m.push_back("Deleting--> TTimer2~");
    m.push_back(timerCount(1));
    m.push_back("Deleting--> TTimer1~");
    m.push_back(timerCount(0));
    m.push_back("Deleting--> TheTimer~");
    m.push_back("Deleting--> TheKeyboard~");
    return m;
}

inline const char* lastShown() { return "Deleting--> TheScreen~"; }

// The logged messages of a run up to its last status: the set-up, which ends
// when two timers run, then one message for each status.
inline std::vector<std::string> messagesWhileWatching(const std::vector<Status>& statuses)
{
    std::vector<std::string> all = loggedMessages(statuses);
    auto watching = std::find(all.begin(), all.end(), timerCount(2)) + 1;
    return std::vector<std::string>(all.begin(), watching + statuses.size());
}

// The file diagnostic's 26 size lines, starting from a log of start bytes
// (none: the file does not exist).
inline std::string sizeLines(bool exists, std::uint32_t start)
{
    std::string out;
    auto line = [&out](std::uint32_t n) {
        out += "debugFile->FileSize() == " + std::to_string(n) + "\n";
    };
    line(exists ? start : 0xFFFFFFFFu);
    line(start);
    for (int i = 0; i < 8; i++) {
        std::uint32_t base = start + 22 * i;
        line(base + 20);
        line(base + 21);
        line(base + 22);
    }
    return out;
}

inline std::string fileDiagnosticLines()
{
    std::string out;
    for (int i = 0; i < 8; i++)
        out += "0123456789ABCDEFGHIJ\r\n";
    return out;
}

// Everything after the banner on the console, and the whole log, of a run
// in a fresh directory that shows statuses.
inline std::string expectedConsoleAfterBanner(const std::vector<Status>& statuses)
{
    std::string out = sizeLines(false, 0);
    for (const std::string& m : loggedMessages(statuses))
        out += shown(m);
    return out + shown(lastShown());
}

inline std::string expectedLog(const std::vector<Status>& statuses)
{
    std::string out = fileDiagnosticLines();
    for (const std::string& m : loggedMessages(statuses))
        out += logged(m);
    return out;
}

// debug.log of a run that has shown statuses and still watches the keys, or
// ended there without the take-down.
inline std::string logWhileWatching(const std::vector<Status>& statuses)
{
    std::string out = fileDiagnosticLines();
    for (const std::string& m : messagesWhileWatching(statuses))
        out += logged(m);
    return out;
}

// The console after the banner of that run.
inline std::string consoleWhileWatching(const std::vector<Status>& statuses)
{
    std::string out = sizeLines(false, 0);
    for (const std::string& m : messagesWhileWatching(statuses))
        out += shown(m);
    return out;
}

// The console up to the end of the banner: 50 line feeds, two title lines
// whose authorship notice (from column 33 on) is not compared, one empty
// line. Answers the rest of the output; fails the test when the start differs.
inline std::string afterBanner(const std::string& console)
{
    std::string lineFeeds(50, '\n');
    EXPECT_EQ(console.substr(0, 50), lineFeeds);
    std::size_t at = 50;
    for (const char* title : {"Orvane v2.0", "TEvent::Diagnotics v1.0"}) {
        std::string padded = title;
        padded.resize(32, ' ');
        EXPECT_EQ(console.substr(at, 32), padded);
        std::size_t end = console.find('\n', at);
        if (end == std::string::npos)
            return "";
        at = end + 1;
    }
    EXPECT_EQ(console.substr(at, 1), "\n");
    return console.substr(at + 1);
}

// What a program printed on a terminal, without the control sequences it
// sent the terminal and with the terminal's CR LF line ends back to LF.
inline std::string printedOnTerminal(const std::string& received)
{
    std::string out;
    for (std::size_t i = 0; i < received.size(); i++) {
        if (received[i] == '\x1b') {
            // To the last byte of the sequence: a CSI's final byte, or the
            // byte after the escape.
            if (i + 1 < received.size() && received[i + 1] == '[') {
                i += 2;
                while (i < received.size() && (received[i] < 0x40 || received[i] > 0x7E))
                    i++;
            } else {
                i++;
            }
            continue;
        }
        if (received[i] == '\r' && i + 1 < received.size() && received[i + 1] == '\n')
            continue;
        out += received[i];
    }
    return out;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of a record's lines "+<wait> <byte>" after its first line; a
// line of another form, or a last line cut short, fails the test.
inline std::vector<int> recordedBytes(const std::string& record)
{
    EXPECT_EQ(record.rfind("# key script recorded by tstevent on ", 0), 0u) << record;
    EXPECT_EQ(record.back(), '\n') << "the last line is cut";
    std::vector<int> bytes;
    std::istringstream lines(record.substr(record.find('\n') + 1));
    std::string line;
    while (std::getline(lines, line)) {
        unsigned wait = 0, byte = 0;
        char end = 0;
        if (std::sscanf(line.c_str(), "+%u %2x%c", &wait, &byte, &end) != 2)
            ADD_FAILURE() << "record line \"" << line << "\"";
        bytes.push_back(static_cast<int>(byte));
    }
    return bytes;
}

// What a descriptor holds now: to its end, or until a non-blocking one has
// nothing more.
inline std::string readToEnd(int fd)
{
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    return text;
}

// The names of the files in directory, sorted.
inline std::vector<std::string> filesIn(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    EXPECT_TRUE(out.good()) << path << " not written";
}

// The environment variables the program reads.
inline const char* const SETTINGS[] = {"ORVANE_DISPLAY", "ORVANE_SCANCODES",
    "ORVANE_KEY_INTERVAL_MS", "ORVANE_RECORD", "ORVANE_MEMORY_KB", "ORVANE_HEAP_CHECK"};

// How to run tstevent in directory: none of its settings come from the
// test's environment; standard input is /dev/null, standard output and error
// are captured. Callers set what their run needs.
inline child::Options program(const std::string& directory)
{
    child::Options options;
    options.argv = {TSTEVENT_PATH};
    options.directory = directory;
    for (const char* setting : SETTINGS)
        options.environment.emplace_back(setting, std::nullopt);
    return options;
}

// Whether this host lets the tests make a mount namespace of their own.
inline bool canUnshareMounts()
{
    for (bool asRoot : {false, true}) {
        child::Options options;
        options.argv = {"unshare", "-m", "true"};
        if (!asRoot)
            options.argv.insert(options.argv.begin() + 2, "-r");
        if (child::run(options).exitCode == 0)
            return true;
    }
    return false;
}

// Sets or, for an empty value, leaves unset one of the program's settings.
inline void setting(child::Options& options, const std::string& name, const std::string& value)
{
    if (!value.empty())
        options.environment.emplace_back(name, value);
}

// Reads what a program in a terminal sends until done holds (or 20 s
// pass), answering its device query (CSI c) at once, as a terminal that
// speaks no kitty protocol does.
inline bool readAnswering(child::Child& program, const std::function<bool()>& done)
{
    const std::string query = "\x1b[c";
    std::size_t scanned = 0;  // the output before it was answered
    return program.waitFor(
        [&] {
            const std::string& out = program.output();
            for (std::size_t at = out.find(query, scanned); at != std::string::npos;
                 at = out.find(query, scanned)) {
                if (!program.send("\x1b[?62;22c"))
                    ADD_FAILURE() << "reply not written";
                scanned = at + query.size();
            }
            return done();
        },
        std::chrono::milliseconds(20000));
}

// Reads until the program in a terminal has drawn its set-up.
inline bool readUntilWatching(child::Child& program)
{
    return readAnswering(
        program, [&] { return program.output().find("TTimers") != std::string::npos; });
}

}  // namespace tstevent
