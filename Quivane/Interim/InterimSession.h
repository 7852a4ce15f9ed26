#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QTimer>

#include "OrgApp/Shell/ShellSession.h"
#include "OrgDocument/Saving.h"

namespace quivane {

// A small document session for the first window: files open into buffers
// shown in panes, changes are saved one second after the last one, buffers
// close with their panes re-pointed. It stands in for the full document
// session (outline, conflicts, buffer names) until that is part of the build.
class InterimSession : public ShellSession {
    Q_OBJECT
public:
    explicit InterimSession(std::shared_ptr<Saver> saver);

    std::vector<Pane> panes() const override { return panes_; }
    Pane focused() const override { return focused_; }
    void setFocused(const Pane& pane) override;
    Pane makePane() override;
    void closePane(const Pane& pane) override;
    void open(const std::u16string& path) override { open(path, focused_); }
    void open(const std::u16string& path, const Pane& pane) override;
    void kill(const std::u16string& path) override;
    void reveal(std::int64_t offset) override;
    std::vector<std::u16string> openPaths() const override;
    std::optional<std::u16string> path() const override { return focused_->path(); }
    std::optional<std::int64_t> caret(const std::u16string& path) const override;
    bool isDirty() const override;
    std::set<std::u16string> dirtyPaths() const override { return dirty_; }
    bool savesAutomatically() const override { return true; }
    bool save() override;
    bool save(const std::u16string& path) override;
    std::optional<DocumentState> document(const std::u16string& path) const override;
    void attach(const std::u16string& path, std::shared_ptr<DocumentBuffer> buffer) override;
    void bufferChanged(const std::u16string& path) override;
    std::optional<std::u16string> takeLastError() override;

private:
    struct Entry {
        std::u16string path;
        std::shared_ptr<DocumentBuffer> buffer;
        std::unique_ptr<QTimer> autosave;
    };
    Entry* entry(const std::u16string& path);
    const Entry* entry(const std::u16string& path) const;
    void show(const std::u16string& path, const Pane& pane);
    void refresh();
    void fail(std::u16string sentence);

    std::shared_ptr<Saver> saver_;
    std::vector<Pane> panes_;
    Pane focused_;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<std::u16string> history_;
    std::set<std::u16string> dirty_;
    std::vector<std::u16string> openPaths_;
    std::optional<std::u16string> lastError_;
    std::int64_t requestID_ = 0;
};

} // namespace quivane
