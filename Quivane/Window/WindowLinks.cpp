// The window's links: following one (a regexp search shows its matches as a
// sparse tree, an elisp link runs only after a yes), jumping to an entry, and
// storing and inserting links at the focused editor's caret.

#include <algorithm>
#include <filesystem>

#include <QMetaObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgCore/Commands/Links/EntryIDs.h"
#include "OrgCore/Commands/Links/InsertLink.h"
#include "OrgCore/Commands/Links/LinkStore.h"
#include "OrgCore/Commands/Links/OpenLink.h"
#include "OrgCore/Commands/Outline/SparseTree.h"
#include "OrgCore/Links/Denote.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/Buffer.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/LinkOpener.h"
#include "Quivane/Window/MainController.h"
#include "Quivane/Shared/WindowSettings.h"

namespace quivane {

namespace {

// The system clock may tick finer than a millisecond; the cast drops that remainder.
Instant currentTime() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// Null both when no editor is focused and when the focused one isn't a DocumentBuffer, so callers
// must test it. The pointer is borrowed from the shared editor and doesn't keep it alive: use it
// within the call and don't store it.
DocumentBuffer* focusedBuffer(AppCommands& commands) { return dynamic_cast<DocumentBuffer*>(commands.editor().get()); }

} // namespace

// Takes a snapshot of the document's state, selection, clock, time zone and settings. An edit made
// afterwards isn't in it, so ask again after changing the text. Empty when there is no document.
std::optional<EditContext> MainController::editContext() const {
    const std::optional<DocumentState> state = document().document();
    if (!state) {
        return std::nullopt;
    }
    std::vector<TextRange> selection;
    if (DocumentBuffer* buffer = focusedBuffer(commands_)) {
        selection = buffer->selection();
    }
    // Without a selection the caret stands in as an empty range, so a caret at 12 gives {12, 12},
    // and the context gets at least one range either way.
    if (selection.empty()) {
        const std::int64_t caret = document().caret();
        selection.push_back(TextRange{caret, caret});
    }
    return state->context(selection, currentTime(), CalendarContext::systemZone(), {}, {},
                          WindowSettings::options(settings_));
}

void MainController::follow(const ExternalRequest& request) {
    if (const auto* open = request.as<ExternalRequest::OpenLink>()) {
        followLink(open->link);
    } else if (const auto* days = request.as<ExternalRequest::Agenda>()) {
        // A reversed range still shows its first day.
        commands_.setAgendaRequest(AppCommands::AgendaRequest{days->start, std::max<std::int64_t>(days->days, 1)});
        // The command is started by its id alone, so the range travels through commands_ and has
        // to be set before this call. A request for 0 or -3 days has become 1 by now.
        perform(u"app.agenda");
    } else {
        commands_.show(u"This isn't available here.");
    }
}

void MainController::followLink(const OrgLink& link) {
    followOnce(link);
    // A search by regexp ("file:notes.org::/TODO/") shows its matches as a
    // sparse tree once the file is up.
    if (const std::optional<std::u16string> regexp = Links::regexpSearch(link)) {
        // Queued, so the search runs from the event loop after this call has returned, not in the
        // middle of following the link. The regexp is copied into the closure because the link is
        // only borrowed.
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<MainController>(this), regexp = *regexp] {
                if (!self) {
                    return;
                }
                // The editor is looked up when the queued call runs, so the tree is built in
                // whichever buffer has the focus by then.
                if (auto* buffer = dynamic_cast<DocumentBuffer*>(self->commands_.editor().get())) {
                    // Both answers go in up front, in the same key-to-answer form that insertLink
                    // gathers from its prompts.
                    buffer->perform(SparseTreeCommand(),
                                    std::chrono::time_point_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now()),
                                    {{u"sparse", u"/"}, {u"regexp", regexp}});
                }
            },
            Qt::QueuedConnection);
    }
}

void MainController::followOnce(const OrgLink& link) {
    // Set before the link is opened, since the opener is handed this document and the settings may
    // have changed since the last link.
    document().setAttachmentPreferences(OrgPreferences::attachIDDir(settings_),
                                        OrgPreferences::attachUseInheritance(settings_));
    // The callbacks below hold this pointer, which turns null when the controller is destroyed, so
    // a reply arriving after that does nothing.
    const QPointer<MainController> self(this);
    const std::optional<std::u16string> message = LinkOpener::open(
        link, document(), workspace_,
        [self](const Prompt& prompt, LinkOpener::Reply reply) {
            if (self) {
                self->commands_.setPrompt(PromptRequest{QUuid::createUuid(), prompt, std::move(reply)});
            }
        },
        [self](const std::u16string& form) {
            if (self) {
                self->runElispLink(form);
            }
        },
        [self](const std::u16string& url) {
            if (self) {
                // Strict mode makes a malformed address an invalid QUrl instead of a silently
                // corrected one; the text as written goes along with it.
                self->openWithDesktop(QUrl(QString::fromStdU16String(url), QUrl::StrictMode), url);
            }
        });
    if (message) {
        commands_.show(*message);
    }
}

// Opens the file only if another one is showing, then checks the path again: if the open didn't
// take, the offset belongs to a different text and nothing is revealed.
void MainController::jumpTo(const AppCommands::JumpRequest& request) {
    if (session_.path() != request.path) {
        session_.open(request.path);
        if (session_.path() == request.path) {
            selectedFile_ = request.path;
            Q_EMIT layoutChanged();
        }
    }
    if (session_.path() == request.path) {
        session_.reveal(request.offset);
    }
}

