#include "OrgCore/Support/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string readRegularFileOrThrow(const std::string& path, std::int64_t cap) {
    if (path.empty() || path.find('\0') != std::string::npos)
        throw FileReadError("No such file or directory");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw FileReadError(std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const std::string tooLarge = "it is larger than " + std::to_string(cap >> 20) + " MiB";
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw FileReadError(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw FileReadError("it is not a regular file");
    if (st.st_size > cap) throw FileReadError(tooLarge);
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileReadError(std::strerror(errno));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (static_cast<std::int64_t>(out.size()) > cap) throw FileReadError(tooLarge);
    }
    return out;
}

std::optional<std::string> readRegularFile(const std::string& path, std::int64_t cap) {
    try {
        return readRegularFileOrThrow(path, cap);
    } catch (const FileReadError&) {
        return std::nullopt;
    }
}

} // namespace quivane
