#pragma once

// The program's models and main window on private data and configuration
// folders and a small workspace, driven the way a person drives it: keys go
// to the window's platform window (so Qt's shortcut overrides and focus chain
// run), clicks go to the widget under a point.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <unistd.h>

#include "OrgApp/Settings/WhatsNew.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"
#include "Quivane/Shared/EditorAdapter.h"
#include "Quivane/MainWindow.h"
#include "Quivane/App/QuivaneApp.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane::window_testing {

namespace fs = std::filesystem;

// Runs the event loop until `done` holds or five seconds have passed.
inline bool until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

inline QStringList rows(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        out << list->item(i)->text().section(QLatin1Char('\n'), 0, 0);
    }
    return out;
}

// The first lines of a model-based list's rows, read from its model.
inline QStringList rows(const QListView* view) {
    QStringList out;
    const QAbstractItemModel* model = view->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        out << model->index(i, 0).data().toString().section(QLatin1Char('\n'), 0, 0);
    }
    return out;
}

// Each character as a key press to a sheet's own window.
inline void typeInto(QWindow* window, const char* text) {
    for (const char* c = text; *c; ++c) {
        QTest::keyClick(window, *c, *c >= 'A' && *c <= 'Z' ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::processEvents();
    }
}

// With QUIVANE_TEST_SHOTS naming a folder, a picture of the window for a person to look at.
inline void shoot(QWidget& window, const char* name) {
    if (const char* folder = std::getenv("QUIVANE_TEST_SHOTS")) {
        QApplication::processEvents();
        window.grab().save(QString::fromStdString((fs::path(folder) / (std::string(name) + ".png")).string()));
    }
}

struct Program {
    fs::path root = fs::temp_directory_path() / ("quivane-main-window-" + std::to_string(::getpid()));
    std::unique_ptr<QuivaneApp> app;
    MainWindow* window = nullptr;
    // Another window that takes the keys instead of the main one, while set.
    QPointer<QWidget> keysTo;

    // `config` is the text of config.toml (a preset is chosen there).
    explicit Program(const std::string& config = {}) {
        testing::app();
        // What the last test's program left: a file it was still renaming
        // can vanish under the walk, so an error here only means try again.
        std::error_code gone;
        for (int tries = 0; tries < 20 && (fs::remove_all(root, gone), gone); ++tries) {
        }
        fs::create_directories(root / "data");
        fs::create_directories(root / "config");
        ::setenv("QUIVANE_DATA_DIR", (root / "data").c_str(), 1);
        ::setenv("QUIVANE_CONFIG_DIR", (root / "config").c_str(), 1);
        if (!config.empty()) {
            std::ofstream(root / "config/config.toml", std::ios::binary) << config;
        }
        write("notes/garden.org", "#+TODO: TODO(t) NEXT(n) | DONE(d)\n* TODO Sow the beans\nThe north beds first.\n"
                                  "** Compost\nTurn it weekly.\n* Tools\nSee file:shed.org for the shed.\n");
        write("notes/shed.org", "* Shed\nWhere the garden tools live.\n");
        write("notes/readme.md", "# Readme\n");
        app = std::make_unique<QuivaneApp>();
        // Neither the first-launch welcome nor the release notes stand over
        // the window tests; the tests of those sheets undo this.
        app->settings().set("welcomeShown", true);
        app->settings().set(WhatsNew::seenVersionKey, WhatsNew::appVersion());
    }
    ~Program() {
        if (window) {
            window->closeWithoutAsking();
        }
        app.reset();
        ::unsetenv("QUIVANE_DATA_DIR");
        ::unsetenv("QUIVANE_CONFIG_DIR");
        std::error_code error;
        fs::remove_all(root, error);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    std::u16string write(const std::string& name, const std::string& text) {
        const fs::path file = root / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file.u16string();
    }
    std::u16string path(const std::string& name) const { return (root / name).u16string(); }

    void show() {
        window = app->showMainWindow();
        window->resize(1400, 800);
        until([this] { return app->isReady(); });
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window);
        QApplication::processEvents();
    }
    // Shows the window on the workspace with `name` open and its editor focused.
    void open(const std::string& name) {
        if (!window) {
            show();
            app->open({(root / "notes").string()});
            until([this] { return app->workspace()->files().size() >= 3; });
        }
        window->selectFile(path(name));
        until([this, name] { return textView() && app->session().path() == path(name) && textView()->hasFocus(); });
        QApplication::processEvents();
    }

    // The focused pane's editor and its text view.
    OrgEditor* editor() const {
        auto* adapter = dynamic_cast<EditorAdapter*>(app->commands().editor().get());
        return adapter ? &adapter->editor() : nullptr;
    }
    OrgTextView* textView() const {
        auto* focus = qobject_cast<OrgTextView*>(QApplication::focusWidget());
        if (focus) {
            return focus;
        }
        OrgEditor* e = editor();
        return e ? e->textView() : nullptr;
    }
    std::u16string text() const { return editor() ? editor()->text() : std::u16string(); }
    std::int64_t caret() const { return textView() ? textView()->caret() : -1; }

    QWindow* keyWindow() const {
        return (keysTo ? keysTo.data() : static_cast<QWidget*>(window))->windowHandle();
    }
    // Keys as the platform delivers them: to the window, then the focused widget.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(keyWindow(), k, mods);
        QApplication::processEvents();
    }
    // An Emacs-style sequence: "C-c C-t", "M-RET", "TAB", "S-TAB", "x", "C-x 2".
    void keys(const std::string& sequence) {
        std::istringstream words(sequence);
        std::string word;
        while (words >> word) {
            Qt::KeyboardModifiers mods;
            while (word.size() > 2 && word[1] == '-') {
                const char m = word[0];
                mods |= m == 'C' ? Qt::ControlModifier : m == 'M' ? Qt::AltModifier : m == 'S' ? Qt::ShiftModifier
                                                                                         : Qt::MetaModifier;
                word = word.substr(2);
            }
            static const std::pair<const char*, Qt::Key> named[] = {
                {"TAB", Qt::Key_Tab},   {"RET", Qt::Key_Return},   {"DEL", Qt::Key_Backspace},
                {"ESC", Qt::Key_Escape}, {"SPC", Qt::Key_Space},   {"<left>", Qt::Key_Left},
                {"<right>", Qt::Key_Right}, {"<up>", Qt::Key_Up}, {"<down>", Qt::Key_Down},
                {"<home>", Qt::Key_Home}, {"<end>", Qt::Key_End}, {"<prior>", Qt::Key_PageUp},
                {"<next>", Qt::Key_PageDown}};
            bool found = false;
            for (const auto& [name, k] : named) {
                if (word == name) {
                    // Shift+Tab arrives as Backtab, as a keyboard sends it.
                    key(k == Qt::Key_Tab && mods.testFlag(Qt::ShiftModifier) ? Qt::Key_Backtab : k, mods);
                    found = true;
                }
            }
            if (!found) {
                type(word, mods);
            }
        }
    }
    // Each character as its own key press, with the text a keyboard gives it.
    void type(const std::string& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        for (const char c : text) {
            Qt::KeyboardModifiers m = mods;
            if (c >= 'A' && c <= 'Z') {
                m |= Qt::ShiftModifier;
            }
            QTest::keyClick(keyWindow(), c, m);
            QApplication::processEvents();
        }
    }
    // A click at an offset of the focused text view.
    void clickAt(std::int64_t offset, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        OrgTextView* view = textView();
        const QPoint point = view->caretRect(offset).center().toPoint() + QPoint(1, 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, point);
        QApplication::processEvents();
    }
};

} // namespace quivane::window_testing
