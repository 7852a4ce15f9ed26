#include "OrgCore/Support/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// The item at `path` (not followed if a link), when it is this user's folder
// or regular file, loses every bit for the group and others; the owner's
// own bits stay as they are (a file the user made read-only stays so).
void tighten(const std::string& path, bool folder) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return;
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return;
    if ((st.st_mode & 07077) != 0) ::chmod(path.c_str(), st.st_mode & 0700);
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
    tighten(folder, true);
    return 0;
}

void tightenTree(const std::string& folder) {
    if (makeFolder(folder) != 0) return;
    std::error_code error;
    // The walk never enters a linked folder: what lies there is not ours.
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::file_status status = it->symlink_status(error);
        if (error) break;
        if (std::filesystem::is_directory(status))
            tighten(it->path().string(), true);
        else if (std::filesystem::is_regular_file(status))
            tighten(it->path().string(), false);
    }
}

void makeFile(const std::string& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    tighten(file, false);
}

void tightenFile(const std::string& file) {
    tighten(file, false);
}

} // namespace PrivateFiles

} // namespace quivane
