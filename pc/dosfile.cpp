// dosfile.cpp: DOS file names on the host's file system.
//
// A DOS name is a path of components separated by backslashes, optionally
// after a drive letter and colon (the one drive there is). Each component is
// matched against the directory's entries without regard to ASCII letter
// case, as on the target; a new file takes its last component as given. The
// root of the drive is the directory the program started in: a leading
// backslash names it, and ".." at the root stays there, so no name leads
// outside it. The walk opens each directory relative to the previous one and
// follows no symbolic link, so nothing reaches outside the root that way
// either.
//
// A name cannot be mapped when a component contains '/', a control
// character or one of < > | " * ?, when a component is empty (except the
// leading backslash) or longer than a host name may be, or when it matches
// several host entries that differ only in case. Such a name fails to open
// and to remove. Streams are opened on regular files only.
#include "pc/devices.h"
#include "pc/machine.h"
#include "pc/pcdos.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int rootFd = -1;

bool sameIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return *a == *b;
}

bool validComponent(const std::string& component)
{
    if (component.empty() || component.size() > NAME_MAX)
        return false;
    for (char c : component) {
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("/<>|\"*?", c))
            return false;
    }
    return true;
}

// The host entry of a DOS component in a directory: the one entry that
// matches it, or the component itself when none does. False when several do.
bool matchEntry(int dirFd, const std::string& component, std::string& hostName)
{
    int listFd = dup(dirFd);
    if (listFd < 0)
        return false;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return false;
    }
    rewinddir(dir);  // the duplicate shares the position of earlier listings
    int matches = 0;
    hostName = component;
    while (dirent* entry = readdir(dir)) {
        if (sameIgnoringCase(entry->d_name, component.c_str())) {
            hostName = entry->d_name;
            ++matches;
        }
    }
    closedir(dir);
    return matches <= 1;
}

// A mapped name: the directory that holds the last component, and that
// component's host name. dirFd is -1 when the name cannot be mapped.
struct MappedName {
    int dirFd = -1;
    std::string leaf;
    bool exists = false;
};

void closeAll(std::vector<int>& fds)
{
    for (int fd : fds)
        close(fd);
    fds.clear();
}

