// stdout_capture.h: the one way a test collects what is written to its
// standard output.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// Everything written to standard output while it runs: descriptor 1 goes to
// a file in memory until stop(). The console writes its bytes to the
// descriptor at once, unbuffered; the C library's buffered stdout is flushed
// at the start, so that what was written before stays out, and at the stop,
// so that what was written meanwhile is in.
class StdoutCapture {
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        file = memfd_create("stdout", MFD_CLOEXEC);
        saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (file < 0 || saved < 0 || dup2(file, STDOUT_FILENO) < 0)
            ADD_FAILURE() << "standard output not captured: " << std::strerror(errno);
    }
    ~StdoutCapture()
    {
        stop();
        if (file >= 0)
            close(file);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Gives standard output back (the first time) and answers what was
    // written to it.
    std::string stop()
    {
        if (saved >= 0) {
            std::fflush(stdout);
            dup2(saved, STDOUT_FILENO);
            close(saved);
            saved = -1;
        }
        if (file < 0)
            return "";
        std::string text(static_cast<std::size_t>(lseek(file, 0, SEEK_END)), '\0');
        if (pread(file, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
            ADD_FAILURE() << "captured output not read: " << std::strerror(errno);
        return text;
    }

private:
    int file = -1;
    int saved = -1;
};
