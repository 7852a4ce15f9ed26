#pragma once

#include <filesystem>
#include <vector>

#include <QObject>

#include "OrgCore/Support/UserError.h"

namespace quivane {

// The workspace for the first window: the data folder, the index file in it
// (opened to make sure it is usable) and the saved root folders. It stands
// in for the workspace model until that is part of the build.
class InterimWorkspace : public QObject {
    Q_OBJECT
public:
    // The data folder: QUIVANE_DATA_DIR, else $XDG_DATA_HOME/quivane, else ~/.local/share/quivane.
    static std::filesystem::path defaultDirectory();

    // Creates the folder and opens "index.sqlite" in it; throws a UserError
    // saying why when either fails.
    explicit InterimWorkspace(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return directory_; }
    const std::vector<std::filesystem::path>& roots() const { return roots_; }
    // Adds a folder (first, so the sidebar shows it) and saves the list.
    void addRoot(const std::filesystem::path& folder);

Q_SIGNALS:
    void rootsChanged();

private:
    void saveRoots() const;

    std::filesystem::path directory_;
    std::vector<std::filesystem::path> roots_;
};

} // namespace quivane
