// Tables whose formulas only Emacs computes: without Emacs the window keeps
// what the program computed and says why the rest can't be; with Emacs the
// table goes to a batch run once the Lisp in its formulas is confirmed.

#include <chrono>
#include <filesystem>

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Tables/TableCommands.h"
#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/Buffer.h"
#include "OrgDocument/FileStorage.h"
#include "OrgPrograms/EmacsRunner.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/MainController.h"

namespace quivane {

namespace {

// Edits carry whole milliseconds, so the finer part of the system clock is cut off.
Instant now() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// The end of the #+TBLFM lines right after `end`, the table's end.
std::size_t formulasEnd(const std::u16string& text, std::size_t end) {
    // Each pass takes one whole line. With "#+TBLFM: $3=1", a newline and "abc", starting at 0,
    // the newline is at 13, so end becomes 14; "abc" doesn't match and 14 is returned. A last line
    // without a newline ends at the text's size.
    while (end < text.size()) {
        std::size_t start = end;
        // Skips indentation but no newline, so an empty line ends the run. On a mismatch end stays
        // at the line's start, and the blanks skipped here aren't counted.
        while (start < text.size() && (text[start] == u' ' || text[start] == u'\t')) {
            ++start;
        }
        if (text.compare(start, 8, u"#+TBLFM:") != 0 && text.compare(start, 8, u"#+tblfm:") != 0) {
            break;
        }
        const std::size_t lineEnd = text.find(u'\n', start);
        end = lineEnd == std::u16string::npos ? text.size() : lineEnd + 1;
    }
    return end;
}

} // namespace

// Works in up to three steps: without Emacs, store the partial result and explain; with it, ask
// for consent if the formulas run Lisp; then start the run closure, which computes on a pool
// thread and edits back on the hub's thread.
void MainController::recalculateInEmacs(const ExternalRequest::EmacsTable& request) {
    const std::optional<std::u16string> path = session_.path();
    const std::optional<DocumentState> state = document().document();
    // The whole document is searched, not just the table. A hit means source blocks may run, and
    // their text isn't part of the content that trust is kept for below, so such a table is asked
    // about each time.
    const bool blocks = state && state->sharedText()->find(u"org-sbe") != std::u16string::npos;
    // Why the program can't compute it, as the core names it.
    const std::u16string explanation = request.reason;
    if (!EmacsRunner::executable(BabelRunner::environment(programs_), programs_.emacsCandidates)) {
        // The partial result goes in as an ordinary edit before the message is shown. The message
        // names the formula where the calculation stopped, if the request has one.
        if (request.partial) {
            if (auto* buffer = dynamic_cast<DocumentBuffer*>(commands_.editor().get())) {
                buffer->perform(PrecomputedEdit(*request.partial), now(), {});
            }
        }
        commands_.show(request.formula
                           ? u"The table was recalculated up to " + *request.formula +
                                 u", which can't be calculated here: " + explanation + u"."
                           : u"This table's formulas can't be calculated here: " + explanation + u".");
        return;
    }
    // May run long after this method returns, from the prompt's answer. It therefore owns copies
    // of the request and the reason, holds the controller weakly, and reads path and text afresh
    // when it starts.
    const auto run = [self = QPointer<MainController>(this), request, explanation] {
        if (!self) {
            return;
        }
        const std::optional<std::u16string> path = self->session_.path();
        const std::optional<DocumentState> state = self->document().document();
        if (!path || !state) {
            return;
        }
        self->commands_.show(u"Recalculating in Emacs (" + explanation + u")\u2026");
        // Text and revision come from the same state, so the revision tells later whether the
        // buffer still holds what Emacs was given.
        const std::u16string text = *state->sharedText();
        const std::int64_t revision = state->revision();
        // Copied, like the text, so that the worker thread never reaches into the controller.
        const ProgramEnvironment environment = self->programs_;
        QPointer<AppCommands> hub(&self->commands_);
        self->commands_.runInEmacs([=](std::stop_token stop, std::function<void()> done) {
            QThreadPool::globalInstance()->start([=] {
                std::optional<std::u16string> table;
                std::u16string failure;
                // No exception may leave the pool thread, as that would end the program. Each is
                // turned into a message instead; table stays empty then, and that is how the code
                // below tells failure from success.
                try {
                    table = EmacsRunner::recalculateTable(
                        text, std::filesystem::path(*path).parent_path().string(), request.table,
                        EmacsRunner::emacsPosition(text, request.point), request.form,
                        EmacsRunner::Seconds(120), stop, environment);
                } catch (const Cancelled&) {
                    failure = u"Recalculation canceled";
                } catch (const std::exception& error) {
                    failure = utf8ToUtf16(error.what());
                }
                // The buffer and the hub's messages belong to the hub's thread, so the outcome is
                // queued there rather than handled on the worker.
                QMetaObject::invokeMethod(
                    hub,
                    [=] {
                        // Comes before every early return below, so that the run is reported as
                        // finished whether it succeeded, failed or came too late.
                        done();
                        if (!hub) {
                            return;
                        }
                        if (!table) {
                            hub->show(failure);
                            return;
                        }
                        // The table goes back only into the text it was computed from.
                        auto* buffer = dynamic_cast<DocumentBuffer*>(hub->editor().get());
                        if (!buffer || buffer->document().revision() != revision) {
                            hub->show(u"The file changed while Emacs recalculated; nothing was changed");
                            return;
                        }
                        EditResult result;
                        // The edit's range is made of offsets, which mean something only in one
                        // revision, so the result names the revision it is based on.
                        result.baseRevision = revision;
                        result.edits = {TextEdit{request.table, *table}};
                        buffer->perform(PrecomputedEdit(std::move(result)), now(), {});
                        hub->show(u"Recalculated in Emacs");
                    },
                    Qt::QueuedConnection);
            });
        });
    };
    // Formulas without Lisp need no consent. A missing path or state also goes this way: run tests
    // both again and returns quietly, and the code below may then use them unchecked.
    if (!request.lisp || !path || !state) {
        run();
        return;
    }
    // What is trusted: the table through its #+TBLFM lines, and the form
    // that goes to Emacs, cut only at whole lines.
    // The text is made from the chunks for this call: held here while read.
    const std::shared_ptr<const std::u16string> shared = state->sharedText();
    const std::u16string& text = *shared;
    // Both ends are forced into the text, and the end is never before the start, so the length for
    // substr can't wrap round. For a text of 100 units and a table given as 120 to 130, both
    // become 100 and the piece is empty.
    const std::size_t start =
        std::size_t(std::clamp<std::int64_t>(request.table.start, 0, std::int64_t(text.size())));
    const std::size_t end =
        formulasEnd(text, std::size_t(std::clamp<std::int64_t>(request.table.end, std::int64_t(start),
                                                               std::int64_t(text.size()))));
    // The null character keeps the two parts apart. Without it "ab" with "c" and "a" with "bc"
    // would make the same content, and consent for one would cover the other.
    const std::u16string content = text.substr(start, end - start) + u'\0' + request.form;
    // Trust is looked up by path and exact content, so an edited formula or cell is looked up as
    // something new.
    if (!blocks && trust_->isTrusted(*path, content)) {
        run();
        return;
    }
    std::vector<std::u16string> choices{u"yes", u"no"};
    if (!blocks) {
        choices.push_back(u"always");
    }
    Prompt prompt;
    prompt.key = u"confirm";
    prompt.message = blocks ? u"This table's formulas run Lisp and source blocks. Run them? (yes, no)"
                            : u"This table's formulas run Lisp. Run them? (yes, no, always)";
    prompt.choices = choices;
    prompt.requireMatch = true;
    // The answer comes later, so the callback owns its path and content and checks that the
    // controller still exists.
    commands_.setPrompt(PromptRequest{QUuid::createUuid(), std::move(prompt),
                                      [self = QPointer<MainController>(this), path = *path, content, run,
                                       offersAlways = !blocks](const std::optional<std::u16string>& answer) {
                                          if (!self) {
                                              return;
                                          }
                                          // "always" records the trust and goes on to run, "yes"
                                          // runs just this once. Everything else ends here,
                                          // including a prompt closed without an answer and an
                                          // "always" that wasn't offered.
                                          if (answer == u"always" && offersAlways) {
                                              self->trust_->trust(path, content);
                                          } else if (answer != u"yes") {
                                              self->commands_.show(u"Not recalculated");
                                              return;
                                          }
                                          run();
                                      }});
}

// True means the id is one of the two handled here, even when the person cancels a dialog or only
// a message was shown.
bool MainController::tableFileHandOff(const std::u16string& id) {
    if (id != u"app.table-import" && id != u"app.table-export") {
        return false;
    }
    auto* buffer = dynamic_cast<DocumentBuffer*>(commands_.editor().get());
    if (!buffer) {
        commands_.show(u"No file is open");
        return true;
    }
    if (id == u"app.table-import") {
        // A dialog hook that isn't set acts like a canceled dialog: nothing is read or changed,
        // and nothing is shown.
        const std::optional<std::u16string> file =
            fileDialogs_.openTable ? fileDialogs_.openTable() : std::nullopt;
        if (!file) {
            return true;
        }
        const std::optional<std::u16string> contents = SetupFile::readFile(*file);
        if (!contents) {
            commands_.show(u"Can't read " + std::filesystem::path(*file).filename().u16string());
            return true;
        }
        buffer->perform(ImportTable(*contents), now(), {});
        return true;
    }
    const std::optional<EditContext> context = editContext();
    // This export is only a test and its text is dropped. Coming before the dialog, it spares the
    // person from choosing a file when the caret is in no table.
    if (!context || !ImportTable::exportText(context->text(), context->caret(), u"")) {
        commands_.show(u"No table at point");
        return true;
    }
    const std::optional<std::u16string> file =
        fileDialogs_.saveTable ? fileDialogs_.saveTable(u"table.csv") : std::nullopt;
    if (!file) {
        return true;
    }
    // The chosen name decides the format: comma-separated for ".csv".
    const std::optional<std::u16string> exported =
        ImportTable::exportText(context->text(), context->caret(), *file);
    if (!exported) {
        return true;
    }
    // A failed write is reported by an exception, so the message for success is reached only after
    // replace has returned.
    try {
        const std::string bytes = utf16ToUtf8(*exported);
        CoordinatedFileSystem(false).replace(std::filesystem::path(*file), Bytes(bytes.begin(), bytes.end()));
        commands_.show(u"Export done.");
    } catch (const std::exception& error) {
        // The pointer form of the cast gives null for other exceptions instead of throwing. A file
        // error with a code set shows the system's message for it, everything else its own text.
        const auto* failure = dynamic_cast<const FileError*>(&error);
        commands_.show(u"File not written: " +
                       utf8ToUtf16(failure && failure->code() ? failure->code().message() : error.what()));
    }
    return true;
}

} // namespace quivane
