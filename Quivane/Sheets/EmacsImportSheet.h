#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDialog>

#include "OrgApp/Import/EmacsImport.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace quivane {

class EmacsImportModel;
class SettingsStore;
class WorkspaceModel;

// The sheet that reads an Emacs or Doom configuration, lists what can be
// carried over for the user to pick, imports the picked items and shows
// what was done. 640 by 560, window-modal over whoever opened it.
class EmacsImportSheet : public QDialog {
    Q_OBJECT
  public:
    struct Options {
        SettingsStore* store = nullptr;
        WorkspaceModel* workspace = nullptr; // none: folders are not added
        std::filesystem::path directory;     // the configuration folder
        // Where a configuration is looked for, in order.
        std::function<std::vector<std::filesystem::path>()> locations;
        // Reads the configuration at a file or folder.
        std::function<EmacsImport(const std::filesystem::path&)> read;
    };

    explicit EmacsImportSheet(Options options, QWidget* parent = nullptr);
    ~EmacsImportSheet() override;

    // Reads the configuration there and lists it, every item selected.
    void read(const std::filesystem::path& location);
    // Imports the selected items on the next turn of the event loop.
    void runImport();
    // "N variables not about org left alone", and the Doom defaults left out.
    static std::u16string footnote(const EmacsImport& result);
    // "Reading PATH", with Doom's defaults named.
    QString caption() const;

    const std::optional<EmacsImport>& result() const { return result_; }
    const std::set<std::int64_t>& selected() const { return *selected_; }
    const std::optional<std::u16string>& summary() const { return summary_; }

  private:
    void choose();
    void refresh();

    Options options_;
    std::optional<std::filesystem::path> location_;
    std::optional<EmacsImport> result_;
    std::shared_ptr<std::set<std::int64_t>> selected_ = std::make_shared<std::set<std::int64_t>>();
    std::optional<std::u16string> summary_;
    bool importing_ = false;
    QLabel* caption_;
    QStackedWidget* body_;
    QLabel* summaryLabel_;
    QListView* list_;
    QWidget* placeholder_;
    QLabel* footnote_;
    QPushButton* cancel_;
    QPushButton* import_;
    QPushButton* done_;
    EmacsImportModel* model_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quivane
