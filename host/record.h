// record.h: the key record (ORVANE_RECORD): every key byte handed to the
// keyboard controller, written as a key script without ever holding up the
// thread that hands keys over.
//
// - The descriptor is non-blocking; lines wait in a bounded queue and go
//   whenever it takes them (Flush, when poll says it is writable).
// - Every write is of whole lines, at most PIPE_BUF bytes: a pipe takes
//   each whole or not at all.
// - A regular file cut inside a line (a full disk) is truncated back to the
//   end of its last whole line.
// - Once a key byte could not be recorded (a failed write, a full queue),
//   none after it is: the record is a prefix of the bytes handed over, and
//   a valid key script up to its last line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

// The exit status of a run whose record lost key bytes.
constexpr int RECORD_LOST_STATUS = 4;
// As much as a pipe's default buffer: a reader that falls behind has twice
// a pipe's slack before the record stops.
constexpr std::size_t RECORD_QUEUE_BYTES = 65536;

class RECORD_Writer {
public:
    // fd: open for writing with O_NONBLOCK; the writer closes it.
    explicit RECORD_Writer(int fd, std::size_t queueBytes = RECORD_QUEUE_BYTES);
    RECORD_Writer(const RECORD_Writer&) = delete;
    RECORD_Writer& operator=(const RECORD_Writer&) = delete;

    // Queues the first line, a comment with the program's name and the
    // time; the first byte's wait counts from startNs.
    void Begin(const char* program, std::int64_t startNs);
    // Queues the line of a byte handed over at ns (a monotonic time).
    void Key(std::uint8_t byte, std::int64_t ns);
    // count bytes were handed over but never reached the writer.
    void Lose(std::uint64_t count, const std::string& why);
    // Writes what the descriptor takes now.
    void Flush();
    // Lines wait: poll the descriptor for POLLOUT.
    bool Waiting() const { return !queue.empty(); }
    int Fd() const { return fd; }
    // Writes what it can, then closes; what is still queued is lost.
    void Close();

    // Whether the record lost anything, how many key bytes and why.
    bool Lost() const { return !why.empty(); }
    std::uint64_t LostKeyBytes() const { return lostKeyBytes; }
    const std::string& Why() const { return why; }

private:
    struct Line {
        std::string text;
        unsigned keyBytes;  // 1, 0 for the comment
    };

    void queueLine(std::string text, unsigned keyBytes);
    void written(std::size_t count);
    void fail(int error);
    void stop(const std::string& reason);
    void dropQueue();

    int fd;
    std::size_t queueLimit;
    std::deque<Line> queue;
    std::size_t queuedBytes = 0;
    std::size_t sent = 0;  // of the first line
    std::int64_t previousNs = 0;
    bool broken = false;  // a write failed: nothing more is written
    std::uint64_t lostKeyBytes = 0;
    std::string why;  // the first loss's reason; empty while nothing is lost
};
