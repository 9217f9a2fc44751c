// child_input.h: runs a test body in a child process whose standard input
// holds typed text, for the cases that need the machine in real time.
#pragma once

#include "child_process.h"

#include <functional>

// Runs body in a child whose standard input holds text; answers the child's
// exit status (body's result), or 100 + the signal that ended it. With
// inputEnds false the input stays open after the text until the child ends,
// so the machine never sees its end.
inline int runWithInput(const char* text, const std::function<int()>& body, bool inputEnds = true)
{
    child::Options options;
    options.input = child::Input::piped(text, !inputEnds);
    options.output = child::Output::inherit();
    options.errors = child::Output::inherit();
    child::Result r = child::run(body, options);
    return r.exitCode >= 0 ? r.exitCode : 100 + r.signal;
}
