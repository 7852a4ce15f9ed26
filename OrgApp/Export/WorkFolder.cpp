#include "OrgApp/Export/WorkFolder.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include <QUuid>
#include <sys/stat.h>

namespace quivane::WorkFolder {

namespace fs = std::filesystem;

fs::path root() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::error_code error;
        if (fs::is_directory(runtime, error)) return runtime;
    }
    return fs::temp_directory_path();
}

fs::path make(std::string_view prefix) {
    const fs::path base = root();
    fs::create_directories(base);
    const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const fs::path folder = base / (std::string(prefix) + uuid);
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw fs::filesystem_error("Can't make a work folder", folder,
                                   std::error_code(errno, std::generic_category()));
    return folder;
}

int removeOlder(std::string_view prefix, std::chrono::seconds age) {
    std::error_code error;
    const auto limit = fs::file_time_type::clock::now() - age;
    int removed = 0;
    for (fs::directory_iterator it(root(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
        std::error_code status;
        // A link named like a folder of ours is not ours: never follow it.
        if (!it->is_directory(status) || it->is_symlink(status)) continue;
        const auto changed = fs::last_write_time(it->path(), status);
        if (status || changed >= limit) continue;
        std::error_code removal;
        if (fs::remove_all(it->path(), removal) > 0 && !removal) ++removed;
    }
    return removed;
}

} // namespace quivane::WorkFolder
