#include "OrgApp/Shell/EditorStore.h"

#include <utility>

#include <QCoreApplication>

#include "OrgApp/Shell/WindowModel.h"

namespace quivane {

// An editor released and not destroyed yet.
class EditorStore::Retired : public QObject {
public:
    explicit Retired(std::shared_ptr<ShellEditor> editor) : editor_(std::move(editor)) {}

private:
    std::shared_ptr<ShellEditor> editor_;
};

EditorStore::~EditorStore() {
    for (const QPointer<QObject>& held : retired_) {
        delete held.data();
    }
    // Scroll views go first, with every text view lifted out of them, so that
    // each editor deletes its own views when it goes.
    for (auto& [pane, paths] : views_) {
        for (auto& [path, pair] : paths) {
            if (pair.text) {
                pair.text->setParent(nullptr);
            }
            delete pair.scroll.data();
        }
    }
}

QWidget* EditorStore::textView(const PaneID& pane, const std::u16string& path) const {
    const auto paths = views_.find(pane);
    if (paths == views_.end()) {
        return nullptr;
    }
    const auto pair = paths->second.find(path);
    return pair == paths->second.end() ? nullptr : pair->second.text.data();
}

std::shared_ptr<ShellEditor> EditorStore::editor(const std::u16string& path) const {
    const auto found = editors_.find(path);
    return found == editors_.end() ? nullptr : found->second;
}

std::shared_ptr<EditorPane> EditorStore::pane(const QWidget* textView) const {
    const auto found = paneOf_.find(textView);
    return found == paneOf_.end() ? nullptr : found->second;
}

std::vector<std::u16string> EditorStore::paths() const {
    std::vector<std::u16string> result;
    for (const auto& [path, editor] : editors_) {
        result.push_back(path);
    }
    return result;
}

std::optional<std::u16string> EditorStore::path(const ShellEditor* editor) const {
    for (const auto& [path, cached] : editors_) {
        if (cached.get() == editor) {
            return path;
        }
    }
    return std::nullopt;
}

std::optional<EditorStore::Views> EditorStore::view(const std::shared_ptr<EditorPane>& pane,
                                                     const std::u16string& path, const MakeEditor& make) {
    std::shared_ptr<ShellEditor> cached = editor(path);
    if (!cached) {
        cached = make();
        if (!cached) {
            return std::nullopt;
        }
        editors_[path] = cached;
    }
    auto& paths = views_[pane->id()];
    if (const auto found = paths.find(path); found != paths.end() && found->second.scroll && found->second.text) {
        return Views{cached, found->second.scroll, found->second.text};
    }
    QWidget* text = nullptr;
    if (!primaryOwner_.contains(path)) {
        primaryOwner_.emplace(path, pane->id());
        const std::vector<QWidget*> views = cached->textViews();
        text = views.empty() ? nullptr : views.front();
    } else {
        text = cached->addView(QRect(0, 0, 600, 800));
    }
    if (!text) {
        return std::nullopt;
    }
    QWidget* scroll = cached->makeScrollView(text);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    paths[path] = Pair{scroll, text};
    paneOf_[text] = pane;
    return Views{cached, scroll, text};
}

void EditorStore::release(const PaneID& pane, const std::u16string& path, Pair& pair) {
    if (pair.scroll) {
        pair.scroll->hide();
        pair.scroll->setParent(nullptr);
    }
    paneOf_.erase(pair.text.data());
    const auto owner = primaryOwner_.find(path);
    if (owner != primaryOwner_.end() && owner->second == pane) {
        // The editor's first text view stays with the editor, out of the
        // scroll view that is about to go.
        primaryOwner_.erase(owner);
        if (pair.text) {
            pair.text->setParent(nullptr);
        }
    } else if (const std::shared_ptr<ShellEditor> cached = editor(path); cached && pair.text) {
        cached->removeView(pair.text);
    }
    // Later, not now: a release may run from a key press inside this very view.
    if (pair.scroll) {
        pair.scroll->deleteLater();
    }
}

void EditorStore::releasePath(const std::u16string& path) {
    for (auto& [pane, paths] : views_) {
        const auto found = paths.find(path);
        if (found == paths.end()) {
            continue;
        }
        release(pane, path, found->second);
        paths.erase(found);
    }
    primaryOwner_.erase(path);
    const auto found = editors_.find(path);
    if (found == editors_.end()) {
        return;
    }
    std::shared_ptr<ShellEditor> editor = std::move(found->second);
    editors_.erase(found);
    // Later, not now: the key, click or command that closed the buffer may
    // be running inside this very editor or one of its views, and goes on
    // with them once the close returns. Qt's deferred deletion waits for
    // the event loop that code runs in, not for one it starts meanwhile.
    if (!QCoreApplication::instance()) {
        return;
    }
    auto* holder = new Retired(std::move(editor));
    std::erase_if(retired_, [](const QPointer<QObject>& held) { return held.isNull(); });
    retired_.emplace_back(holder);
    holder->deleteLater();
}

void EditorStore::releasePane(const PaneID& pane) {
    const auto found = views_.find(pane);
    if (found == views_.end()) {
        return;
    }
    for (auto& [path, pair] : found->second) {
        release(pane, path, pair);
    }
    views_.erase(found);
}

std::shared_ptr<WindowModel> EditorStore::window(const PaneID& pane) const {
    for (const std::shared_ptr<WindowModel>& model : windows) {
        if (model->pane(pane)) {
            return model;
        }
    }
    return nullptr;
}

} // namespace quivane
