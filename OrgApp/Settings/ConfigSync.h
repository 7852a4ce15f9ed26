#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgDocument/FileStorage.h"
#include "OrgPresentation/Theme/ThemeSpec.h"

namespace quivane {

class FSEventsWatcher;

// Keeps config.toml and the settings store in step both ways while the
// program runs: an edit of the file, from any editor, is applied to the
// store; a change of the store is written back into the file's text line by
// line, keeping the user's comments and layout. It also resolves the theme
// from the theme settings, the chosen theme file and config.toml's own
// colour tables, publishes the configuration problems, and reports every
// changed file of the configuration folder by name so that its readers
// (keymap.toml, views.toml, ...) can read it again.
//
// Write-back never loses the user's text: it does nothing while config.toml
// does not parse; when the file changed since it was last read or written,
// the file is applied first (the store changes made meanwhile are kept and
// written); and it writes only the settings whose store value changed since
// the last apply or write-back, not every value that differs from the file.
// A failed write becomes a problem and is tried again at the next change.
//
// One object for the whole program, owned by its long-lived models and
// passed by reference. Main thread only; the watcher's batches hop there.
class ConfigSync : public QObject {
    Q_OBJECT
  public:
    struct ChangedFile {
        std::u16string name;
        std::int64_t serial = 0;
        bool operator==(const ChangedFile&) const = default;
    };

    // `url` is config.toml; the writes go through `fileSystem`, which follows
    // symbolic links and keeps the replaced file's permissions.
    ConfigSync(std::filesystem::path url, SettingsStore& defaults,
               std::shared_ptr<FileSystem> fileSystem = std::make_shared<CoordinatedFileSystem>(false),
               QObject* parent = nullptr);
    ~ConfigSync() override;

    // Brings the file and the store in step (writing the commented template
    // when there is no file, else applying it and migrating older names and
    // missing tables on disk), keeps default-theme.toml current, begins
    // following the store and, with `watch`, the folder. Only the first call
    // does anything.
    void start(bool watch);
    // Reads config.toml and applies it when its text changed.
    void reload();
    // Writes the store's changed settings into config.toml.
    void writeBack();
    // Recomputes the theme and the problems.
    void readTheme();

    // The theme file named by the store, in the folder of config.toml.
    std::optional<std::filesystem::path> themeFile() const;
    bool isThemeFile(const std::filesystem::path& file) const;

    const std::vector<std::u16string>& problems() const { return problems_; }
    const ThemeSpec& theme() const { return theme_; }
    const std::optional<ChangedFile>& changedFile() const { return changedFile_; }
    const std::filesystem::path& url() const { return url_; }
    bool isStarted() const { return observer_.has_value(); }
    // How often the file's text has been applied to the store.
    std::int64_t applyCount() const { return applies_; }

    // Handles one batch of watched paths, as the watcher hands them on.
    void handle(std::vector<std::string> paths);

  Q_SIGNALS:
    void problemsChanged();
    // A write of the settings store failed (once a write, however many
    // settings it carried); the sentence is also among the problems until a
    // write succeeds.
    void settingsNotWritten(const QString& sentence);
    void themeChanged();
    void changedFileChanged();

  private:
    using Snapshot = std::map<std::string, std::optional<SettingsStore::Value>>;

    Snapshot snapshot() const;
    // The file's text through the bounded reader; nothing when it is
    // missing, not UTF-8 or refused, and then with `refused` the sentence
    // that says why it was refused.
    std::optional<std::u16string> read(const std::filesystem::path& file,
                                       std::optional<std::u16string>* refused = nullptr) const;
    // Replaces a file's content; false (with the problem recorded) when the
    // system refused.
    bool write(const std::filesystem::path& file, const std::u16string& text, std::u16string_view name);
    void setProblems(std::vector<std::u16string> problems);
    void publishProblems(const std::vector<std::u16string>& themeProblems);
    void scheduleWriteBack();
    // Takes in how the store's latest write went.
    void settingsWritten(const std::optional<std::string>& problem);

    std::vector<std::u16string> problems_;
    ThemeSpec theme_ = ThemeSpec::defaults();
    std::optional<ChangedFile> changedFile_;
    std::filesystem::path url_;
    SettingsStore& defaults_;
    std::shared_ptr<FileSystem> fileSystem_;
    std::optional<std::u16string> text_;
    std::vector<std::u16string> configProblems_;
    std::vector<std::u16string> themeProblems_;
    std::map<std::u16string, std::u16string> writeProblems_; // by file name
    bool applying_ = false;
    std::unique_ptr<FSEventsWatcher> watcher_;
    std::optional<std::int64_t> observer_;
    std::optional<std::int64_t> writeObserver_;
    std::int64_t serial_ = 0;
    Snapshot synced_;
    bool unwritten_ = false;
    bool writeBackQueued_ = false;
    std::int64_t applies_ = 0;
    std::string folder_; // the watched folder, links resolved
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quivane
