#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QWidget>

#include "OrgApp/Shell/ShellClock.h"
#include "OrgApp/Shell/ShellEditor.h"
#include "OrgApp/Shell/ShellSession.h"
#include "OrgApp/Shell/UnsavedChanges.h"

namespace quivane::testing {

// One application object for the whole test program (widgets need it),
// taken down when the tests end so that the libraries under it clean up.
inline QApplication& app() {
    static int argc = 1;
    static char name[] = "shell-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        struct Ending : ::testing::Environment {
            void TearDown() override { delete QApplication::instance(); }
        };
        ::testing::AddGlobalTestEnvironment(new Ending);
        return new QApplication(argc, argv);
    }();
    return *instance;
}

// Virtual time: work runs when the test advances past its due time.
class ManualClock : public ShellClock {
public:
    void after(std::int64_t milliseconds, std::function<void()> work) override {
        due_.push_back({now + milliseconds, std::move(work)});
    }
    void advance(std::int64_t milliseconds) {
        const std::int64_t until = now + milliseconds;
        for (;;) {
            auto next = std::min_element(due_.begin(), due_.end(),
                                         [](const auto& a, const auto& b) { return a.first < b.first; });
            if (next == due_.end() || next->first > until) {
                break;
            }
            now = next->first;
            auto work = std::move(next->second);
            due_.erase(next);
            work();
        }
        now = until;
    }
    std::int64_t now = 0;

private:
    std::deque<std::pair<std::int64_t, std::function<void()>>> due_;
};

// The session's pane and buffer rules as far as the shell relies on them.
class FakeSession : public ShellSession {
public:
    FakeSession() { panes_.push_back(std::make_shared<EditorPane>()), focused_ = panes_.front(); }

    std::vector<Pane> panes() const override { return panes_; }
    Pane focused() const override { return focused_; }
    void setFocused(const Pane& pane) override {
        if (focused_ != pane) {
            focused_ = pane;
            Q_EMIT focusedChanged();
        }
    }
    Pane makePane() override {
        panes_.push_back(std::make_shared<EditorPane>());
        Q_EMIT panesChanged();
        return panes_.back();
    }
    void closePane(const Pane& pane) override {
        if (panes_.size() < 2) {
            return;
        }
        const auto found = std::find(panes_.begin(), panes_.end(), pane);
        if (found == panes_.end()) {
            return;
        }
        panes_.erase(found);
        if (focused_ == pane) {
            focused_ = panes_.front();
        }
        Q_EMIT panesChanged();
    }
    void open(const std::u16string& path) override { open(path, focused_); }
    void open(const std::u16string& path, const Pane& pane) override {
        opened.push_back(path);
        if (std::find(open_.begin(), open_.end(), path) == open_.end()) {
            open_.push_back(path);
        }
        pane->setPath(path);
        std::vector<std::u16string> shown = pane->shown();
        if (std::find(shown.begin(), shown.end(), path) == shown.end()) {
            shown.push_back(path);
        }
        pane->setShown(shown);
    }
    void kill(const std::u16string& path) override {
        killed.push_back(path);
        std::erase(open_, path);
        dirty.erase(path);
        for (const Pane& pane : panes_) {
            std::vector<std::u16string> shown = pane->shown();
            std::erase(shown, path);
            pane->setShown(shown);
            if (pane->path() == path) {
                pane->setPath(open_.empty() ? std::nullopt : std::optional(open_.front()));
            }
        }
    }
    void reveal(std::int64_t offset) override { revealed.push_back(offset); }
    std::vector<std::u16string> openPaths() const override { return open_; }
    std::optional<std::u16string> path() const override { return focused_->path(); }
    std::optional<std::int64_t> caret(const std::u16string& path) const override {
        const auto found = carets.find(path);
        return found == carets.end() ? std::nullopt : std::optional(found->second);
    }
    bool isDirty() const override { return path() && dirty.contains(*path()); }
    std::set<std::u16string> dirtyPaths() const override { return dirty; }
    bool savesAutomatically() const override { return automatic; }
    bool save() override { return path() ? save(*path()) : true; }
    bool save(const std::u16string& path) override {
        saved.push_back(path);
        if (failing.contains(path)) {
            return false;
        }
        dirty.erase(path);
        return true;
    }

    bool unsavedTextKept(const std::u16string& path) const override { return kept.contains(path); }
    std::optional<DocumentState> document(const std::u16string&) const override { return std::nullopt; }
    void attach(const std::u16string&, std::shared_ptr<DocumentBuffer>) override {}
    void bufferChanged(const std::u16string&) override {}
    std::optional<std::u16string> takeLastError() override { return std::nullopt; }

    std::map<std::u16string, std::int64_t> carets;
    std::set<std::u16string> dirty;
    std::set<std::u16string> failing;
    std::set<std::u16string> kept; // failed saves whose text is in the recovery store
    bool automatic = false;
    std::vector<std::u16string> opened;
    std::vector<std::u16string> saved;
    std::vector<std::u16string> killed;
    std::vector<std::int64_t> revealed;

private:
    std::vector<Pane> panes_;
    Pane focused_;
    std::vector<std::u16string> open_;
};

// Answers each question with the next scripted button and records what it was asked.
class ScriptedAlerts : public Alerts {
public:
    int choose(const QString& message, const QString& informative, const QStringList& buttons) override {
        asked.push_back({message, informative, buttons});
        const int answer = answers.empty() ? 0 : answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        return answer;
    }
    struct Question {
        QString message;
        QString informative;
        QStringList buttons;
    };
    std::deque<int> answers;
    std::vector<Question> asked;
};

// An editor whose text views are plain widgets.
class FakeEditor : public ShellEditor {
public:
    FakeEditor() { views_.push_back(new QWidget); }
    ~FakeEditor() override {
        for (QWidget* view : views_) {
            delete view;
        }
    }
    std::vector<QWidget*> textViews() const override { return views_; }
    QWidget* textView() const override { return views_.front(); }
    QWidget* addView(QRect frame) override {
        views_.push_back(new QWidget);
        views_.back()->setGeometry(frame);
        return views_.back();
    }
    void removeView(QWidget* view) override {
        const auto found = std::find(views_.begin() + 1, views_.end(), view);
        if (found != views_.end()) {
            views_.erase(found);
            delete view;
        }
    }
    QWidget* makeScrollView(QWidget* textView) override {
        auto* scroll = new QScrollArea;
        scroll->setWidget(textView);
        return scroll;
    }
    void run(const std::u16string& id) override { ran.push_back(id); }
    void reveal(std::int64_t offset) override { revealed.push_back(offset); }
    void applySettings(const EditorSettings&, const std::u16string&) override {}

    std::vector<std::u16string> ran;
    std::vector<std::int64_t> revealed;

private:
    std::vector<QWidget*> views_;
};

} // namespace quivane::testing
