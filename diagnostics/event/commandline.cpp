// commandline.cpp: the host side of tstevent's command line. The program
// itself takes no arguments (its main has none, as on the target); before
// anything of the machine or the engine starts, the arguments are read here
// from the process's own command line: --help and -h print the usage,
// --version the versions, and anything else is refused with status 2.
#include "pc/quote.h"
#include "pc/startorder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr char USAGE[] =
    "Usage: tstevent [--help | --version]\n"
    "\n"
    "The Orvane 2.0 engine's event diagnostic, on an emulated PC. It prints its\n"
    "banner, appends eight lines to debug.log in the current directory, then shows\n"
    "every change of the keyboard's state until Escape is pressed.\n"
    "\n"
    "Keys come from the terminal (raw: exact presses and releases with the kitty\n"
    "keyboard protocol, taps otherwise), the window, piped standard input typed on\n"
    "a US layout, or a key script. Escape ends the diagnostic; three Ctrl-C within\n"
    "a second always leave.\n"
    "\n"
    "Settings, from the environment (default in brackets):\n"
    "  ORVANE_DISPLAY=terminal|window|stream  how the PC's screen is shown\n"
    "                            [terminal when standard output is one, else stream]\n"
    "  ORVANE_SCANCODES=FILE     a key script: hexadecimal scan-code bytes, +N waits\n"
    "                            N ms, # comments [none]\n"
    "  ORVANE_KEY_INTERVAL_MS=N  ms from one scripted or typed key to the next [30]\n"
    "  ORVANE_RECORD=FILE        write the keys handed over as a key script [none]\n"
    "  ORVANE_MEMORY_KB=N        the machine's memory in KB, 8256 at least [32768]\n"
    "\n"
    "Exit status: 0 after Escape; 1 when the engine stops on an error; 2 when a\n"
    "setting or an argument is refused, the machine cannot start or the key script\n"
    "has a bad line; 3 when console output was lost; 4 when the key record lost\n"
    "bytes. A key script or piped text that ends before Escape ends the run as a\n"
    "hang-up (SIGHUP, status 129 in a shell).\n";

constexpr char VERSION[] = "Orvane v2.0\ntstevent of the Orvane project " ORVANE_PROJECT_VERSION
                           ", on an emulated PC for Linux\n";

// The arguments after the program's name, as the kernel keeps them. Read
// with the system's calls: this runs before the C++ library's streams are
// set up.
std::vector<std::string> arguments()
{
    std::string all;
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char chunk[4096];
        ssize_t n;
        while ((n = read(fd, chunk, sizeof chunk)) > 0)
            all.append(chunk, static_cast<std::size_t>(n));
        close(fd);
    }
    std::vector<std::string> words;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\0', at);
        if (end == std::string::npos)
            end = all.size();
        words.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    if (!words.empty())
        words.erase(words.begin());
    return words;
}

// Writes the answer to --help or --version and ends with status 0, or,
// when standard output cannot take it all (a full device, a closed
// descriptor), with status 3 and one line saying why.
[[noreturn]] void answer(const char* text, const char* what)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = write(STDOUT_FILENO, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::fprintf(stderr, "tstevent: standard output: the %s could not be written: %s\n",
                what, n < 0 ? std::strerror(errno) : "nothing was taken");
            std::exit(3);
        }
        text += n;
        left -= static_cast<std::size_t>(n);
    }
    std::exit(0);
}

struct CommandLine {
    CommandLine()
    {
        std::vector<std::string> words = arguments();
        if (words.empty())
            return;
        if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h"))
            answer(USAGE, "usage");
        if (words.size() == 1 && words[0] == "--version")
            answer(VERSION, "version");
        auto known = [](const std::string& word) {
            return word == "--help" || word == "-h" || word == "--version";
        };
        std::size_t bad = 0;
        while (bad + 1 < words.size() && known(words[bad]))
            ++bad;
        std::fprintf(stderr,
            "tstevent: %s: not an argument it takes (--help, -h or --version, alone)\n",
            QUOTE_Quoted(words[bad]).c_str());
        std::exit(2);
    }
};

// First of the start-up (startorder.h), before the machine's power-up.
__attribute__((init_priority(STARTORDER_COMMAND_LINE))) CommandLine commandLine;

}  // namespace
