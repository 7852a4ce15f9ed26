#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QStringList>
#include <QWidget>

#include "OrgApp/Settings/ChoiceSetting.h"

class QTabWidget;

namespace quivane {

class AppCommands;
class ConfigSync;
class SettingsBinder;
class SettingsStore;
class WorkspaceModel;

// The two font-family lists the Appearance tab offers: of the families
// given, those whose regular 13-pixel font is that family, fixed-pitch ones
// in the first list, the rest in the second, in the order given.
struct FontLists {
    std::vector<QString> monospaced;
    std::vector<QString> proportional;

    static FontLists build(const QStringList& families);
    // The system's families less the private ones, built once per process.
    static const FontLists& system();
};

// A source of calendars or reminder lists: whether it can be read, what it
// offers, and the folder named when it can't.
struct ChoiceSource {
    std::function<bool()> requestAccess;
    std::function<std::vector<ChoiceSetting::Choice>()> choices;
    std::filesystem::path folder;
};

// The settings window: five tabs over the settings store, every control
// writing its key at once, config.toml following through the configuration
// synchronisation. Opens on the tab last chosen and stores each change of tab.
class SettingsWindow : public QWidget {
    Q_OBJECT
  public:
    struct Context {
        SettingsStore* store = nullptr;
        AppCommands* commands = nullptr;
        WorkspaceModel* workspace = nullptr; // none when the workspace failed to open
        ConfigSync* sync = nullptr;
        std::function<void(const std::u16string& scene)> openWindow;
        // The desktop's opener and file manager.
        std::function<void(const std::filesystem::path&)> openFile;
        std::function<void(const std::filesystem::path&)> revealFile;
        // Shows the import sheet over the window.
        std::function<void(QWidget* over)> importEmacs;
        std::optional<FontLists> fonts;            // none: the system's
        std::optional<ChoiceSource> calendars;     // none: the calendar store's
        std::optional<ChoiceSource> reminderLists; // none: the calendar store's collections
        QString iconPictures = QStringLiteral(":/IconPreviews");
    };

    static constexpr int fixedWidth = 600;
    // Each tab's least height, in the order of SettingsKeys::tabs(); the
    // window is as tall as the tallest.
    static const std::vector<int>& tabHeights();

    explicit SettingsWindow(Context context, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    QTabWidget* tabs() const { return tabs_; }
    // Starts the synchronisation, opens the main window and config.toml in it.
    void editConfig();
    // The default theme's reference file in the main window.
    void showDefaultTheme();

  protected:
    // Escape closes the window, as it closes a dialog.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* general();
    QWidget* editing();
    QWidget* appearance();
    QWidget* agenda();
    QWidget* capture();
    QWidget* choices(const std::string& key, std::function<std::vector<ChoiceSetting::Choice>()> list,
                     const QString& empty);
    QWidget* sourceSection(const std::string& toggleKey, const std::string& choiceKey,
                           const ChoiceSource& source, const QString& toggleText, const QString& noneText,
                           const char* unreadable, const QString& footer);
    void fit();

    Context context_;
    SettingsBinder* binder_;
    QTabWidget* tabs_;
};

} // namespace quivane
