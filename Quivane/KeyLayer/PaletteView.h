#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "Quivane/KeyLayer/PaletteModel.h"

class QLineEdit;
class QListView;

namespace quivane {

class AppCommands;
class PaletteRows;

// The command palette: a window-modal sheet of 520 by 360 with the query
// field over the list of matching commands and their key labels. Return runs
// the first match, a click the clicked one, Escape or Control-G closes; it only reports the chosen id,
// at most once, and never runs anything itself.
class PaletteView : public QDialog {
    Q_OBJECT
  public:
    using Run = std::function<void(const std::u16string& id)>;

    // `model` is the palette over the program's command table unless given.
    PaletteView(const AppCommands& commands, Run run, QWidget* parent = nullptr);
    PaletteView(const AppCommands& commands, Run run, PaletteModel model, QWidget* parent = nullptr);
    ~PaletteView() override;

    QLineEdit* field() const { return field_; }
    QListView* list() const { return list_; }
    // The ids listed now, in order.
    std::vector<std::u16string> shownIDs() const;

    // Shows the palette over `window` while the hub's palette flag is set,
    // a new one each time; `run` gets the chosen id after the flag is
    // cleared (which closes the sheet).
    static void follow(AppCommands& commands, QWidget* window, Run run);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void requery();
    void choose(const std::u16string& id);

    const AppCommands& commands_;
    Run run_;
    PaletteModel model_;
    QLineEdit* field_;
    QListView* list_;
    PaletteRows* rows_;
    bool chosen_ = false;
};

} // namespace quivane
