#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "OrgApp/Session/EditorPane.h"
#include "OrgApp/Shell/ShellEditor.h"

namespace quivane {

class WindowModel;

// The cache of editors and their views: one editor per open path, shared by
// every pane and window that shows the file, and per pane the scroll view and
// text view through which it showed each path, so that switching files keeps
// each file's scroll position and selection. Hosts only borrow the scroll
// views: they take them back out of their containers before they go. It also
// carries the registry of open window models.
class EditorStore {
public:
    struct Views {
        std::shared_ptr<ShellEditor> editor;
        QWidget* scroll = nullptr;
        QWidget* text = nullptr;
    };
    using MakeEditor = std::function<std::shared_ptr<ShellEditor>()>;

    EditorStore() = default;
    EditorStore(const EditorStore&) = delete;
    EditorStore& operator=(const EditorStore&) = delete;
    ~EditorStore();

    QWidget* textView(const PaneID& pane, const std::u16string& path) const;
    std::shared_ptr<ShellEditor> editor(const std::u16string& path) const;
    std::shared_ptr<EditorPane> pane(const QWidget* textView) const;
    // The paths that have an editor.
    std::vector<std::u16string> paths() const;
    // The path an editor is cached under.
    std::optional<std::u16string> path(const ShellEditor* editor) const;

    // The views of a pane for a path, making the editor with `make` when the
    // path has none (none when `make` gives none). The first pane to ask owns
    // the editor's first text view; later panes get views of their own.
    std::optional<Views> view(const std::shared_ptr<EditorPane>& pane, const std::u16string& path,
                              const MakeEditor& make);
    // Drops the editor of a path and every pane's views of it. The editor
    // itself goes at the next turn of the event loop, so that whatever is
    // running inside it when its buffer closes can finish.
    void releasePath(const std::u16string& path);
    // Drops a pane's views; the editors stay.
    void releasePane(const PaneID& pane);

    // The open windows in registration order; the main window registers at
    // the front, secondary windows at the end.
    std::vector<std::shared_ptr<WindowModel>> windows;
    // The first registered window that holds the pane.
    std::shared_ptr<WindowModel> window(const PaneID& pane) const;

private:
    struct Pair {
        QPointer<QWidget> scroll;
        QPointer<QWidget> text;
    };
    void release(const PaneID& pane, const std::u16string& path, Pair& pair);

    std::map<std::u16string, std::shared_ptr<ShellEditor>> editors_;
    std::unordered_map<PaneID, std::map<std::u16string, Pair>, PaneIDHash> views_;
    std::unordered_map<const QWidget*, std::shared_ptr<EditorPane>> paneOf_;
    std::map<std::u16string, PaneID> primaryOwner_;
    // Editors released and not yet destroyed.
    class Retired;
    std::vector<QPointer<QObject>> retired_;
};

} // namespace quivane
