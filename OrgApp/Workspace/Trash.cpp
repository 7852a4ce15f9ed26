#include "OrgApp/Workspace/Trash.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include "OrgCore/Support/UserError.h"

namespace quivane::Trash {

namespace fs = std::filesystem;

namespace {

class TrashError : public UserError {
  public:
    using UserError::UserError;
};

[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
    throw TrashError("Can't move " + fs::path(path).filename().string() + " to the Trash: " + reason + ".");
}

// Makes `folder` and every missing folder above it, each private; answers
// the failure's reason, empty when the folder is there.
std::string made(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? "" : folder.string() + " is not a folder";
    if (errno != ENOENT) return std::strerror(errno);
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (std::string reason = made(folder.parent_path()); !reason.empty()) return reason;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
    return "";
}

std::string realFolder(const fs::path& path) {
    std::error_code code;
    const fs::path real = fs::canonical(path, code);
    return code ? std::string() : real.string();
}

// Whether `folder` is the `files` folder of a Trash: the home one, or one
// at the top of another file system (".Trash-UID" or ".Trash/UID").
bool isTrashFiles(const fs::path& folder, const fs::path& home) {
    const std::string real = realFolder(folder);
    if (real.empty()) return false;
    if (real == realFolder(home / "files")) return true;
    const fs::path p(real);
    if (p.filename() != "files") return false;
    const std::string uid = std::to_string(::getuid());
    const fs::path trash = p.parent_path();
    return trash.filename() == ".Trash-" + uid ||
           (trash.filename() == uid && trash.parent_path().filename() == ".Trash");
}

} // namespace

void move(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) refuse(path, std::strerror(errno));
    const fs::path dataHome =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
    if (dataHome.empty() || !dataHome.is_absolute()) refuse(path, "there is no data folder for the Trash");
    const fs::path home = dataHome / "Trash";
    for (const char* part : {"files", "info"}) {
        if (std::string reason = made(home / part); !reason.empty()) refuse(path, reason);
    }
    QString inTrash;
    if (!QFile::moveToTrash(QString::fromStdString(path), &inTrash)) refuse(path, "the desktop refused");
    const fs::path moved = inTrash.toStdString();
    if (isTrashFiles(moved.parent_path(), home)) return;
    // Somewhere that is no Trash: the item goes back, and what the move
    // wrote about it there goes too.
    if (!moved.empty() && ::rename(moved.c_str(), path.c_str()) != 0)
        refuse(path, "it was moved to " + moved.string() + " instead, and could not be put back");
    if (!moved.empty()) {
        const fs::path info =
            moved.parent_path().parent_path() / "info" / (moved.filename().string() + ".trashinfo");
        ::unlink(info.c_str());
    }
    refuse(path, "the Trash folder " + home.string() + " can't be used");
}

} // namespace quivane::Trash
