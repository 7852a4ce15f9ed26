#include "OrgApp/WidgetFiles/WidgetData.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Files.h"

namespace quivane::WidgetData {

namespace fs = std::filesystem;

fs::path folder() {
    return WorkspaceModel::defaultDirectory() / "Widgets";
}

std::optional<std::string> readBytes(const fs::path& file) {
    // Into room of the file's size: the agenda of a big file is a hundred
    // megabytes, which a stream would double and copy.
    return readRegularFile(file.string());
}

namespace {

[[noreturn]] void fail(const fs::path& file, int error) {
    throw fs::filesystem_error("Can't write " + file.filename().string(), file,
                               std::error_code(error, std::generic_category()));
}

} // namespace

void replace(const fs::path& file, const std::string& bytes) {
    replace(file, std::vector<std::string_view>{bytes});
}

void replace(const fs::path& file, const std::vector<std::string_view>& pieces) {
    const fs::path parent = file.parent_path();
    if (!parent.empty() && !fs::exists(parent)) {
        if (const int error = PrivateFiles::makeFolder(parent.string())) fail(parent, error);
    }
    fs::path temporary = file;
    temporary += ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail(temporary, errno);
    for (const std::string_view bytes : pieces) {
        size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                const int error = errno;
                ::close(fd);
                ::unlink(temporary.c_str());
                fail(temporary, error);
            }
            written += static_cast<size_t>(n);
        }
    }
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
