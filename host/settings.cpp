// settings.cpp: the machine's settings and the key script parser.
//
// Every setting follows the same rules: empty means unset; numbers are
// decimal digits, leading zeros allowed, no sign and no white space; a
// refusal is one line that quotes the setting and its value (escaped and
// cut, pc/quote.h), then says what is wrong and what is accepted.
#include "host/settings.h"
#include "pc/quote.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t MS_PER_YEAR = 365ull * 86400000;
constexpr char WAIT_RANGE[] = "a whole number of milliseconds from 0 to 86400000";
constexpr char TOKENS[] =
    "two hexadecimal digits (a scan-code byte), +N (a wait of N ms, N from 0 to 86400000), "
    "# to the end of the line (a comment)";

enum class Number { Ok, NotANumber, OutOfRange };

Number parseMilliseconds(const std::string& digits, std::uint32_t& ms)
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

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool parseToken(const std::string& token, SETTINGS_ScriptItem& item)
{
    if (token[0] == '+') {
        item = {true, 0, 0};
        return parseMilliseconds(token.substr(1), item.waitMs) == Number::Ok;
    }
    if (token.size() != 2 || !isHexDigit(token[0]) || !isHexDigit(token[1]))
        return false;
    item = {false, static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)), 0};
    return true;
}

// The whole file; on failure the reason (errno). A directory fails.
bool readFile(const char* path, std::string& text, int& error)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(n));
    error = errno;
    close(fd);
    return n == 0;
}

std::string quoted(const char* name, const char* value)
{
    return std::string(name) + "=" + QUOTE_Quoted(value) + ": ";
}

}  // namespace

bool SETTINGS_ParseScript(const std::string& text, std::vector<SETTINGS_ScriptItem>& items,
    unsigned& badLine, std::string& problem)
{
    std::istringstream lines(text);
    std::string line;
    std::uint64_t waitedMs = 0;
    for (unsigned number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string token;
        while (words >> token) {
            SETTINGS_ScriptItem item;
            badLine = number;
            if (!parseToken(token, item)) {
                problem = "bad token " + QUOTE_Quoted(token) + "; accepted: " + TOKENS;
                return false;
            }
            waitedMs += item.isWait ? item.waitMs : 0;
            if (waitedMs > MS_PER_YEAR) {
                problem = "the waits add up to more than a year; accepted: waits of 365 days in "
                          "all at most";
                return false;
            }
            items.push_back(item);
        }
    }
    return true;
}

bool SETTINGS_Read(
    const char* scriptPath, const char* intervalMs, SETTINGS_Values& settings, std::string& message)
{
    if (intervalMs && *intervalMs) {
        Number parsed = parseMilliseconds(intervalMs, settings.keyIntervalMs);
        if (parsed != Number::Ok) {
            message = quoted("ORVANE_KEY_INTERVAL_MS", intervalMs) +
                (parsed == Number::NotANumber ? "not a whole number" : "out of range") +
                "; accepted: " + WAIT_RANGE;
            return false;
        }
    }
    if (!scriptPath || !*scriptPath)
        return true;
    std::string text;
    int error = 0;
    if (!readFile(scriptPath, text, error)) {
        message = quoted("ORVANE_SCANCODES", scriptPath) +
            "cannot read the file: " + std::strerror(error);
        return false;
    }
    unsigned badLine = 0;
    std::string problem;
    if (!SETTINGS_ParseScript(text, settings.script, badLine, problem)) {
        message = quoted("ORVANE_SCANCODES", scriptPath) + "line " + std::to_string(badLine) +
            ": " + problem;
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
        message = quoted("ORVANE_RECORD", recordPath) +
            "is the key script being read; accepted: a file to write other than ORVANE_SCANCODES's";
        return false;
    }
    int fd = open(recordPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        message =
            quoted("ORVANE_RECORD", recordPath) + "cannot create the file: " + std::strerror(errno);
        return false;
    }
    settings.recordPath = recordPath;
    settings.recordFd = fd;
    return true;
}
