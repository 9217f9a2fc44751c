// format.cpp: the runtime's formatted output, as the target's C library.
//
// Differences from the host's library: %p prints a pointer as at least eight
// lower-case hexadecimal digits, zero-padded and without prefix (null is
// 00000000), %P the same in upper case; the 'l' length on integer
// conversions takes a 32-bit argument, because long is 32 bits on the
// target and the engine passes its dwords as they are. Every other
// conversion is handed to the host's library one at a time. %n is not
// supported and is copied as text.
#include "pc/console.h"
#include "pc/pcdos.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// One conversion directive: "%", flags, width, precision, length, and
// the conversion character, with '*' already replaced by numbers.
struct Conversion {
    std::string flags;
    int width = -1;
    int precision = -1;
    std::string length;
    char type = 0;
};

bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

// Reads a decimal number or '*' (an int argument) into n; false when there
// is neither.
bool readNumber(const char*& f, std::va_list& args, int& n)
{
    if (*f == '*') {
        ++f;
        n = va_arg(args, int);
        return true;
    }
    if (*f < '0' || *f > '9')
        return false;
    n = 0;
    while (*f >= '0' && *f <= '9')
        n = n * 10 + (*f++ - '0');
    return true;
}

// Parses the directive after '%'; f is left after its last character.
Conversion parse(const char*& f, std::va_list& args)
{
    Conversion c;
    while (isFlag(*f))
        c.flags += *f++;
    int n = 0;
    if (readNumber(f, args, n)) {
        if (n < 0)
            c.flags += '-';  // a negative '*' width means left-justified
        c.width = n < 0 ? -n : n;
    }
    if (*f == '.') {
        ++f;
        // No digits means 0; a negative '*' precision means none.
        if (!readNumber(f, args, n))
            n = 0;
        c.precision = n < 0 ? -1 : n;
    }
    while (*f == 'h' || *f == 'l' || *f == 'L' || *f == 'z' || *f == 'j' || *f == 't')
        c.length += *f++;
    c.type = *f ? *f++ : 0;
    return c;
}

// The directive rebuilt for the host's library with the given length.
std::string hostFormat(const Conversion& c, const char* length)
{
    std::string f = "%" + c.flags;
    if (c.width >= 0)
        f += std::to_string(c.width);
    if (c.precision >= 0)
        f += "." + std::to_string(c.precision);
    return f + length + c.type;
}

template <typename T>
void appendHost(std::string& out, const std::string& format, T value)
{
    int n = std::snprintf(nullptr, 0, format.c_str(), value);
    if (n <= 0)
        return;
    std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n) + 1);
    std::snprintf(&out[at], static_cast<std::size_t>(n) + 1, format.c_str(), value);
    out.resize(at + static_cast<std::size_t>(n));
}

void appendPointer(std::string& out, const Conversion& c, const void* p)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, c.type == 'P' ? "%08llX" : "%08llx",
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    Conversion text = c;
    text.type = 's';
    text.precision = -1;
    text.flags = c.flags.find('-') != std::string::npos ? "-" : "";
    appendHost(out, hostFormat(text, ""), static_cast<const char*>(digits));
}

bool isSigned(char t) { return t == 'd' || t == 'i'; }
bool isUnsigned(char t) { return t == 'u' || t == 'o' || t == 'x' || t == 'X'; }
bool isFloating(char t)
{
    return t == 'f' || t == 'F' || t == 'e' || t == 'E' || t == 'g' || t == 'G' || t == 'a' ||
        t == 'A';
}

// An integer conversion with its length; 'l' is the target's 32-bit long.
void appendInteger(std::string& out, const Conversion& c, std::va_list& args)
{
    const std::string& len = c.length;
    if (len == "ll" || len == "j") {
        if (isSigned(c.type))
            appendHost(out, hostFormat(c, "ll"), static_cast<long long>(va_arg(args, long long)));
        else
            appendHost(out, hostFormat(c, "ll"),
                static_cast<unsigned long long>(va_arg(args, unsigned long long)));
    } else if (len == "z" || len == "t") {
        appendHost(out, hostFormat(c, "z"), va_arg(args, std::size_t));
    } else {
        // int, long (32-bit), short and char lengths all arrive as an int.
        const char* host = (len == "h" || len == "hh") ? len.c_str() : "";
        if (isSigned(c.type))
            appendHost(out, hostFormat(c, host), va_arg(args, int));
        else
            appendHost(out, hostFormat(c, host), va_arg(args, unsigned int));
    }
}

// Appends one conversion's text, taking its argument from args.
void appendConversion(std::string& out, const Conversion& c, std::va_list& args)
{
    if (c.type == 'p' || c.type == 'P')
        appendPointer(out, c, va_arg(args, void*));
    else if (isSigned(c.type) || isUnsigned(c.type))
        appendInteger(out, c, args);
    else if (isFloating(c.type) && c.length == "L")
        appendHost(out, hostFormat(c, "L"), va_arg(args, long double));
    else if (isFloating(c.type))
        appendHost(out, hostFormat(c, ""), va_arg(args, double));
    else if (c.type == 'c')
        appendHost(out, hostFormat(c, ""), va_arg(args, int));
    else if (c.type == 's')
        appendHost(out, hostFormat(c, ""), va_arg(args, const char*));
    else if (c.type == '%')
        out += '%';
}

// The whole text of a format and its arguments.
std::string format(const char* f, std::va_list args)
{
    std::string out;
    std::va_list ap;
    va_copy(ap, args);
    while (*f) {
        if (*f != '%') {
            out += *f++;
            continue;
        }
        const char* start = f++;
        Conversion c = parse(f, ap);
        if (c.type == 0 || c.type == 'n' || std::strchr("pPdiuoxXfFeEgGaAcs%", c.type) == nullptr)
            out.append(start, f);
        else
            appendConversion(out, c, ap);
    }
    va_end(ap);
    return out;
}

}  // namespace

// Prints to the console in one write; returns the number of bytes.
int DOS_printf(const char* format_, ...)
{
    std::va_list args;
    va_start(args, format_);
    std::string text = format(format_, args);
    va_end(args);
    CONSOLE_Write(text.data(), text.size());
    return static_cast<int>(text.size());
}

// Writes at most size - 1 characters and a NUL (nothing when size is 0);
// returns the number of characters stored.
int DOS_vsprintf(char* buffer, std::size_t size, const char* format_, std::va_list args)
{
    if (size == 0)
        return 0;
    std::string text = format(format_, args);
    std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
