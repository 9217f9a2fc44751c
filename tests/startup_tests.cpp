// startup_tests.cpp: the real tstevent from start-up to its banner, and the
// memory settings that stop it before main.
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <link.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

struct ProgramRun : child::Result {
    bool dirEmpty;  // the program left its directory as it found it
};

// Runs tstevent in a fresh directory of its own with ORVANE_MEMORY_KB set to
// memoryKb (unset for null); standard input is one Escape, which ends the
// event diagnostic. inChild runs in the child just before the program starts.
ProgramRun runProgram(const char* memoryKb, const std::function<void()>& inChild = {})
{
    ScratchDirectory base;
    std::string dir = base.path + "/run";
    std::string inPath = base.path + "/stdin";
    std::filesystem::create_directory(dir);
    std::filesystem::permissions(
        base.path, std::filesystem::perms::all);  // for a child that gives up root
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    std::ofstream(inPath, std::ios::binary) << '\x1b';

    child::Options options = tstevent::program(dir);
    if (memoryKb)
        options.environment.emplace_back("ORVANE_MEMORY_KB", memoryKb);
    options.input = child::Input::file(inPath);
    options.beforeStart = inChild;
    child::Result r = child::run(options);
    return {r, tstevent::filesIn(dir).empty()};
}

const std::string notice = "Copyright (c) the Orvane team";
const std::string banner = std::string(50, '\n') + "Orvane v2.0                     " + notice +
    "\n"
    "TEvent::Diagnotics v1.0         " +
    notice + "\n\n";

TEST(Startup, ClearsTheConsoleThenPrintsTheBanner)
{
    // Empty is unset, as for every setting; leading zeros are allowed.
    for (const char* kb : {static_cast<const char*>(nullptr), "", "8256", "00008256", "32768"}) {
        ProgramRun r = runProgram(kb);
        // What the diagnostics print after the banner is theirs to test.
        EXPECT_EQ(r.out.substr(0, banner.size()), banner) << (kb ? kb : "default");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitCode, 0);
    }
}

TEST(Startup, AuthorshipNoticeStartsInColumnThirtyThree)
{
    ProgramRun r = runProgram(nullptr);
    std::istringstream lines(r.out.substr(50));
    std::string line;
    for (int i = 0; i < 2 && std::getline(lines, line); ++i)
        EXPECT_EQ(line.find(notice), 32u) << line;
    EXPECT_EQ(notice.find('%'), std::string::npos);
}

TEST(Startup, TooLittleMemoryStopsBeforeMain)
{
    const std::string tooSmall = "TMemoryManager::AllocateAllAvailableMemory()\n\t\t\t\tThis "
                                 "program requires at least 8388608 bytes (8 megabytes) of RAM\n";
    const std::string noTable = "TMemoryManager::TMemoryManager()\n\t\t\t\t before checking memory "
                                "size, could not allocate 16384 void pointers";
    struct Case {
        const char* kb;
        const std::string& text;
    } cases[] = {
        {"8192", tooSmall}, {"8255", tooSmall}, {"64", tooSmall}, {"63", noTable}, {"1", noTable}};
    for (const Case& c : cases) {
        ProgramRun r = runProgram(c.kb);
        EXPECT_EQ(r.out, c.text) << c.kb;
        EXPECT_EQ(r.err, "") << c.kb;
        EXPECT_EQ(r.exitCode, 1) << c.kb;
        EXPECT_TRUE(r.dirEmpty) << c.kb;
    }
}

// The largest memory setting: 4 GB less 64 KB, and 2 GB less 64 KB where
// pointers are 4 bytes (one object there stays below 2 GB).
const char* const largestMemoryKb = sizeof(void*) == 4 ? "2097088" : "4194240";
const char* const pastLargestMemoryKb = sizeof(void*) == 4 ? "2097089" : "4194241";

// Only where pointers are 4 bytes: 4 GB may be more than a host commits.
TEST(Startup, LargestMemorySettingStarts)
{
    if (sizeof(void*) != 4)
        GTEST_SKIP() << "4 GB less 64 KB may be more than this host commits";
    ProgramRun r = runProgram(largestMemoryKb);
    EXPECT_EQ(r.out.substr(0, banner.size()), banner);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
}

TEST(Startup, BadMemorySettingIsRefusedOnStandardError)
{
    for (const char* kb : {"0", pastLargestMemoryKb, "4194241", "99999999999999999999", "abc",
             "12k", "-5", "+8256", " 8256", "8256 "}) {
        ProgramRun r = runProgram(kb);
        EXPECT_EQ(r.exitCode, 2) << '"' << kb << '"';
        EXPECT_EQ(r.out, "") << kb;
        EXPECT_TRUE(r.dirEmpty) << kb;
        ASSERT_FALSE(r.err.empty()) << kb;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find("ORVANE_MEMORY_KB"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string("1 to ") + largestMemoryKb), std::string::npos) << r.err;
    }
}

// What the machine cannot make at power-on (a descriptor, a thread) stops
// the program before the engine starts: one line that says what and why,
// status 2, nothing printed or written.
struct ResourceCase {
    const char* name;
    std::function<bool()> limit;  // false: this host cannot impose it
    const char* reason;           // strerror of the failure
};

void limitTo(int resource, rlim_t value)
{
    rlimit r{value, value};
    setrlimit(resource, &r);
}

// As an unprivileged user (nobody, when the tests run as root), one process
// of one's own: no thread can be made.
bool oneProcessAsAUser()
{
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        return false;
    limitTo(RLIMIT_NPROC, 1);
    return true;
}

