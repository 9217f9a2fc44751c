// settings.cpp: the machine's settings and the key script reader.
//
// Every setting follows the same rules: empty means unset; numbers are
// decimal digits, leading zeros allowed, no sign and no white space; a
// refusal is one line that quotes the setting and its value (escaped and
// cut, pc/quote.h), then says what is wrong and what is accepted.
#include "host/settings.h"
#include "pc/quote.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t MS_PER_YEAR = 365ull * 86400000;
// What the start reads of the script at most; the input thread reads the rest.
constexpr std::size_t START_READ_BYTES = 64 * 1024;
constexpr char WAIT_RANGE[] = "a whole number of milliseconds from 0 to 86400000";
constexpr char TOKENS[] =
    "two hexadecimal digits (a scan-code byte), +N (a wait of N ms, N from 0 to 86400000), "
    "# to the end of the line (a comment)";

enum class Number { Ok, NotANumber, OutOfRange };

Number parseMilliseconds(std::string_view digits, std::uint32_t& ms)
{
    if (digits.empty())
        return Number::NotANumber;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return Number::NotANumber;
        value = std::min<std::uint64_t>(
            value * 10 + static_cast<std::uint64_t>(c - '0'), SETTINGS_MAX_WAIT_MS + 1ull);
    }
    if (value > SETTINGS_MAX_WAIT_MS)
        return Number::OutOfRange;
    ms = static_cast<std::uint32_t>(value);
    return Number::Ok;
}

bool parseToken(std::string_view token, SETTINGS_ScriptItem& item)
{
    if (token[0] == '+') {
        item = {true, 0, 0};
        return parseMilliseconds(token.substr(1), item.waitMs) == Number::Ok;
    }
    std::uint8_t byte = 0;
    const char* end = token.data() + token.size();
    auto [stop, error] = std::from_chars(token.data(), end, byte, 16);
    if (token.size() != 2 || error != std::errc() || stop != end)
        return false;
    item = {false, byte, 0};
    return true;
}

bool isSeparator(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// What a token may hold: printable ASCII but the space.
bool isTokenByte(char c) { return c > ' ' && c < '\x7f'; }

// Opens the script and reads what it holds at once, up to START_READ_BYTES,
// into settings; a FIFO is opened and read without waiting for its writer.
// On failure the reason (errno). A directory fails.
bool readScriptStart(const char* path, SETTINGS_Values& settings, int& error)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat file;
    bool fifo = fstat(fd, &file) == 0 && S_ISFIFO(file.st_mode);
    SETTINGS_ScriptReader& reader = settings.scriptReader;
    char chunk[4096];
    std::size_t total = 0;
    while (total < START_READ_BYTES && !reader.Refused()) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;  // nothing more at once: the input thread waits for it
        if (n < 0) {
            error = errno;
            close(fd);
            return false;
        }
        if (n == 0) {
            // A FIFO reads as ended also before its first writer: only the
            // input thread's poll can tell its end.
            if (!fifo && reader.Finish(settings.script)) {
                close(fd);
                fd = -1;
            }
            break;
        }
        total += static_cast<std::size_t>(n);
        reader.Feed(std::string_view(chunk, static_cast<std::size_t>(n)), settings.script);
    }
    if (reader.Refused() && fd >= 0) {
        close(fd);
        fd = -1;
    }
    settings.scriptFd = fd;
    return true;
}

}  // namespace

bool SETTINGS_ScriptReader::Feed(std::string_view piece, std::vector<SETTINGS_ScriptItem>& items)
{
    for (char c : piece) {
        if (refused)
            return false;
        if (c == '\0')
            return refuse(std::string("not text: a NUL byte; accepted: ") + TOKENS);
        if (inComment) {
            inComment = c != '\n';
            line += c == '\n' ? 1 : 0;
        } else if (c == '#' || isSeparator(c)) {
            if (!endToken(items))
                return false;
            inComment = c == '#';
            line += c == '\n' ? 1 : 0;
        } else {
            token[tokenBytes++] = c;
            if (!isTokenByte(c) || tokenBytes > SETTINGS_MAX_TOKEN_BYTES)
                return refuse("bad token " +
                    QUOTE_Quoted(std::string_view(token, tokenBytes), SETTINGS_MAX_TOKEN_BYTES) +
                    "; accepted: " + TOKENS);
        }
    }
    return !refused;
}