MappedName mapName(const char* dosName)
{
    MappedName mapped;
    if (!dosName || rootFd < 0 || std::strlen(dosName) >= PATH_MAX)
        return mapped;
    std::string name = dosName;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        name.erase(0, 2);
    if (!name.empty() && name[0] == '\\')
        name.erase(0, 1);
    std::vector<std::string> components;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = name.find('\\', start);
        components.push_back(
            name.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::vector<int> dirs{dup(rootFd)};
    if (dirs[0] < 0)
        return mapped;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string& component = components[i];
        bool last = i + 1 == components.size();
        if (component == "." || component == "..") {
            if (last) {
                closeAll(dirs);
                return mapped;
            }
            if (component == ".." && dirs.size() > 1) {
                close(dirs.back());
                dirs.pop_back();
            }
            continue;
        }
        std::string host;
        if (!validComponent(component) || !matchEntry(dirs.back(), component, host)) {
            closeAll(dirs);
            return mapped;
        }
        if (last) {
            struct stat info;
            mapped.exists = fstatat(dirs.back(), host.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
            mapped.leaf = host;
            mapped.dirFd = dirs.back();
            dirs.pop_back();
            closeAll(dirs);
            return mapped;
        }
        int next =
            openat(dirs.back(), host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            closeAll(dirs);
            return mapped;
        }
        dirs.push_back(next);
    }
    closeAll(dirs);
    return mapped;
}

// open() flags and the fdopen() mode of a C stream mode ("rb", "w+", "wbx"
// ...); false for a mode the runtime does not know.
bool parseMode(const char* mode, int& flags, std::string& streamMode)
{
    if (!mode || !*mode)
        return false;
    bool plus = false, exclusive = false;
    for (const char* p = mode + 1; *p; ++p) {
        if (*p == '+')
            plus = true;
        else if (*p == 'x')
            exclusive = true;
        else if (*p != 'b' && *p != 't')
            return false;
    }
    int access = plus ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
    switch (mode[0]) {
    case 'r': flags = access; break;
    case 'w': flags = access | O_CREAT | O_TRUNC; break;
    case 'a': flags = access | O_CREAT | O_APPEND; break;
    default: return false;
    }
    if (exclusive) {
        if (mode[0] != 'w')
            return false;
        flags |= O_EXCL;
    }
    streamMode = std::string(1, mode[0]) + (plus ? "+" : "") + "b";
    return true;
}

// What the program lost of a file: opens that failed while something of the
// name existed (a missing file is no loss), and writes that failed.
struct FileLoss {
    std::string name;
    unsigned opens = 0;
    int openErrno = 0;
    unsigned writes = 0;
    int writeErrno = 0;

    void openFailed(int error)
    {
        if (opens++ == 0)
            openErrno = error;
    }
};

// The engine's thread only, as every file call. Made at its first use and
// never destroyed: it is told at the very end of the program, after every
// other static object is gone, also when start-up stopped before it.
std::vector<FileLoss>& losses()
{
    static auto* all = new std::vector<FileLoss>;
    return *all;
}

// The record of a file that lost something, made at its first loss.
FileLoss& lossOf(const std::string& name)
{
    for (FileLoss& loss : losses())
        if (loss.name == name)
            return loss;
    losses().push_back({name});
    return losses().back();
}

// A stream's host side: the C runtime buffers, these move the bytes, so
// every write's outcome is seen here. Its file's loss record is made at the
// first failure, so only files that lost something are kept.
struct HostStream {
    int fd;
    std::string name;
};

ssize_t streamRead(void* cookie, char* buffer, std::size_t size)
{
    auto* stream = static_cast<HostStream*>(cookie);
    for (;;) {
        ssize_t n = read(stream->fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

ssize_t streamWrite(void* cookie, const char* buffer, std::size_t size)
{
    auto* stream = static_cast<HostStream*>(cookie);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(stream->fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            FileLoss& loss = lossOf(stream->name);
            if (loss.writes++ == 0)
                loss.writeErrno = n < 0 ? errno : ENOSPC;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

int streamSeek(void* cookie, off64_t* position, int whence)
{
    off64_t at = lseek64(static_cast<HostStream*>(cookie)->fd, *position, whence);
    if (at < 0)
        return -1;
    *position = at;
    return 0;
}

int streamClose(void* cookie)
{
    auto* stream = static_cast<HostStream*>(cookie);
    int result = close(stream->fd);
    delete stream;
    return result;
}

const cookie_io_functions_t hostStreamFunctions = {
    streamRead, streamWrite, streamSeek, streamClose};

}  // namespace

void DOS_SetRoot(const char* hostDirectory)
{
    int fd = open(hostDirectory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd >= 0)
        close(rootFd);
    rootFd = fd;
}

std::FILE* DOS_fopen(const char* dosName, const char* mode)
{
    int flags;
    std::string streamMode;
    if (!parseMode(mode, flags, streamMode))
        return nullptr;
    MappedName mapped = mapName(dosName);
    if (mapped.dirFd < 0)
        return nullptr;
    int fd = openat(
        mapped.dirFd, mapped.leaf.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    close(mapped.dirFd);
    if (fd < 0) {
        if (errno != ENOENT)
            lossOf(mapped.leaf).openFailed(errno);
        return nullptr;
    }
    struct stat info;
    int error = 0;
    if (fstat(fd, &info) != 0 || fcntl(fd, F_SETFL, flags & O_APPEND) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    if (error != 0) {
        lossOf(mapped.leaf).openFailed(error);
        close(fd);
        return nullptr;
    }
    auto* stream = new HostStream{fd, mapped.leaf};
    std::FILE* file = fopencookie(stream, streamMode.c_str(), hostStreamFunctions);
    if (!file) {
        close(fd);
        delete stream;
    }
    return file;
}

void DOS_TellFileLosses()
{
    for (const FileLoss& loss : losses()) {
        std::string line = loss.name + ":";
        if (loss.opens > 0)
            line += " " + std::to_string(loss.opens) + " opens failed (" +
                std::strerror(loss.openErrno) + ")";
        if (loss.writes > 0)
            line += std::string(loss.opens > 0 ? ";" : "") + " " + std::to_string(loss.writes) +
                " writes failed (" + std::strerror(loss.writeErrno) + ")";
        line += ", so what they carried is lost\n";
        ssize_t n = write(STDERR_FILENO, line.data(), line.size());
        (void)n;
    }
    losses().clear();
}

int DOS_remove(const char* dosName)
{
    MappedName mapped = mapName(dosName);
    if (mapped.dirFd < 0)
        return -1;
    struct stat info;
    int result = -1;
    if (mapped.exists &&
        fstatat(mapped.dirFd, mapped.leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(info.st_mode))
        result = unlinkat(mapped.dirFd, mapped.leaf.c_str(), 0);
    close(mapped.dirFd);
    return result == 0 ? 0 : -1;
}
