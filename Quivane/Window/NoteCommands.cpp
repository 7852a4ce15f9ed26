/*
 * Connects the note runner to one window: an id prefix test picks the commands that go to it, and
 * the runner is built from closures over the window's objects plus a NoteSession adapter over its
 * document session. The closures and the adapter hold those objects through QPointer and test them
 * at each use, so a late call ends in an empty result, a message or nothing. Text changes take two
 * ways: replaceText performs a command on a path through the session, while link insertion edits
 * the focused editor's buffer directly.
 */
#include "Quivane/Window/NoteCommands.h"

#include <chrono>

#include <QPointer>
#include <QUuid>

#include "OrgApp/Notes/NoteFiles.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/Buffer.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/MainController.h"

namespace quivane {
namespace {

// The cast truncates to whole milliseconds: 12.3456 s becomes 12.345 s.
Instant timeNow() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// The focused editor's buffer when it shows `path`.
DocumentBuffer* editorOf(AppCommands* hub, DocumentSession* session, const std::u16string& path) {
    if (!hub || !session) return nullptr;
    // The cast gives null both for no editor and for an editor of another kind; the attachment
    // test then keeps an edit meant for `path` out of a buffer that shows another file.
    auto* buffer = dynamic_cast<DocumentBuffer*>(hub->editor().get());
    return buffer && session->isAttached(buffer, path) ? buffer : nullptr;
}

// The program's document session as the note commands see it.
class WindowNoteSession : public NoteSession {
  public:
    WindowNoteSession(DocumentSession& session, AppCommands& hub) : session_(&session), hub_(&hub) {}

    std::optional<std::u16string> focusedPath() const override {
        return session_ ? session_->path() : std::nullopt;
    }
    std::optional<std::u16string> text(const std::u16string& path) const override {
        return session_ ? session_->text(path) : std::nullopt;
    }
    std::vector<std::u16string> openPaths() const override {
        return session_ ? session_->openPaths() : std::vector<std::u16string>{};
    }
    // The result reads the other way round from most: nullopt means the replacement went through,
    // a string is the message of what failed.
    std::optional<std::u16string> replaceText(const std::u16string& path, const std::u16string& oldText,
                                              const std::u16string& newText, Instant now) override {
        if (!session_) return u"No file is open";
        const CommandStep step =
            session_->perform(ReplaceText(oldText, newText), path, 0, std::nullopt, {}, now);
        if (const std::u16string* failure = step.failureMessage()) return *failure;
        return std::nullopt;
    }
    bool save(const std::u16string& path) override { return session_ && session_->save(path); }
    void kill(const std::u16string& path) override {
        if (session_) session_->kill(path);
    }

  private:
    QPointer<DocumentSession> session_;
    QPointer<AppCommands> hub_;
};

} // namespace

bool NoteCommands::routes(const std::u16string& id) {
    // The graph id matches the second prefix, so it has to be excluded by its full name. The
    // closing dots count: an id starting "app.nodes" is not taken.
    return (id.starts_with(u"app.dailies.") || id.starts_with(u"app.node.")) && id != u"app.node.graph";
}

RoamActions NoteCommands::actions(MainController& controller) {
    QPointer<AppCommands> hub(&controller.commands());
    QPointer<WorkspaceModel> workspace(controller.workspace());
    QPointer<DocumentSession> session(&controller.document());
    // Unlike the three pointers above, this is a plain reference with no null test later, so the
    // settings store must outlive the runner and its closures.
    const SettingsStore& settings = controller.settings();
    // The roots are read anew at each call, so a runner kept for a while sees the folders as they
    // are then.
    const auto roots = [workspace] {
        std::vector<std::u16string> out;
        if (workspace) {
            for (const std::string& root : workspace->rootPaths())
                out.push_back(utf8ToUtf16(root));
        }
        return out;
    };
    const auto nodes = [workspace, session, &settings] {
        if (!workspace || !session) return std::vector<IndexStore::Node>{};
        // A failure while gathering nodes gives the same empty list as a workspace without any, so
        // callers cannot tell the two apart.
        try {
            return workspace->nodes(workspace->overlay(session->openDocuments()),
                                    OrgPreferences::usesDenote(settings));
        } catch (const std::exception&) {
            return std::vector<IndexStore::Node>{};
        }
    };
    const auto show = [hub](const std::u16string& text) {
        if (hub) hub->show(text);
    };
    const auto ask = [hub](Prompt prompt, RoamActions::Answer answer) {
        // A fresh id for each request keeps two prompts with the same text distinct.
        if (hub) hub->setPrompt(PromptRequest{QUuid::createUuid(), std::move(prompt), std::move(answer)});
    };
    const auto open = [hub](const std::u16string& path, std::int64_t offset) {
        if (hub) hub->jump(path, offset);
    };
    const auto insertLink = [hub, session](const std::u16string& target, const std::u16string& description) {
        if (!hub) return;
        const std::optional<std::u16string> path = session ? session->path() : std::nullopt;
        DocumentBuffer* buffer = path ? editorOf(hub, session, *path) : nullptr;
        if (!buffer) {
            hub->show(u"No file is open");
            return;
        }
        const DocumentState state = buffer->document();
        // The text is made from the chunks for this call: held here while read.
        const std::shared_ptr<const std::u16string> shared = state.sharedText();
        const std::u16string& text = *shared;
        std::vector<TextRange> selection = buffer->selection();
        // Only the first range is replaced; without any selection the link goes in at offset 0.
        TextRange range = selection.empty() ? TextRange{0, 0} : selection.front();
        // A selection may run backwards. Ordering comes first because the second clamp takes the
        // start as its lower bound: in a text of 10 units, {12, 7} becomes {7, 12} and then {7,
        // 10}.
        if (range.start > range.end) std::swap(range.start, range.end);
        range.start = std::clamp<std::int64_t>(range.start, 0, static_cast<std::int64_t>(text.size()));
        range.end = std::clamp<std::int64_t>(range.end, range.start, static_cast<std::int64_t>(text.size()));
        const std::u16string selected =
            text.substr(static_cast<size_t>(range.start), static_cast<size_t>(range.length()));
        // Selected text wins over the description offered, since the link replaces it.
        const std::u16string link = Links::makeString(target, selected.empty() ? description : selected);
        // The caret lands just behind the link, in UTF-16 units: a 20-unit link put in at 7 leaves
        // it at 27.
        const std::int64_t caret = range.start + static_cast<std::int64_t>(link.size());
        // The edit carries the revision its offsets were computed from, so both must come from the
        // same `state`.
        buffer->perform(PrecomputedEdit(EditResult{state.revision(),
                                                   {TextEdit{range, link}},
                                                   std::vector<TextRange>{TextRange{caret, caret}},
                                                   {}}),
                        timeNow(), {});
    };
    const auto refresh = [workspace] {
        if (workspace) workspace->refresh();
    };
    return RoamActions(std::make_shared<WindowNoteSession>(controller.document(), controller.commands()),
                       roots, nodes, show, ask, open, insertLink, refresh, settings);
}

} // namespace quivane