bool SETTINGS_ScriptReader::Finish(std::vector<SETTINGS_ScriptItem>& items)
{
    return !refused && endToken(items);
}

bool SETTINGS_ScriptReader::endToken(std::vector<SETTINGS_ScriptItem>& items)
{
    if (tokenBytes == 0)
        return true;
    std::string_view text(token, tokenBytes);
    tokenBytes = 0;
    SETTINGS_ScriptItem item;
    if (!parseToken(text, item))
        return refuse("bad token " + QUOTE_Quoted(text) + "; accepted: " + TOKENS);
    waitedMs += item.isWait ? item.waitMs : 0;
    if (waitedMs > MS_PER_YEAR)
        return refuse(
            "the waits add up to more than a year; accepted: waits of 365 days in all at most");
    items.push_back(item);
    return true;
}

bool SETTINGS_ScriptReader::refuse(std::string why)
{
    refused = true;
    problem = std::move(why);
    return false;
}

bool SETTINGS_ParseScript(const std::string& text, std::vector<SETTINGS_ScriptItem>& items,
    unsigned& badLine, std::string& problem)
{
    SETTINGS_ScriptReader reader;
    if (reader.Feed(text, items) && reader.Finish(items))
        return true;
    badLine = reader.BadLine();
    problem = reader.Problem();
    return false;
}

std::string SETTINGS_ScriptMessage(const std::string& path, const std::string& what)
{
    return SETTINGS_Named("ORVANE_SCANCODES", path.c_str()) + what;
}

std::string SETTINGS_ScriptRefusal(const std::string& path, const SETTINGS_ScriptReader& reader)
{
    return SETTINGS_ScriptMessage(
        path, "line " + std::to_string(reader.BadLine()) + ": " + reader.Problem());
}

std::string SETTINGS_Named(const char* name, const char* value)
{
    return std::string(name) + "=" + QUOTE_Quoted(value) + ": ";
}

const char* SETTINGS_Display()
{
    const char* value = std::getenv("ORVANE_DISPLAY");
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

bool SETTINGS_Read(
    const char* scriptPath, const char* intervalMs, SETTINGS_Values& settings, std::string& message)
{
    if (intervalMs && *intervalMs) {
        Number parsed = parseMilliseconds(intervalMs, settings.keyIntervalMs);
        if (parsed != Number::Ok) {
            message = SETTINGS_Named("ORVANE_KEY_INTERVAL_MS", intervalMs) +
                (parsed == Number::NotANumber ? "not a whole number" : "out of range") +
                "; accepted: " + WAIT_RANGE;
            return false;
        }
    }
    if (!scriptPath || !*scriptPath)
        return true;
    int error = 0;
    if (!readScriptStart(scriptPath, settings, error)) {
        message = SETTINGS_ScriptMessage(
            scriptPath, std::string("cannot read the file: ") + std::strerror(error));
        return false;
    }
    if (settings.scriptReader.Refused()) {
        message = SETTINGS_ScriptRefusal(scriptPath, settings.scriptReader);
        return false;
    }
    settings.haveScript = true;
    settings.scriptPath = scriptPath;
    return true;
}

bool SETTINGS_OpenRecord(const char* recordPath, SETTINGS_Values& settings, std::string& message)
{
    if (!recordPath || !*recordPath)
        return true;
    struct stat record, script;
    if (settings.haveScript && stat(recordPath, &record) == 0 &&
        stat(settings.scriptPath.c_str(), &script) == 0 && record.st_dev == script.st_dev &&
        record.st_ino == script.st_ino) {
        message = SETTINGS_Named("ORVANE_RECORD", recordPath) +
            "is the key script being read; accepted: a file to write other than ORVANE_SCANCODES's";
        return false;
    }
    // Non-blocking: a FIFO then opens at once or, with no reader, not at
    // all (ENXIO), and its writes never hold up the input thread.
    int fd = open(recordPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0 && errno == ENXIO) {
        message = SETTINGS_Named("ORVANE_RECORD", recordPath) +
            "is a FIFO that no reader has open; accepted: a file to write, or a FIFO whose "
            "reader is started first";
        return false;
    }
    if (fd < 0) {
        message = SETTINGS_Named("ORVANE_RECORD", recordPath) +
            "cannot create the file: " + std::strerror(errno);
        return false;
    }
    settings.recordPath = recordPath;
    settings.recordFd = fd;
    return true;
}
