#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace quivane {

class SettingsBinder;
class SettingsStore;
class WorkspaceModel;

// The sheet that greets a user without a workspace folder: the key preset,
// and a first folder, chosen or made as ~/org with a notes.org in it.
class WelcomeSheet : public QDialog {
    Q_OBJECT
  public:
    struct Options {
        SettingsStore* store = nullptr;
        WorkspaceModel* workspace = nullptr;
        // Asks the main window for its add-folder panel.
        std::function<void()> chooseFolder;
        // Makes a path the main window's selected file.
        std::function<void(const std::u16string& path)> open;
        // The folder "org" is made in: the home folder.
        std::filesystem::path base;
    };

    explicit WelcomeSheet(Options options, QWidget* parent = nullptr);

    // Makes the folder and its notes.org (an existing one kept), adds the
    // folder, opens the file and closes; a failure shows in red and the
    // sheet stays.
    void start(const std::filesystem::path& folder);
    // Writes "* Inbox" into folder/notes.org unless something is there;
    // never replaces a file, even one that appears meanwhile. Throws FileError.
    static void makeNotes(const std::filesystem::path& file);

    static QString description(const std::u16string& preset);
    QLabel* error() const { return error_; }

  private:
    Options options_;
    SettingsBinder* binder_;
    QLabel* description_;
    QLabel* error_;
};

} // namespace quivane
