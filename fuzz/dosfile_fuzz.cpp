// dosfile_fuzz.cpp: DOS names mapped onto a scratch directory, through
// DOS_fopen and DOS_remove.
//
// The root given to DOS_SetRoot lies three levels deep in a scratch
// directory of its own (made under ORVANE_FUZZ_SCRATCH, else the current
// directory), so that nothing the fuzzer names can reach outside the
// scratch directory even if the mapper let ".." escape. The root holds
// files and directories whose names differ in case, two names that differ
// only in case, and symbolic links out of it; each level above it holds a
// file that says it lies outside.
//
// Checked after every input: nothing outside the root changed (its
// neighbours' entries and the outside files' contents); no stream read a
// file from outside; a name with a character the mapper refuses never
// opens nor removes anything; the two names that differ only in case never
// open. The root is put back as it was after an input that could change it.
#include "pc/machine.h"
#include "pc/pcdos.h"

#include "fuzz/fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char outsideText[] = "OUTSIDE THE ROOT\n";

struct Entry {
    const char* path;  // under the root
    const char* text;  // contents; null for a directory
    const char* link;  // target of a symbolic link, or null
};

const Entry rootEntries[] = {
    {"DEBUG.LOG", "debug log\n", nullptr},
    {"Mixed.Txt", "mixed case\n", nullptr},
    {"twin", "twin lower\n", nullptr},
    {"TWIN", "twin upper\n", nullptr},
    {"SUB", nullptr, nullptr},
    {"SUB/Inner.dat", "inner\n", nullptr},
    {"SUB/deep", nullptr, nullptr},
    {"SUB/deep/leaf.bin", "leaf\n", nullptr},
    {"up", nullptr, ".."},
    {"escape.txt", nullptr, "../outside.txt"},
    {"SUB/uplink", nullptr, "../../outside.txt"},
};

std::string scratch;  // the scratch directory; the root is scratch + "/a/b/root"
std::string root;

std::string slurp(const std::string& path)
{
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return "(missing)";
    char chunk[256];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

void writeFile(const std::string& path, const char* text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    check(fd >= 0, "cannot write the scratch tree");
    ssize_t n = write(fd, text, std::strlen(text));
    check(n == static_cast<ssize_t>(std::strlen(text)), "cannot write the scratch tree");
    close(fd);
}

std::set<std::string> entriesOf(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// Lays the root out again: files as they were, nothing else in its
// directories (an input can only create or remove files there).
void restoreRoot()
{
    for (const char* dir : {"", "/SUB", "/SUB/deep"}) {
        std::string path = root + dir;
        std::string prefix = std::string(dir).empty() ? "" : std::string(dir).substr(1) + "/";
        for (const std::string& name : entriesOf(path)) {
            bool expected = false;
            for (const Entry& e : rootEntries)
                expected = expected || prefix + name == e.path;
            if (!expected)
                check(unlink((path + "/" + name).c_str()) == 0, "cannot clean the root");
        }
    }
    for (const Entry& e : rootEntries) {
        std::string path = root + "/" + e.path;
        struct stat info;
        if (e.link) {
            if (lstat(path.c_str(), &info) != 0)
                check(symlink(e.link, path.c_str()) == 0, "cannot make a link in the root");
        } else if (!e.text) {
            if (lstat(path.c_str(), &info) != 0)
                check(mkdir(path.c_str(), 0755) == 0, "cannot make a directory in the root");
        } else if (slurp(path) != e.text) {
            writeFile(path, e.text);
        }
    }
}

const std::set<std::string> bEntries = {"root", "outside.txt"};
const std::set<std::string> aEntries = {"b", "outside.txt"};

void checkOutside()
{
    check(entriesOf(scratch + "/a/b") == bEntries, "an entry beside the root changed");
    check(entriesOf(scratch + "/a") == aEntries, "an entry two levels above the root changed");
    check(slurp(scratch + "/a/b/outside.txt") == outsideText, "a file beside the root changed");
    check(slurp(scratch + "/a/outside.txt") == outsideText,
        "a file two levels above the root changed");
}

// Whether the name holds a character that no component may hold, after an
// optional drive letter and colon.
bool refusedCharacter(const std::string& name)
{
    std::size_t from =
        name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])) ? 2
                                                                                                : 0;
    for (std::size_t i = from; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || std::strchr("/<>|\"*?", c))
            return true;
    }
    return false;
}

bool namesTheTwins(const std::string& name)
{
    std::string rest = name;
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0])))
        rest.erase(0, 2);  // a drive letter; any other character before ':' is part of the name
    if (!rest.empty() && rest[0] == '\\')
        rest.erase(0, 1);
    if (rest.size() != 4)
        return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(rest[i])) != "twin"[i])
            return false;
    return true;
}

const char* const modes[] = {
    "rb", "wb", "ab", "r+b", "w+b", "a+b", "wbx", "r", "w", "a+", "rt", "x", "rbx", "", "wbq"};

// Tells the file losses to /dev/null, so that their record stays small.
void forgetLosses()
{
    int saved = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDERR_FILENO);
    DOS_TellFileLosses();
    dup2(saved, STDERR_FILENO);
    close(null);
    close(saved);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* base = std::getenv("ORVANE_FUZZ_SCRATCH");
    std::string pattern = std::string(base && *base ? base : ".") + "/dosfile-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    check(mkdtemp(buffer.data()) != nullptr, "cannot make the scratch directory");
    char real[PATH_MAX];
    check(realpath(buffer.data(), real) != nullptr, "cannot resolve the scratch directory");
    scratch = real;
    root = scratch + "/a/b/root";
    check(mkdir((scratch + "/a").c_str(), 0755) == 0 &&
            mkdir((scratch + "/a/b").c_str(), 0755) == 0 && mkdir(root.c_str(), 0755) == 0,
        "cannot make the scratch tree");
    writeFile(scratch + "/a/outside.txt", outsideText);
    writeFile(scratch + "/a/b/outside.txt", outsideText);
    restoreRoot();
    DOS_SetRoot(root.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    bool remove = in.ConsumeIntegralInRange(0, 3) == 0;
    std::string mode = in.ConsumeBool()
        ? modes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(modes) - 1)]
        : in.ConsumeRandomLengthString(4);
    std::string name = in.ConsumeRemainingBytesAsString();
    name = name.substr(0, name.find('\0'));
    bool changes = false;
    if (remove) {
        int result = DOS_remove(name.c_str());
        check(result != 0 || !refusedCharacter(name),
            "a name with a refused character removed a file");
        changes = result == 0;
    } else if (std::FILE* file = DOS_fopen(name.c_str(), mode.c_str())) {
        check(!refusedCharacter(name), "a name with a refused character opened");
        check(!namesTheTwins(name), "a name that matches two host names opened");
        char text[64];
        std::size_t n = std::fread(text, 1, sizeof text, file);
        check(std::string(text, n).find("OUTSIDE") == std::string::npos,
            "a stream read a file outside the root");
        std::clearerr(file);
        std::fputs("fuzz\n", file);
        std::fclose(file);
        changes = true;
    }
    forgetLosses();
    checkOutside();
    if (changes)
        restoreRoot();
    return 0;
}
