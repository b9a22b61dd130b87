// The two result files on disk: the per-seed file, locked for the whole run so that
// two runs with the same result names cannot write into each other, and the final
// file, written under a fresh name of its own and renamed into place.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace {

// A descriptor of the per-seed file kept open until the process ends: the lock goes
// with it, not with the stream, which the run closes and reopens by name.
int perSeedLock = -1;

} // namespace

std::FILE* openPerSeedFile(const std::string& name) {
    // Not emptied on opening: another run may still be writing it. Never through a link
    // planted at its name (O_NOFOLLOW), and only a plain file: a FIFO would block the
    // open (O_NONBLOCK) and a device is no results file.
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    // (A FIFO without a reader refuses a non-blocking open with ENXIO.)
    if (fd < 0)
        failOnFile(name,
                   errno == ELOOP   ? "a symbolic link stands there"
                   : errno == ENXIO ? "not a regular file"
                                    : std::strerror(errno),
                   "Please make sure the path for the ouput file is correct \n");
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        failOnFile(name, "not a regular file",
                   "Please make sure the path for the ouput file is correct \n");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        std::fflush(stdout);
        std::fprintf(stderr,
                     "gestrel: another run is writing these result files (%s); wait for it "
                     "to finish or change rows 8 and 9\n",
                     echoOfPath(name).c_str());
        std::exit(failureStatus);
    }
    // Any other lock failure (a file system without locks) leaves the run unlocked.
    std::FILE* stream = nullptr;
    const int streamFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (::ftruncate(fd, 0) != 0 || streamFd < 0 || (stream = ::fdopen(streamFd, "w")) == nullptr)
        failOnFile(name, std::strerror(errno),
                   "Please make sure the path for the ouput file is correct \n");
    releasePerSeedLock();
    perSeedLock = fd;
    return stream;
}

std::FILE* reopenPerSeedFile(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return nullptr;
    // The file this run wrote and still holds, not one put in its place since.
    struct stat opened, written;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        (perSeedLock >= 0 &&
         (::fstat(perSeedLock, &written) != 0 || opened.st_dev != written.st_dev ||
          opened.st_ino != written.st_ino))) {
        ::close(fd);
        errno = ESTALE;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* stream = ::fdopen(fd, "r");
    if (stream == nullptr) {
        const int reason = errno;
        ::close(fd);
        errno = reason;
    }
    return stream;
}

void releasePerSeedLock() {
    if (perSeedLock >= 0) ::close(perSeedLock);
    perSeedLock = -1;
}

std::FILE* createPartialFile(const std::string& finalName, std::string& partialName) {
    // mkstemp creates the name exclusively and never through a link standing there.
    std::vector<char> name(finalName.begin(), finalName.end());
    const std::string suffix = ".partial.XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return nullptr;
    partialName = name.data();
    // mkstemp makes the file private; the final file gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::FILE* stream = nullptr;
    if (::fchmod(fd, 0666 & ~mask) != 0 || (stream = ::fdopen(fd, "w")) == nullptr) {
        const int reason = errno;
        ::close(fd);
        std::remove(partialName.c_str());
        errno = reason;
        return nullptr;
    }
    return stream;
}
