#include "OrgCore/Support/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quivane {

int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) return error;
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return error;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        const int unlinkError = errno;
        ::unlink(to.c_str());
        return unlinkError;
    }
    return 0;
}

namespace {

// The file's bytes, refusing one longer than `cap`; with `start`, only its
// first `start` bytes, and no size is refused.
std::string readWhole(const std::string& path, std::int64_t cap, const std::string& tooLarge,
                      std::optional<std::size_t> start = std::nullopt) {
    using Reason = FileReadError::Reason;
    if (path.empty() || path.find('\0') != std::string::npos)
        throw FileReadError(Reason::missing, "No such file or directory");
    // Without O_NONBLOCK, opening a named pipe waits for a writer, forever
    // when there is none; what the item is, is known only once it is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        throw FileReadError(error == ENOENT ? Reason::missing : Reason::system, std::strerror(error));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw FileReadError(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw FileReadError(Reason::notRegular, "it is not a regular file");
    if (!start && st.st_size > cap) throw FileReadError(Reason::tooLarge, tooLarge);
    std::string out;
    out.reserve(start ? *start : static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const std::size_t wanted = start ? std::min(sizeof buffer, *start - out.size()) : sizeof buffer;
        if (wanted == 0) break;
        const ssize_t n = ::read(fd, buffer, wanted);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileReadError(std::strerror(errno));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        // A file that grows while it is read is held to the same bound.
        if (static_cast<std::int64_t>(out.size()) > cap) throw FileReadError(Reason::tooLarge, tooLarge);
    }
    return out;
}

} // namespace

std::string FileReadError::about(std::string_view name) const {
    const std::string sentence = what();
    if (sentence.starts_with("it ")) return std::string(name) + sentence.substr(2);
    return std::string(name) + " can't be read: " + sentence;
}

std::string readRegularFileOrThrow(const std::string& path, std::int64_t cap) {
    return readWhole(path, cap, "it is larger than " + std::to_string(cap >> 20) + " MiB");
}

std::string tooLargeFor(const Bounds::FileBound& bound) {
    return "it is larger than " + Bounds::sizeText(bound.bytes) + ", the most " + std::string(bound.what) +
           " may hold";
}

std::string readBoundedFile(const std::string& path, const Bounds::FileBound& bound) {
    return readWhole(path, bound.bytes, tooLargeFor(bound));
}

std::string readFileStart(const std::string& path, std::size_t count) {
    return readWhole(path, std::numeric_limits<std::int64_t>::max(), {}, count);
}

std::optional<FileReadError> boundedFileRefusal(const std::string& path, const Bounds::FileBound& bound) {
    using Reason = FileReadError::Reason;
    if (path.empty() || path.find('\0') != std::string::npos)
        return FileReadError(Reason::missing, "No such file or directory");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        return FileReadError(error == ENOENT ? Reason::missing : Reason::system, std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) return FileReadError(Reason::notRegular, "it is not a regular file");
    if (st.st_size > bound.bytes) return FileReadError(Reason::tooLarge, tooLargeFor(bound));
    return std::nullopt;
}

std::optional<std::string> readRegularFile(const std::string& path, std::int64_t cap) {
    try {
        return readRegularFileOrThrow(path, cap);
    } catch (const FileReadError&) {
        return std::nullopt;
    }
}

namespace PrivateFiles {

namespace {

// Folders below a private folder that the walk enters: far more than the
// program makes (Recovery/<file>/...), and an end to a tree made deep on purpose.
constexpr int deepestFolder = 64;

// The item open on `fd`, when it is this user's folder or regular file,
// loses every bit for the group and others; the owner's own bits stay as
// they are (a file the user made read-only stays so). The change goes
// through the descriptor, never by name: what was checked is what changes.
void tightenOpen(int fd, bool folder) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return;
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return;
    if ((st.st_mode & 07077) == 0) return;
    const mode_t mode = st.st_mode & 0700;
    if (::fchmod(fd, mode) == 0 || errno != EBADF) return;
    // A descriptor opened only as a path (a file is never opened for
    // reading here, which could block or act on a device) takes its change
    // through its own entry in /proc, which names that very file.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    ::chmod(self.c_str(), mode);
}

// The item `name` in the folder open on `folder`, never followed if a link.
void tightenAt(int folder, const char* name, bool isFolder) {
    const int flags = isFolder ? O_RDONLY | O_DIRECTORY : O_PATH;
    const int fd = ::openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    tightenOpen(fd, isFolder);
    ::close(fd);
}

// Everything below the folder open on `folder`, entered by descriptor from
// it, so that no link met on the way leads out.
void tightenBelow(int folder, int depth) {
    const int copy = ::dup(folder);
    if (copy < 0) return;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            tightenAt(folder, name, false);
        } else if (S_ISDIR(st.st_mode)) {
            const int below = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (below < 0) continue;
            tightenOpen(below, true);
            if (depth < deepestFolder) tightenBelow(below, depth + 1);
            ::close(below);
        }
    }
    ::closedir(listing);
}

// The folder itself, followed if it is a link: the program's data and
// configuration folders are where the user pointed them, and a user who
// made the data folder a link made the folder it names the private one.
int openFolder(const std::string& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void tightenFileNamed(const std::string& file) {
    tightenAt(AT_FDCWD, file.c_str(), false);
}

} // namespace

int makeFolder(const std::string& folder) {
    if (folder.empty()) return 0;
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return errno;
    const int fd = openFolder(folder);
    if (fd >= 0) {
        tightenOpen(fd, true);
        ::close(fd);
    }
    return 0;
}

void tightenTree(const std::string& folder) {
    if (makeFolder(folder) != 0) return;
    const int fd = openFolder(folder);
    if (fd < 0) return;
    tightenBelow(fd, 1);
    ::close(fd);
}

void makeFile(const std::string& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    tightenFileNamed(file);
}

void tightenFile(const std::string& file) {
    tightenFileNamed(file);
}

} // namespace PrivateFiles

} // namespace quivane
