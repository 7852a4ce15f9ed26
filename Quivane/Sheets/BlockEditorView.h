#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>

#include "OrgCore/Commands/Editing/BlockEditing.h"
#include "OrgCore/Keymap/Keymap.h"

class QPushButton;

namespace quivane {

class OrgEditor;

// A block of the document edited aside, over the main window: its text in
// an editor of its own that knows the preset's moving and editing keys (the
// "edit." bindings without a mode) and two of its own, "C-c '" to save and
// "C-c C-k" to leave, with Ctrl+Return saving and Escape leaving as well. `finish` gets the edited text on save,
// nothing on leave, once.
class BlockEditorView : public QDialog {
    Q_OBJECT
  public:
    using Finish = std::function<void(const std::optional<std::u16string>& text)>;
    BlockEditorView(const BlockEdit& edit, Finish finish, QWidget* parent = nullptr, const Keymap& preset = {});
    ~BlockEditorView() override;

    OrgEditor& editor() const { return *editor_; }
    // The text shown below the editor, with the program's own shortcuts.
    static const char16_t* hint() { return u"C-c ' or Ctrl+Return saves, Escape or C-c C-k leaves"; }

    void save();
    void reject() override;

  private:
    void end(const std::optional<std::u16string>& text);

    std::unique_ptr<OrgEditor> editor_;
    Finish finish_;
    bool ended_ = false;
};

} // namespace quivane
