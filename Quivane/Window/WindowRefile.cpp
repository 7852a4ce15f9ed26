// Refile, refile as a copy, go to a refile target and archive from the
// window: the targets are listed once when the command starts, the answer
// of the echo area picks one by its label, and an answer "parent/child"
// may create the missing child first when the settings allow it.

#include <chrono>
#include <limits>

#include <QLoggingCategory>
#include <QPointer>
#include <QUuid>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/MainController.h"

Q_LOGGING_CATEGORY(refileLog, "quivane.window.refile", QtInfoMsg)

namespace quivane {

namespace {

// The system clock may tick finer than a millisecond; the cast drops the rest.
Instant currentTime() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// Leaves `key` unset, so callers that need one set it before the prompt goes up.
Prompt choosing(const std::u16string& message, std::vector<std::u16string> choices, bool requireMatch) {
    Prompt prompt;
    prompt.message = message;
    prompt.choices = std::move(choices);
    prompt.requireMatch = requireMatch;
    return prompt;
}

} // namespace

// True means the id was handled here, even if the user later dismisses the prompt; false leaves it
// to the caller.
bool MainController::refileHandOff(const std::u16string& id) {
    if (id == u"app.refile" || id == u"app.refile.copy" || id == u"app.refile.goto") {
        const RefileSettings settings = OrgPreferences::refileSettings(settings_);
        std::vector<RefileTarget> targets;
        if (workspace_) {
            // The agenda files are passed as a function, so their paths are gathered only if the
            // listing calls for them. Without a workspace the list stays empty, yet the prompt
            // still appears.
            targets = workspace_->refileTargets(session_.path(), document().document(), settings,
                                                [this] { return agendaFilePaths(); });
        }
        std::vector<std::u16string> labels;
        labels.reserve(targets.size());
        for (const RefileTarget& target : targets) {
            labels.push_back(target.label.str());
        }
        const bool go = id == u"app.refile.goto";
        // A new parent's child can only be typed when the prompt takes free text.
        const bool free = !go && settings.creating != RefileSettings::Creating::no;
        Prompt prompt = choosing(go                    ? u"Goto:"
                                 : id == u"app.refile" ? u"Refile to:"
                                                       : u"Copy to:",
                                 std::move(labels), !free);
        prompt.key = u"refile";
        QPointer<MainController> self(this);
        // The answer comes after this method has returned, so the list moves into shared storage
        // that the callback keeps. The labels were copied out above, before this move empties
        // `targets`.
        auto shared = std::make_shared<const std::vector<RefileTarget>>(std::move(targets));
        if (go) {
            commands_.ask(std::move(prompt), [self, shared](const std::optional<std::u16string>& answer) {
                if (!self || !answer) return;
                for (const RefileTarget& target : *shared) {
                    // Labels are compared exactly and the first match is used, so of two equal
                    // labels only the earlier can be reached.
                    if (std::u16string_view(target.label) == *answer) {
                        // A whole file has no start: its end, where the editor clamps the offset.
                        self->commands_.jump(target.path.str(),
                                             target.start.value_or(std::numeric_limits<std::int64_t>::max()));
                        return;
                    }
                }
            });
        } else {
            const bool keep = id == u"app.refile.copy";
            commands_.ask(std::move(prompt),
                          [self, shared, keep](const std::optional<std::u16string>& answer) {
                              if (!self) return;
                              if (!answer) {
                                  qCDebug(refileLog) << "refile cancelled";
                                  return;
                              }
                              // The answer is matched against the list the prompt was built from,
                              // not a fresh one, so a label the user picked is still found.
                              self->refileAnswered(*answer, *shared, keep);
                          });
        }
    } else if (id == u"app.archive") {
        archiveAtCaret(false);
    } else {
        return false;
    }
    return true;
}

// Existing targets are tried first, a new child second. If "Work/Ideas" is already a label, that
// answer refiles there; if only "Work" is listed, it may become a new child "Ideas" under "Work",
// provided the settings allow it.
void MainController::refileAnswered(const std::u16string& answer, const std::vector<RefileTarget>& targets,
                                    bool keep) {
    for (const RefileTarget& target : targets) {
        if (std::u16string_view(target.label) == answer) {
            // A returned message is shown; an empty result ends the command without a word.
            if (auto message = document().refile(target, std::nullopt, keep, currentTime()))
                commands_.show(*message);
            return;
        }
    }
    // Read when the answer comes, not when the prompt went up.
    const RefileSettings settings = OrgPreferences::refileSettings(settings_);
    // With creating switched off the answer isn't even taken apart, so it ends in the same message
    // as one that names no usable parent.
    const std::optional<RefileSettings::NewNode> node = settings.creating == RefileSettings::Creating::no
                                                            ? std::nullopt
                                                            : RefileSettings::newNode(answer, targets);
    if (!node) {
        commands_.show(u"Invalid target location");
        return;
    }
    // May run at once or after a further prompt, so it holds copies of the parent and child
    // instead of pointing at the local `node`, and checks the controller itself.
    auto create = [self = QPointer<MainController>(this), parent = node->parent, child = node->child, keep] {
        if (!self) return;
        std::variant<RefileTarget, DocumentSession::RefileFailure> made =
            self->document().createRefileChild(parent, child, currentTime());
        // If the child can't be made, the command stops before anything is refiled.
        if (const auto* failure = std::get_if<DocumentSession::RefileFailure>(&made)) {
            self->commands_.show(failure->message);
            return;
        }
        // The target is the one just returned for the new child, as the list from the start of the
        // command doesn't contain it.
        if (auto message =
                self->document().refile(std::get<RefileTarget>(made), std::nullopt, keep, currentTime())) {
            self->commands_.show(*message);
        }
    };
    // Only `yes` creates straight away. Since `no` has already ended above, whatever other setting
    // remains asks first.
    if (settings.creating == RefileSettings::Creating::yes) {
        create();
        return;
    }
    Prompt confirm = choosing(u"Create new node \"" + node->child + u"\"?", {u"yes", u"no"}, true);
    confirm.key = u"confirm";
    commands_.setPrompt(PromptRequest{QUuid::createUuid(), std::move(confirm),
                                      [create](const std::optional<std::u16string>& reply) {
                                          // Any other reply, or a dismissed prompt, ends the
                                          // command silently: no child is made and the entry isn't
                                          // refiled.
                                          if (reply == u"yes") create();
                                      }});
}

// Works in up to two passes. The first call passes false and may get a question back instead of a
// result; a yes then calls this method again with true, which tells the session that the user has
// agreed.
void MainController::archiveAtCaret(bool confirmed) {
    const DocumentSession::Archived archived = document().archive(std::nullopt, currentTime(), confirmed);
    if (archived.question) {
        // The archive file lies outside the workspace and this file's folder.
        Prompt confirm = choosing(*archived.question + u" (yes, no)", {u"yes", u"no"}, true);
        confirm.key = u"confirm";
        commands_.setPrompt(PromptRequest{
            QUuid::createUuid(), std::move(confirm),
            [self = QPointer<MainController>(this)](const std::optional<std::u16string>& reply) {
                // The second pass starts afresh: it calls `archive` on the document as it is when
                // the answer comes, with a new time, and keeps nothing from the first.
                if (self && reply == u"yes") self->archiveAtCaret(true);
            }});
        return;
    }
    // Reached only when there was no question to ask; an empty message means there is nothing to
    // show.
    if (archived.message) commands_.show(*archived.message);
}

} // namespace quivane
