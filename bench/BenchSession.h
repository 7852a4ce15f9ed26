#pragma once

// A shell session with one empty pane and nothing open, for benchmarks of
// windows that read the session but are not about it. A benchmark that needs
// an open file overrides what it shows.

#include <memory>

#include "OrgApp/Shell/ShellSession.h"

namespace quivane::bench {

class EmptySession : public ShellSession {
  public:
    EmptySession() : pane_(std::make_shared<EditorPane>()) {}
    std::vector<Pane> panes() const override { return {pane_}; }
    Pane focused() const override { return pane_; }
    void setFocused(const Pane&) override {}
    Pane makePane() override { return pane_; }
    void closePane(const Pane&) override {}
    void open(const std::u16string&) override {}
    void open(const std::u16string&, const Pane&) override {}
    void kill(const std::u16string&) override {}
    void reveal(std::int64_t) override {}
    std::vector<std::u16string> openPaths() const override { return {}; }
    std::optional<std::u16string> path() const override { return std::nullopt; }
    std::optional<std::int64_t> caret(const std::u16string&) const override { return std::nullopt; }
    bool isDirty() const override { return false; }
    std::set<std::u16string> dirtyPaths() const override { return {}; }
    bool savesAutomatically() const override { return true; }
    bool save() override { return true; }
    bool save(const std::u16string&) override { return true; }
    std::optional<DocumentState> document(const std::u16string&) const override { return std::nullopt; }
    void attach(const std::u16string&, std::shared_ptr<DocumentBuffer>) override {}
    void bufferChanged(const std::u16string&) override {}
    std::optional<std::u16string> takeLastError() override { return std::nullopt; }

  private:
    Pane pane_;
};

} // namespace quivane::bench
