// child_process.h: how the tests run a child process: a program (argv) or a
// function of the test in a forked child, with its environment, directory,
// standard input (text, a file, /dev/null, closed or a pseudo-terminal) and
// a time limit; its standard output and error captured and its end told as
// an exit code or a signal. run() waits for the end; Child is the running
// form, for a test that types, waits for output and then collects.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace child {

using Milliseconds = std::chrono::milliseconds;

// Where the child's standard input comes from.
struct Input {
    enum class Kind { Null, Text, File, Closed, Terminal };
    Kind kind = Kind::Null;
    std::string text;                        // Text: written to a pipe, which then ends
    bool keptOpen = false;                   // Text: the pipe ends only once the child has ended
    std::string path;                        // File
    unsigned short rows = 25, columns = 80;  // Terminal: the window's size

    static Input null() { return {}; }
    static Input piped(std::string text, bool keptOpen = false)
    {
        return {Kind::Text, std::move(text), keptOpen, "", 25, 80};
    }
    static Input file(std::string path) { return {Kind::File, "", false, std::move(path), 25, 80}; }
    static Input closed() { return {Kind::Closed, "", false, "", 25, 80}; }
    // A pseudo-terminal that is also standard output and error, as a
    // terminal's shell starts a program.
    static Input terminal(unsigned short rows = 25, unsigned short columns = 80)
    {
        return {Kind::Terminal, "", false, "", rows, columns};
    }
};

// Where standard output or error goes when the input is no terminal.
struct Output {
    enum class Kind { Capture, File, Closed, Inherit };
    Kind kind = Kind::Capture;
    std::string path;  // File: created or emptied

    static Output capture() { return {}; }
    static Output file(std::string path) { return {Kind::File, std::move(path)}; }
    static Output closed() { return {Kind::Closed, ""}; }
    // The test's own, so that what the child prints there shows in its log.
    static Output inherit() { return {Kind::Inherit, ""}; }
};

struct Options {
    // The program and its arguments; a name without '/' is looked up on
    // PATH. The function form does not use it.
    std::vector<std::string> argv;
    // Variables set (a value) or removed (none), over the test's own
    // environment or, with wholeEnvironment, over an empty one.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    bool wholeEnvironment = false;
    std::string directory;  // empty: the test's current directory
    Input input;
    Output output, errors;
    // At the limit the child and its process group are killed.
    Milliseconds limit{60000};
    // Runs in the child last, just before the program or the function.
    std::function<void()> beforeStart;
};

struct Result {
    std::string out;  // standard output; with a terminal, all the terminal received
    std::string err;
    int exitCode = -1;  // -1 when it did not exit
    int signal = 0;     // the signal that ended it, 0 when none did
    bool timedOut = false;
};

class Child {
public:
    // Starts options.argv.
    explicit Child(const Options& options);
    // Runs body in a forked child, which exits with body's result.
    Child(const std::function<int()>& body, const Options& options);
    // Kills a child that is still running.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Writes bytes to the terminal, or to an input pipe kept open; false
    // when they could not all be written.
    bool send(const std::string& bytes);
    void signal(int number) const;

    // Reads the child's output until condition holds, limit passes or the
    // child has ended with all its output read. condition is tried at once,
    // after every read and at least every 50 ms, so it may also answer what
    // has arrived. Answers whether it held.
    bool waitFor(const std::function<bool()>& condition, Milliseconds limit);
    bool waitForOutput(const std::string& text, Milliseconds limit);
    // Keeps reading the output for that long; false when the child ended.
    bool runsFor(Milliseconds time);

    const std::string& output() const { return result.out; }
    const std::string& errors() const { return result.err; }

    // The terminal's modes before the child started, and now.
    const termios& terminalModesBefore() const { return modesBefore; }
    termios terminalModes() const;

    // Reads to the end of the output and waits for the end, up to the
    // child's time limit.
    Result finish();

private:
    void start(const std::function<int()>* body, const Options& options);
    void pump(Milliseconds wait);
    bool reap();
    void note(int waitStatus);
    bool ended() const;
    void killAll();
    void closeInput();
    void closeAll();

    pid_t pid_ = -1;
    int out = -1, err = -1, in = -1;  // the test's ends, while they are open
    int master = -1;                  // the terminal's end, until the child is gone
    bool terminal = false, keepInput = false, reaped = false;
    std::string pendingInput;
    std::chrono::steady_clock::time_point deadline;
    termios modesBefore{};
    Result result;
};

Result run(const Options& options);
Result run(const std::function<int()>& body, const Options& options);

}  // namespace child
