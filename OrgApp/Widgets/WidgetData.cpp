/*
 * Reads widget files whole and replaces them whole. replace writes a temporary file beside the
 * target, flushes it and renames it over the target, so a reader opening the name finds the old
 * bytes or the new ones, not a part of them. The two report failure differently: readBytes returns
 * nothing, replace throws a filesystem_error.
 */
#include "OrgApp/Widgets/WidgetData.h"

#include <cerrno>
#include <fstream>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OrgApp/Workspace/WorkspaceModel.h"

namespace quivane::WidgetData {

namespace fs = std::filesystem;

fs::path folder() {
    return WorkspaceModel::defaultDirectory() / "Widgets";
}

std::optional<std::string> readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // Read into room of the file's size, not through a stream that doubles
    // its buffer and then copies it: the agenda of a big file is a hundred
    // megabytes. A file that grew meanwhile is read to its end all the same.
    std::string bytes;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (!error && size < std::numeric_limits<std::size_t>::max() / 2) bytes.reserve(std::size_t(size));
    char buffer[1 << 16];
    // The last, short read fails but still fills part of the buffer: 70000 bytes arrive as 65536
    // and then 4464, and the next read gets 0 and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        bytes.append(buffer, std::size_t(in.gcount()));
    if (in.bad()) return std::nullopt;
    return bytes;
}

namespace {

[[noreturn]] void fail(const fs::path& file, int error) {
    throw fs::filesystem_error("Can't write " + file.filename().string(), file,
                               std::error_code(error, std::generic_category()));
}

} // namespace

void replace(const fs::path& file, const std::string& bytes) {
    const fs::path parent = file.parent_path();
    if (!parent.empty() && !fs::exists(parent)) {
        fs::create_directories(parent);
        // Only a folder made here gets owner-only access; one that already exists keeps its
        // permissions.
        fs::permissions(parent, fs::perms::owner_all, fs::perm_options::replace);
    }
    fs::path temporary = file;
    // The process id keeps two processes from writing into the same temporary file.
    temporary += ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail(temporary, errno);
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, since close and unlink may change errno.
            const int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            fail(temporary, error);
        }
        written += static_cast<size_t>(n);
    }
    // The flush comes before the rename, so the final name isn't given to bytes that may not have
    // reached the disk.
    int error = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        fail(temporary, error);
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(file, error);
    }
}

} // namespace quivane::WidgetData
