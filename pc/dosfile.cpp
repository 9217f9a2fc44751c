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
//
// A stream that may write holds an advisory lock (flock) on its file from
// its open to its close, so that two programs appending to one log take
// turns and tear no line; a truncating open empties the file only once it
// holds the lock. The program's own streams on one file share one lock and
// never wait on each other. An open waits for another program's lock at
// most LOCK_WAIT_MS, then fails (a lost append, told at the end); after
// such a failure the file's opens only try the lock, without waiting, until
// one gets it, so a peer that keeps the file locked cannot hang the program.
#include "pc/devices.h"
#include "pc/machine.h"
#include "pc/pcdos.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int64_t LOCK_WAIT_MS = 2000;
constexpr char NO_LINKS[] =
    "a symbolic link: the runtime opens no link, so that every file stays inside the program's "
    "directory";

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
// matches it, or the component itself when none does. False when several do,
// with why naming them.
bool matchEntry(int dirFd, const std::string& component, std::string& hostName, std::string& why)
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
    std::string names;
    hostName = component;
    while (dirent* entry = readdir(dir)) {
        if (!sameIgnoringCase(entry->d_name, component.c_str()))
            continue;
        if (matches++ == 0)
            hostName = entry->d_name;
        names += (names.empty() ? "" : ", ") + std::string(entry->d_name);
    }
    closedir(dir);
    if (matches <= 1)
        return true;
    why = "the directory holds " + names + ": names that differ only in case";
    return false;
}

