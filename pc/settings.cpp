// settings.cpp: the machine's settings and the key script parser.
#include "pc/settings.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t MAX_MS = KEYSCRIPT_MAX_WAIT_MS;  // one day: more is taken as a typing error

// Takes decimal digits only, so a sign, a space or a unit is refused. ms is written only on
// success, and the caller's value survives a refusal.
bool parseMilliseconds(const std::string& digits, std::uint32_t& ms)
{
    // Nine digits reach at most 999999999, which fits 32 bits, so the sum below cannot wrap before
    // it is compared with MAX_MS. Leading zeros count as digits.
    if (digits.empty() || digits.size() > 9)
        return false;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > MAX_MS)
        return false;
    ms = value;
    return true;
}

// Turns one word into a wait or a byte: "+250" waits 250 ms, "1C" gives the byte 0x1C. A lone "+"
// fails, as no digits follow it.
bool parseToken(const std::string& token, KEYSCRIPT_Item& item)
{
    if (token[0] == '+') {
        item = {true, 0, 0};
        return parseMilliseconds(token.substr(1), item.waitMs);
    }
    // std::stoul throws on text such as "zz", so both characters are checked first; two
    // hexadecimal digits also keep the value within a byte.
    if (token.size() != 2 || !std::isxdigit(static_cast<unsigned char>(token[0]))
        || !std::isxdigit(static_cast<unsigned char>(token[1])))
        return false;
    item = {false, static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)), 0};
    return true;
}

// The whole file; false when it cannot be read to its end (a directory fails).
bool readFile(const char* path, std::string& text)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char chunk[4096];
    ssize_t n;
    // A read may return less than a full chunk, so only 0 marks the end; a negative n also leaves
    // the loop and makes the result false.
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(n));
    close(fd);
    return n == 0;
}

}  // namespace

// Appends to items as it goes, so those before a bad token remain there on failure. badLine and
// badToken are set only then.
bool KEYSCRIPT_Parse(const std::string& text, std::vector<KEYSCRIPT_Item>& items, unsigned& badLine,
                     std::string& badToken)
{
    std::istringstream lines(text);
    std::string line;
    for (unsigned number = 1; std::getline(lines, line); ++number) {
        // Without a '#', find gives npos and substr keeps the whole line. Blank and comment lines
        // yield no words but still count, so badLine matches the file's numbering from 1.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string token;
        while (words >> token) {
            KEYSCRIPT_Item item;
            if (!parseToken(token, item)) {
                badLine = number;
                badToken = token;
                return false;
            }
            items.push_back(item);
        }
    }
    return true;
}

bool PC_ReadSettings(const char* scriptPath, const char* intervalMs, PC_Settings& settings,
                     std::string& message)
{
    if (intervalMs && *intervalMs && !parseMilliseconds(intervalMs, settings.keyIntervalMs)) {
        message = std::string("ORVANE_KEY_INTERVAL_MS=") + intervalMs + ": not a whole number of milliseconds";
        return false;
    }
    if (!scriptPath || !*scriptPath)
        return true;
    std::string text;
    if (!readFile(scriptPath, text)) {
        message = std::string("ORVANE_SCANCODES=") + scriptPath + ": cannot read the file";
        return false;
    }
    unsigned badLine = 0;
    std::string badToken;
    if (!KEYSCRIPT_Parse(text, settings.script, badLine, badToken)) {
        message = std::string("ORVANE_SCANCODES=") + scriptPath + ": line " + std::to_string(badLine)
                  + ": bad token \"" + badToken + "\"";
        return false;
    }
    // Set only once the whole script has parsed; PC_OpenRecord relies on it before it looks at
    // scriptPath.
    settings.haveScript = true;
    settings.scriptPath = scriptPath;
    return true;
}

// Call it after PC_ReadSettings, whose script path it compares with the record's. The opened
// descriptor is left open in settings.recordFd.
bool PC_OpenRecord(const char* recordPath, PC_Settings& settings, std::string& message)
{
    if (!recordPath || !*recordPath)
        return true;
    std::string setting = std::string("ORVANE_RECORD=") + recordPath;
    struct stat record, script;
    // Device and inode identify the file itself, so a link or another spelling of the path is
    // caught too. This must come before the open below, whose O_TRUNC would empty the script. A
    // record that does not exist yet fails stat and passes.
    if (settings.haveScript && stat(recordPath, &record) == 0 && stat(settings.scriptPath.c_str(), &script) == 0
        && record.st_dev == script.st_dev && record.st_ino == script.st_ino) {
        message = setting + ": is the key script being read";
        return false;
    }
    int fd = open(recordPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        message = setting + ": cannot create the file: " + std::strerror(errno);
        return false;
    }
    settings.recordPath = recordPath;
    settings.recordFd = fd;
    return true;
}
