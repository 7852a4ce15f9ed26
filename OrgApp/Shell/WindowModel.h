#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <QObject>
#include <QUuid>

#include "OrgApp/Session/EditorPane.h"
#include "OrgApp/Session/PaneLayout.h"
#include "OrgApp/Shell/ShellSession.h"

namespace quivane {

class AppCommands;

// One window's panes: which of the session's panes it shows, in what split
// layout, and which of them has the focus here. The session owns the panes
// and their buffers; a window model only arranges some of them.
class WindowModel : public QObject {
    Q_OBJECT
public:
    using Pane = std::shared_ptr<EditorPane>;

    WindowModel(ShellSession& session, const Pane& pane);

    const QUuid& id() const { return id_; }
    ShellSession& session() const { return session_; }
    const PaneLayout& layout() const { return layout_; }
    // Notifies only when the new tree differs.
    void setLayout(PaneLayout layout);
    const std::unordered_map<PaneID, Pane, PaneIDHash>& panes() const { return panes_; }
    const PaneID& focused() const { return focused_; }
    void setFocused(const PaneID& id);

    Pane pane(const PaneID& id) const;
    // The focused pane, else the first of the layout, else any, else the session's.
    Pane focusedPane() const;
    void focus(const PaneID& id);
    void focusNext();
    // Makes the focused pane's editor the hub's current one and gives its view the keyboard.
    void activate(AppCommands& commands);
    // Splits the focused pane; the new pane shows the same file and the focus stays.
    Pane split(PaneLayout::Axis axis);
    // Closes a pane unless it is the window's only one.
    void close(const PaneID& id);
    // Closes one tab of a pane: false when the user cancelled at the
    // unsaved-changes question.
    bool closeTab(const std::optional<std::u16string>& path, const Pane& pane, AppCommands& commands);
    // Hands every pane back to the session; the window is going.
    void closeAll();

Q_SIGNALS:
    void layoutChanged();
    void panesChanged();
    void focusedChanged();

private:
    void closePane(const Pane& pane, AppCommands& commands);

    const QUuid id_;
    ShellSession& session_;
    PaneLayout layout_;
    std::unordered_map<PaneID, Pane, PaneIDHash> panes_;
    PaneID focused_;
};

} // namespace quivane