// A mapped name: the directory that holds the last component, and that
// component's host name. dirFd is -1 when the name cannot be mapped; why
// then says so when entries of the name exist (twins), for the loss record.
struct MappedName {
    int dirFd = -1;
    std::string leaf;
    bool exists = false;
    std::string why;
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
        if (!validComponent(component) || !matchEntry(dirs.back(), component, host, mapped.why)) {
            mapped.leaf = component;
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
// name existed (a missing file is no loss), and writes that failed, each
// with the first one's reason.
struct FileLoss {
    std::string name;
    unsigned opens = 0;
    std::string openWhy;
    unsigned writes = 0;
    std::string writeWhy;

    void openFailed(const std::string& why)
    {
        if (opens++ == 0)
            openWhy = why;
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
    FileLoss loss;
    loss.name = name;
    losses().push_back(loss);
    return losses().back();
}

// The lines that tell the losses, one a file.
std::string lossLines()
{
    std::string lines;
    for (const FileLoss& loss : losses()) {
        lines += loss.name + ":";
        if (loss.opens > 0)
            lines += " " + std::to_string(loss.opens) + " opens failed (" + loss.openWhy + ")";
        if (loss.writes > 0)
            lines += std::string(loss.opens > 0 ? ";" : "") + " " + std::to_string(loss.writes) +
                " writes failed (" + loss.writeWhy + ")";
        lines += ", so what they carried is lost\n";
    }
    return lines;
}

// The lines as they stand, made anew at each loss, for an end by signal,
// whose handler may only write them. The handler runs on the engine's
// thread, which replaces them, so it never sees them half made or deleted.
std::atomic<std::string*> preparedLines{nullptr};

void prepareLossLines()
{
    delete preparedLines.exchange(losses().empty() ? nullptr : new std::string(lossLines()));
}

void openFailed(const std::string& name, const std::string& why)
{
    lossOf(name).openFailed(why);
    prepareLossLines();
}

// The locks this program holds: one per file, shared by its streams on it.
struct HeldLock {
    dev_t device;
    ino_t inode;
    int fd;  // a descriptor of its own on the locked open file
    unsigned streams;
};

// The engine's thread only, as every file call; never destroyed, since
// streams may close during the program's last static destruction.
std::vector<HeldLock>& heldLocks()
{
    static auto* all = new std::vector<HeldLock>;
    return *all;
}

// Files whose last wait for another program's lock ran out.
std::vector<std::pair<dev_t, ino_t>>& lockGivenUp()
{
    static auto* all = new std::vector<std::pair<dev_t, ino_t>>;
    return *all;
}

std::int64_t monotonicMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Takes the file's lock for a stream on fd, or shares the one this program
// holds; false with why when another program kept it.
bool lockFile(int fd, const struct stat& info, std::string& why)
{
    for (HeldLock& held : heldLocks()) {
        if (held.device == info.st_dev && held.inode == info.st_ino) {
            ++held.streams;
            return true;
        }
    }
    int lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lockFd < 0) {
        why = std::strerror(errno);
        return false;
    }
    std::vector<std::pair<dev_t, ino_t>>& givenUp = lockGivenUp();
    auto gaveUp =
        std::find(givenUp.begin(), givenUp.end(), std::make_pair(info.st_dev, info.st_ino));
    std::int64_t until = monotonicMs() + (gaveUp == givenUp.end() ? LOCK_WAIT_MS : 0);
    KBC_HeldInHostCall(true);
    while (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || monotonicMs() >= until) {
            why = errno == EWOULDBLOCK ? "another program held it locked for more than " +
                    std::to_string(LOCK_WAIT_MS / 1000) + " s"
                                       : std::strerror(errno);
            if (errno == EWOULDBLOCK && gaveUp == givenUp.end())
                givenUp.push_back({info.st_dev, info.st_ino});
            close(lockFd);
            KBC_HeldInHostCall(false);
            return false;
        }
        timespec nap{0, 1000000};
        nanosleep(&nap, nullptr);
    }
    KBC_HeldInHostCall(false);
    if (gaveUp != givenUp.end())
        givenUp.erase(gaveUp);
    heldLocks().push_back({info.st_dev, info.st_ino, lockFd, 1});
    return true;
}

void unlockFile(dev_t device, ino_t inode)
{
    std::vector<HeldLock>& all = heldLocks();
    for (auto held = all.begin(); held != all.end(); ++held) {
        if (held->device == device && held->inode == inode) {
            if (--held->streams == 0) {
                close(held->fd);
                all.erase(held);
            }
            return;
        }
    }
}

// A stream's host side: the C runtime buffers, these move the bytes, so
// every write's outcome is seen here. Its file's loss record is made at the
// first failure, so only files that lost something are kept.
struct HostStream {
    int fd;
    std::string name;
    bool locked;
    dev_t device;
    ino_t inode;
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
                loss.writeWhy = std::strerror(n < 0 ? errno : ENOSPC);
            prepareLossLines();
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
    if (stream->locked)
        unlockFile(stream->device, stream->inode);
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
    if (mapped.dirFd < 0) {
        if (!mapped.why.empty())
            openFailed(mapped.leaf, mapped.why);
        return nullptr;
    }
    bool writes = (flags & O_ACCMODE) != O_RDONLY;
    int fd = openat(mapped.dirFd, mapped.leaf.c_str(),
        (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        int error = errno;
        struct stat link;
        bool isLink = error == ELOOP &&
            fstatat(mapped.dirFd, mapped.leaf.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(link.st_mode);
        close(mapped.dirFd);
        // A missing file, or an exclusive creation that found the file made,
        // is an answer, not a loss.
        if (error != ENOENT && !(error == EEXIST && (flags & O_EXCL)))
            openFailed(mapped.leaf, isLink ? NO_LINKS : std::strerror(error));
        return nullptr;
    }
    close(mapped.dirFd);
    struct stat info;
    std::string why;
    if (fstat(fd, &info) != 0 || fcntl(fd, F_SETFL, flags & O_APPEND) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        why = std::strerror(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    // A file this exclusive creation just made starts empty: truncating it
    // once the lock is ours could only cut what another program wrote to
    // it while this one waited for the lock.
    else if (writes && lockFile(fd, info, why) && (flags & O_TRUNC) && !(flags & O_EXCL) &&
        ftruncate(fd, 0) != 0) {
        why = std::strerror(errno);
        unlockFile(info.st_dev, info.st_ino);
    }
    if (!why.empty()) {
        openFailed(mapped.leaf, why);
        close(fd);
        return nullptr;
    }
    auto* stream = new HostStream{fd, mapped.leaf, writes, info.st_dev, info.st_ino};
    std::FILE* file = fopencookie(stream, streamMode.c_str(), hostStreamFunctions);
    if (!file) {
        close(fd);
        if (writes)
            unlockFile(info.st_dev, info.st_ino);
        delete stream;
    }
    return file;
}

void DOS_TellFileLosses()
{
    std::string lines = lossLines();
    if (!lines.empty()) {
        ssize_t n = write(STDERR_FILENO, lines.data(), lines.size());
        (void)n;
    }
    losses().clear();
    prepareLossLines();
}

void DOS_TellFileLossesFromSignal()
{
    const std::string* lines = preparedLines.exchange(nullptr);
    if (!lines)
        return;
    ssize_t n = write(STDERR_FILENO, lines->data(), lines->size());
    (void)n;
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