// The focused editor's own path wins; the session's path is used when no editor is focused or the
// store knows no path for it.
std::optional<std::u16string> MainController::requestPath() const {
    if (const std::shared_ptr<ShellEditor> editor = commands_.editor()) {
        if (std::optional<std::u16string> path = commands_.store().path(editor.get())) {
            return path;
        }
    }
    return session_.path();
}

void MainController::runElispLink(const std::u16string& code) {
    const std::optional<std::u16string> path = requestPath();
    // The same string is used to look up trust and to grant it, so both must keep the prefix or an
    // "always" would not be found again.
    const std::u16string content = u"elisp:" + code;
    // Shared by the trusted path and the prompt's reply. The reply can come late, hence the
    // guarded pointer and the copied code.
    const auto run = [self = QPointer<MainController>(this), code] {
        if (self) {
            QPointer<AppCommands> hub(&self->commands_);
            self->document().evaluateLink(code, [hub](const std::u16string& shown) {
                if (hub) {
                    hub->show(shown);
                }
            });
        }
    };
    if (path && trust_->isTrusted(*path, content)) {
        run();
        return;
    }
    std::vector<std::u16string> choices{u"yes", u"no"};
    // Trust is recorded per file, so without a path there is nothing to attach "always" to and it
    // isn't offered.
    if (path) {
        choices.push_back(u"always");
    }
    Prompt prompt;
    prompt.key = u"confirm";
    prompt.message = u"Execute " + code + (path ? u" as Elisp? (yes, no, always)" : u" as Elisp? (yes, no)");
    prompt.choices = choices;
    prompt.requireMatch = true;
    // "always" holds for the file the link was followed in, even if another
    // file is focused by the time the answer comes.
    commands_.setPrompt(PromptRequest{QUuid::createUuid(), std::move(prompt),
                                      [self = QPointer<MainController>(this), path, content,
                                       run](const std::optional<std::u16string>& answer) {
                                          if (!self) {
                                              return;
                                          }
                                          // "always" records the trust and goes on to run, "yes"
                                          // runs without recording anything, and a dismissed
                                          // prompt, being no answer at all, differs from "yes" and
                                          // ends as "Not run".
                                          if (answer == u"always" && path) {
                                              self->trust_->trust(*path, content);
                                          } else if (answer != u"yes") {
                                              self->commands_.show(u"Not run");
                                              return;
                                          }
                                          run();
                                      }});
}

void MainController::storeLink(bool withID) {
    const std::optional<std::u16string> path = session_.path();
    if (!path) {
        return;
    }
    if (withID) {
        // The entry gets its ID first; the link is read from the committed text.
        if (DocumentBuffer* buffer = focusedBuffer(commands_)) {
            buffer->perform(CreateID(), currentTime(), {});
        }
        const std::optional<EditContext> context = editContext();
        const std::u16string name = std::filesystem::path(*path).filename().u16string();
        if (const auto link = context ? Links::storeID(*context, name) : std::nullopt) {
            commands_.storeLink(LinkReaders::StoredLink{link->link, link->description});
        }
        // A request for an ID link ends here even if none could be made; it doesn't fall back to
        // the file link below.
        return;
    }
    const std::optional<EditContext> context = editContext();
    if (!context) {
        commands_.show(u"No method for storing a link from this buffer");
        return;
    }
    std::optional<StoredLink> link;
    // The Denote form is tried first when the preference is on; an empty result falls through to
    // the ordinary link.
    if (OrgPreferences::usesDenote(settings_)) {
        link = Links::storeDenote(*context, *path);
    }
    if (!link) {
        link = Links::store(*context, Links::abbreviate(*path, OrgPaths::home()));
    }
    commands_.storeLink(LinkReaders::StoredLink{link->link, link->description});
}

// Starts over for each answer instead of resuming. With no answers the command may ask for key A;
// the reply calls this again with {A}, which may ask for B, then with {A, B}, until no prompt is
// left.
void MainController::insertLink(std::map<std::u16string, std::u16string> answers) {
    DocumentBuffer* buffer = focusedBuffer(commands_);
    std::optional<EditContext> context = editContext();
    if (!buffer || !context) {
        commands_.show(u"No file is open");
        return;
    }
    std::vector<StoredLink> stored;
    for (const LinkReaders::StoredLink& link : commands_.storedLinks()) {
        stored.push_back(StoredLink{link.link, link.description});
    }
    const InsertLink command(std::move(stored), session_.path(), OrgPaths::home());
    // Answering yields a new context, so each one must be assigned back or the answer is lost.
    for (const auto& [key, value] : answers) {
        context = context->answering(key, value);
    }
    // A trial run on the snapshot, to learn whether a question is still open; the text is not
    // touched here.
    const CommandStep step = command.run(*context);
    if (const Prompt* prompt = step.promptValue()) {
        // The window asks; each answer runs the command again with every answer so far.
        commands_.setPrompt(PromptRequest{QUuid::createUuid(), *prompt,
                                          [self = QPointer<MainController>(this), answers, key = prompt->key](
                                              std::optional<std::u16string> answer) mutable {
                                              if (!self) {
                                                  return;
                                              }
                                              // Dismissing any prompt drops the answers gathered
                                              // so far, and the buffer is left as it was.
                                              if (!answer) {
                                                  self->commands_.show(u"Quit");
                                                  return;
                                              }
                                              // A key that is asked again replaces its earlier
                                              // answer.
                                              answers[key] = *answer;
                                              self->insertLink(std::move(answers));
                                          }});
        return;
    }
    // The editor applies the commit (or shows the failure) against its live text.
    buffer->perform(command, currentTime(), answers);
}

} // namespace quivane
