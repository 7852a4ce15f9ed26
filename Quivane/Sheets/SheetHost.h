#pragma once

#include <functional>
#include <map>
#include <string>

#include <QObject>
#include <QPointer>
#include <QUuid>

#include "OrgApp/Shell/Panel.h"

class QDialog;
class QMainWindow;

namespace quivane {

class AppCommands;
class BlockEditorView;
class MainController;

// Shows the controller's panel and block edit as window-modal sheets over
// the main window, one of each at a time: a panel with a new identity
// replaces the sheet shown, and a sheet that closes clears its value. A
// panel whose sheet the program doesn't have yet says so and closes.
class SheetHost : public QObject {
    Q_OBJECT
  public:
    // Builds the sheet for a panel, parented to the window; the host shows it.
    using Factory = std::function<QDialog*(const Panel& panel, QWidget* window)>;

    SheetHost(QMainWindow& window, MainController& controller, AppCommands& commands);

    // The sheet for one case of `Panel`, built elsewhere in the program.
    template <typename Case> void setFactory(Factory factory) {
        factories_[Panel::Value(Case{}).index()] = std::move(factory);
    }
    QDialog* sheet() const { return sheet_; }
    BlockEditorView* blockEditor() const;

  private:
    void present();
    void presentBlockEdit();
    QDialog* build(const Panel& panel);

    QMainWindow& window_;
    MainController& controller_;
    AppCommands& commands_;
    std::map<std::size_t, Factory> factories_;
    QPointer<QDialog> sheet_;
    QUuid sheetID_;
    QPointer<QDialog> blockEditor_;
    QUuid blockEditID_;
};

} // namespace quivane
