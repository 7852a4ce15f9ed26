/*
 * Settles where the program's data lives, proves at construction that the folder and the index in
 * it can be used, and keeps the list of root folders in a small JSON file beside the index. The
 * constructor does all the reading; afterwards addRoot changes the list in memory, writes the
 * whole file again and then signals. A folder or index failure throws, while a bad roots file only
 * means an empty list.
 */
#include "Quivane/Interim/InterimWorkspace.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <pwd.h>
#include <unistd.h>

#include "OrgIndex/IndexStore.h"

namespace quivane {

namespace {

// The password database is asked first, so HOME counts only when the user has no entry or no
// folder there.
std::filesystem::path home() {
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        return entry->pw_dir;
    }
    const char* variable = std::getenv("HOME");
    return variable ? variable : "/";
}

class WorkspaceError : public UserError {
public:
    using UserError::UserError;
};

} // namespace

std::filesystem::path InterimWorkspace::defaultDirectory() {
    if (const char* data = std::getenv("QUIVANE_DATA_DIR")) {
        return data;
    }
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return std::filesystem::path(xdg) / "quivane";
    }
    return home() / ".local" / "share" / "quivane";
}

InterimWorkspace::InterimWorkspace(std::filesystem::path directory) : directory_(std::move(directory)) {
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (error) {
        throw WorkspaceError("The data folder " + directory_.string() + " cannot be created: " + error.message() + ".");
    }
    const std::filesystem::path file = directory_ / "index.sqlite";
    try {
        // Opened only to see whether it throws; the store is gone again at the end of this block.
        IndexStore index(file.string());
    } catch (const std::exception& failure) {
        throw WorkspaceError("The index " + file.string() + " cannot be opened: " + failure.what());
    }
    // An unreadable roots file gives no roots.
    std::ifstream in(directory_ / "roots.json");
    // With exceptions off, a missing or broken file parses to a discarded value, which is not an
    // array.
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_array()) {
        for (const nlohmann::json& root : json) {
            if (root.is_object() && root.contains("path") && root["path"].is_string()) {
                roots_.emplace_back(root["path"].get<std::string>());
            }
        }
    }
}

void InterimWorkspace::addRoot(const std::filesystem::path& folder) {
    std::filesystem::path normal = std::filesystem::absolute(folder).lexically_normal();
    // "/data/notes/" ends in an empty name; dropping it gives "/data/notes", so the erase below
    // finds an earlier entry for the same folder.
    if (!normal.has_filename()) {
        normal = normal.parent_path();
    }
    std::erase(roots_, normal);
    roots_.insert(roots_.begin(), normal);
    saveRoots();
    Q_EMIT rootsChanged();
}

void InterimWorkspace::saveRoots() const {
    nlohmann::json json = nlohmann::json::array();
    for (const std::filesystem::path& root : roots_) {
        json.push_back({{"path", root.string()}});
    }
    std::ofstream(directory_ / "roots.json") << json.dump(2) << '\n';
}

} // namespace quivane
