#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "OrgApp/Session/DocumentSession.h"

class QComboBox;
class QMainWindow;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace quivane {

class AppCommands;
class DiffWidget;
class MainController;

// A sheet over the main window about one file's other versions. It is bound
// to the file focused when it opened: if another file has been focused
// since, a button reports "The file changed; reopen the sheet." and changes
// nothing, so no version of one file ever lands in another.
class VersionSheet : public QDialog {
    Q_OBJECT
  public:
    using Report = std::function<void(const std::u16string&)>;
    VersionSheet(DocumentSession& session, Report report, QWidget* parent);
    const std::optional<std::u16string>& boundPath() const { return path_; }

  protected:
    // True when the bound file is still focused; otherwise reports, closes
    // and gives false.
    bool stillFocused();
    DocumentSession& session_;
    Report report_;
    std::optional<std::u16string> path_;
};

// The focused file changed on disk against unsaved changes: the note, the
// diff of the disk text against the buffer, and the four ways out.
class ConflictSheet : public VersionSheet {
    Q_OBJECT
  public:
    ConflictSheet(DocumentSession& session, Report report, QWidget* parent);
    static QString note(const std::optional<std::u16string>& conflict);
    // Reads the note and the diff afresh from the session; closes once the
    // conflict cleared by itself (the disk took the text we last read back).
    void rebuild();

  private:
    void act(const std::function<void()>& call);
    bool acting_ = false; // one of the buttons' ways out is running
    QLabel* note_ = nullptr;
    DiffWidget* diff_ = nullptr;
};

// The copies a synchronisation tool left beside the focused file, resolved
// one by one; closes once none is left.
class SyncConflictSheet : public VersionSheet {
    Q_OBJECT
  public:
    SyncConflictSheet(DocumentSession& session, Report report, QWidget* parent);
    void reload();
    const std::vector<std::filesystem::path>& copies() const { return copies_; }

  private:
    void resolve(const std::filesystem::path& copy, DocumentSession::CopyResolution resolution);
    void rebuild();
    std::vector<std::filesystem::path> copies_;
    std::optional<std::filesystem::path> selected_;
    QStackedWidget* body_ = nullptr;
    QComboBox* picker_ = nullptr;
    DiffWidget* diff_ = nullptr;
    std::vector<QPushButton*> actions_;
};

// The versions the recovery store kept of the focused file, newest first,
// with a diff against the buffer, a way to find the file and a restore.
class RecoverySheet : public VersionSheet {
    Q_OBJECT
  public:
    RecoverySheet(DocumentSession& session, Report report, QWidget* parent);
    static std::u16string describe(const std::u16string& label);
    // ICU's medium date and time in the user's locale and zone.
    static std::u16string formatDate(std::chrono::system_clock::time_point date);
    const std::vector<DocumentSession::RecoveryVersion>& versions() const { return versions_; }

  private:
    void rebuild();
    void reveal(const std::filesystem::path& file);
    std::vector<DocumentSession::RecoveryVersion> versions_;
    std::optional<std::filesystem::path> selected_;
    QListWidget* list_ = nullptr;
    DiffWidget* diff_ = nullptr;
    QWidget* empty_ = nullptr;
    QPushButton* show_ = nullptr;
    QPushButton* restore_ = nullptr;
};

// Opens a sheet over the window unless one of its kind is open already;
// gives the sheet shown. While a window floating above this one has the
// keys (the capture window) the sheet waits for this window to be
// activated: it would lie under the other window yet take what is typed.
ConflictSheet* openConflictSheet(QWidget* window, DocumentSession& session, VersionSheet::Report report);
SyncConflictSheet* openSyncConflictSheet(QWidget* window, DocumentSession& session,
                                         VersionSheet::Report report);
RecoverySheet* openRecoverySheet(QWidget* window, DocumentSession& session, VersionSheet::Report report);

// The window's side: the focused buffer getting a conflict asks for the
// Conflict sheet, which the window's sheet host then shows.
void connectSheets(QMainWindow& window, MainController& controller, AppCommands& commands);

} // namespace quivane
