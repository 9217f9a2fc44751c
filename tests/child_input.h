// child_input.h: runs a test body in a child process whose standard input
// holds typed text, for the cases that need the machine in real time.
#pragma once

#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Runs body in a child whose standard input holds text; answers the child's
// exit status (body's result), or 100 + the signal that ended it. With
// inputEnds false the input stays open after the text until the child ends,
// so the machine never sees its end.
inline int runWithInput(const char* text, const std::function<int()>& body, bool inputEnds = true)
{
    int input[2];
    if (pipe(input) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        close(input[1]);
        dup2(input[0], STDIN_FILENO);
        _exit(body());
    }
    close(input[0]);
    ssize_t n = write(input[1], text, std::char_traits<char>::length(text));
    (void)n;
    if (inputEnds)
        close(input[1]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!inputEnds)
        close(input[1]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}
