// record.cpp: the key record's lines and their non-blocking writer.
#include "host/record.h"
#include "host/settings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::int64_t NS_PER_MS = 1000000;

}  // namespace

RECORD_Writer::RECORD_Writer(int fd, std::size_t queueBytes) : fd(fd), queueLimit(queueBytes) {}

void RECORD_Writer::Begin(const char* program, std::int64_t startNs)
{
    char when[64] = "";
    std::time_t now = std::time(nullptr);
    std::tm utc;
    if (gmtime_r(&now, &utc))
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
    queueLine(std::string("# key script recorded by ") + program + " on " + when + "\n", 0);
    previousNs = startNs;
}

// A line per byte: the wait since the previous hand-over, split where it is
// longer than a script's wait may be, then the byte.
void RECORD_Writer::Key(std::uint8_t byte, std::int64_t ns)
{
    // Rounded to the nearest millisecond: 1499999 ns gives 1, 1500000 ns gives 2. A time before
    // the previous one gives a wait of 0, as a script has no negative waits.
    std::int64_t waitMs = std::max<std::int64_t>(0, (ns - previousNs + NS_PER_MS / 2) / NS_PER_MS);
    previousNs = ns;
    std::string line;
    // A wait of exactly the maximum stays one token; 200000000 ms becomes "+86400000 +86400000
    // +27200000".
    for (; waitMs > SETTINGS_MAX_WAIT_MS; waitMs -= SETTINGS_MAX_WAIT_MS)
        line += "+" + std::to_string(SETTINGS_MAX_WAIT_MS) + " ";
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X\n", byte);
    queueLine(line + "+" + std::to_string(waitMs) + " " + hex, 1);
}

void RECORD_Writer::Lose(std::uint64_t count, const std::string& reason)
{
    // Stopping first makes queueLine count later keys as lost instead of queueing them, which
    // keeps the record a prefix. Lines already queued still go out.
    stop(reason);
    lostKeyBytes += count;
}

void RECORD_Writer::queueLine(std::string text, unsigned keyBytes)
{
    // queuedBytes still holds the sent part of the first line, since written() subtracts a line
    // only once it is whole. A line that fills the queue exactly is accepted.
    if (!Lost() && queuedBytes + text.size() > queueLimit)
        stop("its reader fell more than " + std::to_string(queueLimit) + " bytes behind");
    if (Lost()) {
        lostKeyBytes += keyBytes;
        return;
    }
    queuedBytes += text.size();
    queue.push_back({std::move(text), keyBytes});
}

void RECORD_Writer::Flush()
{
    while (!queue.empty() && !broken) {
        // Whole lines up to PIPE_BUF, or the one line when it is longer.
        std::string chunk = queue.front().text.substr(sent);
        for (std::size_t i = 1; i < queue.size() && chunk.size() + queue[i].text.size() <= PIPE_BUF;
             ++i)
            chunk += queue[i].text;
        ssize_t n = write(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        // The queue and sent stay as they are, so the next Flush goes on at the same byte.
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            fail(n < 0 ? errno : EIO);
            return;
        }
        written(static_cast<std::size_t>(n));
    }
}

void RECORD_Writer::written(std::size_t count)
{
    // Counts from the start of the first line instead of the chunk's. With lines of 10 and 8 bytes
    // and sent at 4, a write of 9 makes 13: the first line goes and sent becomes 3.
    count += sent;
    while (!queue.empty() && count >= queue.front().text.size()) {
        count -= queue.front().text.size();
        queuedBytes -= queue.front().text.size();
        queue.pop_front();
    }
    sent = count;
}

// The record ends at its last whole line: a regular file that took part of
// a line is cut back before it.
void RECORD_Writer::fail(int error)
{
    broken = true;
    std::string reason = std::strerror(error);
    struct stat file;
    if (sent > 0 && fstat(fd, &file) == 0 && S_ISREG(file.st_mode)) {
        // The offset lies just after the partial line, so taking sent off it gives that line's
        // start. This must come before dropQueue, which clears sent.
        off_t end = lseek(fd, 0, SEEK_CUR);
        if (end < 0 || ftruncate(fd, end - static_cast<off_t>(sent)) != 0)
            reason += std::string(", and its last line stays cut short: ") + std::strerror(errno);
    }
    stop(reason);
    dropQueue();
}

void RECORD_Writer::stop(const std::string& reason)
{
    // An empty why means nothing is lost, so the first reason stays and a later one is ignored.
    if (!Lost())
        why = reason;
}

void RECORD_Writer::dropQueue()
{
    for (const Line& line : queue)
        lostKeyBytes += line.keyBytes;
    queue.clear();
    queuedBytes = 0;
    sent = 0;
}

void RECORD_Writer::Close()
{
    Flush();
    // A failed write has already emptied the queue, so lines remain here only when the descriptor
    // would take no more.
    if (!queue.empty()) {
        stop("its reader had not taken them when the program ended");
        dropQueue();
    }
    if (close(fd) != 0)
        stop(std::strerror(errno));
    fd = -1;
}