TEST(Startup, ResourceThatCannotBeMadeStopsBeforeTheEngineWithStatusTwo)
{
    const ResourceCase cases[] = {
        {"five descriptors",
            [] {
                limitTo(RLIMIT_NOFILE, 5);
                return true;
            },
            "Too many open files"},
        {"one process", oneProcessAsAUser, "Resource temporarily unavailable"},
#if !defined(__SANITIZE_ADDRESS__)
        // The sanitizer's shadow memory needs far more address space than this.
        // The machine's 32 MB fit, its threads' stacks do not.
        {"50 MB of address space",
            [] {
                limitTo(RLIMIT_AS, 50000 * 1024);
                return true;
            },
            "Resource temporarily unavailable"},
#endif
    };
    for (const ResourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun r = runProgram(nullptr, [&] {
            // The sanitizer build's leak checker needs a thread and descriptors
            // of its own at the end: under these limits it stands aside.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            if (!c.limit())
                _exit(77);
        });
        if (r.exitCode == 77) {
            std::cout << "[ SKIPPED ] " << c.name << ": cannot be imposed here\n";
            continue;
        }
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.dirEmpty);
        std::string prefix = "tstevent: cannot make the ";
        EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
        std::string suffix = std::string(": ") + c.reason + "\n";
        ASSERT_GE(r.err.size(), suffix.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - suffix.size()), suffix) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// Wherever the host's address space runs out during the start (the machine's
// memory, the heaps' indexes, the threads' stacks), the program ends with one
// line on standard error saying what it could not get, never by an uncaught
// exception's abort. The limits rise a megabyte at a time up to the first
// that lets the whole run through.
TEST(Startup, AnyAddressSpaceLimitEndsInOneLineOrARun)
{
    for (rlim_t mb = 8; mb <= 256; ++mb) {
        SCOPED_TRACE(std::to_string(mb) + " MB of address space");
        ProgramRun r = runProgram(nullptr, [mb] { limitTo(RLIMIT_AS, mb << 20); });
        if (r.exitCode == 0)
            break;
        EXPECT_GT(r.exitCode, 0) << "ended by a signal; standard error: " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}
#endif

// The program takes no arguments of its own; the host side answers --help,
// -h and --version before anything starts, and refuses everything else.
TEST(Startup, CommandLineIsAnsweredBeforeAnythingStarts)
{
    struct {
        std::vector<std::string> arguments;
        int status;
        const char* outStart;  // what standard output begins with
        const char* err;
    } cases[] = {
        {{"--help"}, 0, "Usage: tstevent [--help | --version]\n", ""},
        {{"-h"}, 0, "Usage: tstevent [--help | --version]\n", ""},
        {{"--version"}, 0, "Orvane v2.0\ntstevent of the Orvane project ", ""},
        {{"--verbose"}, 2, "",
            "tstevent: \"--verbose\": not an argument it takes (--help, -h or --version, alone)\n"},
        {{"--help", "again"}, 2, "",
            "tstevent: \"again\": not an argument it takes (--help, -h or --version, alone)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ScratchDirectory base;
        child::Options options = tstevent::program(base.path);
        options.argv.insert(options.argv.end(), c.arguments.begin(), c.arguments.end());
        // A refused setting too: the command line is answered first.
        options.environment.emplace_back("ORVANE_KEY_INTERVAL_MS", "fast");
        child::Result r = child::run(options);
        EXPECT_EQ(r.exitCode, c.status);
        EXPECT_EQ(r.out.substr(0, std::strlen(c.outStart)), c.outStart);
        EXPECT_EQ(r.out.empty(), *c.outStart == '\0');
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(tstevent::filesIn(base.path), std::vector<std::string>{}) << "no debug.log";
    }
}

// The window display loads SDL2 when it starts: a library that cannot be
// loaded (here an empty file in its place, in a mount namespace of the
// test's own) refuses the start in one line, before anything is shown.
TEST(Startup, AWindowWithoutItsLibraryIsRefusedInOneLine)
{
    if (!tstevent::canUnshareMounts())
        GTEST_SKIP() << "no mount namespace of our own here";
    // The file the program would load: the one this build of the tests has
    // loaded itself (64-bit or 32-bit).
    void* loaded = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    link_map* map = nullptr;
    if (loaded == nullptr || dlinfo(loaded, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        GTEST_SKIP() << "SDL2 is not loaded here to find";
    const std::string library = map->l_name;
    ScratchDirectory base;
    child::Options options = tstevent::program(base.path);
    tstevent::setting(options, "ORVANE_DISPLAY", "window");
    options.argv = {"unshare", "-m"};
    if (geteuid() != 0)
        options.argv.push_back("-r");
    options.argv.insert(options.argv.end(),
        {"sh", "-c", "mount --bind /dev/null \"$0\" && exec \"$1\"", library, TSTEVENT_PATH});
    child::Result r = child::run(options);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    std::string prefix = "ORVANE_DISPLAY=\"window\": cannot load SDL2: ";
    EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// An answer that standard output cannot take is no answer: status 3 and
// one line saying why.
TEST(Startup, AnAnswerLostToAFullDeviceEndsWithOneLine)
{
    for (const char* argument : {"--help", "--version"}) {
        SCOPED_TRACE(argument);
        ScratchDirectory base;
        child::Options options = tstevent::program(base.path);
        options.argv.push_back(argument);
        options.output = child::Output::file("/dev/full");
        child::Result r = child::run(options);
        EXPECT_EQ(r.exitCode, 3);
        std::string what = std::string(argument) == "--help" ? "usage" : "version";
        EXPECT_EQ(r.err,
            "tstevent: standard output: the " + what +
                " could not be written: No space left on device\n");
    }
}

}  // namespace
