#include "OrgCore/Support/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quivane {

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
