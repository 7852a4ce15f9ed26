// The requests the editor hands the window (a code block to run, blocks to
// tangle, a table whose formulas call code, a link, an edit of a block, a
// column view) and the questions code must pass before it runs: what the user
// confirms is what runs, and an "always" is kept per file and content.

#include <QString>
#include <QUuid>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/MainController.h"

namespace quivane {

void MainController::runExternal(const ExternalRequest& request) {
    if (const auto* babel = std::get_if<ExternalRequest::Babel>(&request.value); babel && babel->job) {
        const std::optional<std::u16string> path = requestPath();
        if (!path) {
            return; // a block outside any file has nowhere to write its results
        }
        if (path != session_.path()) {
            // The session writes results into the focused file: a block of
            // another file must not run with its answers landing there.
            commands_.show(u"Not run: the block's file isn't the focused one");
            return;
        }
        const BabelJob job = *babel->job;
        // What the user confirms is what runs: the command, the header
        // arguments of every layer and the script, not only the block's text.
        const std::u16string content = job.trustText.empty() ? job.blockText : job.trustText;
        const auto run = [this, job] {
            commands_.show(u"Running " + job.language + u" block\u2026 (Ctrl+. to cancel)");
            document().startBabel(job, [this](const std::u16string& message) { commands_.show(message); });
        };
        if (!job.alwaysAsk && trust_->isTrusted(*path, content)) {
            run();
            return;
        }
        std::vector<std::u16string> choices{u"yes", u"no"};
        if (!job.alwaysAsk) {
            choices.push_back(u"always");
        }
        std::u16string joined;
        for (const std::u16string& choice : choices) {
            joined += (joined.empty() ? u"" : u", ") + choice;
        }
        Prompt prompt;
        prompt.key = u"confirm";
        prompt.message = u"Run this " + job.language + u" block? (" + joined + u")";
        prompt.choices = choices;
        prompt.requireMatch = true;
        commands_.setPrompt(PromptRequest{
            QUuid::createUuid(), std::move(prompt),
            [this, path = *path, content, run, offersAlways = !job.alwaysAsk](const std::optional<std::u16string>& answer) {
                if (answer == u"always" && offersAlways) {
                    trust_->trust(path, content);
                } else if (answer != u"yes") {
                    commands_.show(u"Not run");
                    return;
                }
                run();
            }});
        return;
    }
    if (const auto* tangle = request.as<ExternalRequest::TangleBlocks>()) {
        // Files outside the Org file's folder, and Org files, wait for a yes.
        const DocumentSession::Tangled tangled = document().tangle(tangle->scope);
        if (!tangled.question) {
            commands_.show(tangled.message);
            return;
        }
        Prompt prompt;
        prompt.key = u"confirm";
        prompt.message = *tangled.question + u" (yes, no)";
        prompt.choices = {u"yes", u"no"};
        prompt.requireMatch = true;
        commands_.setPrompt(
            PromptRequest{QUuid::createUuid(), std::move(prompt),
                          [this, scope = tangle->scope](const std::optional<std::u16string>& answer) {
                              if (answer != u"yes") {
                                  commands_.show(u"Not tangled");
                                  return;
                              }
                              commands_.show(document().tangle(scope, true).message);
                          }});
        return;
    }
    if (const auto* table = request.as<ExternalRequest::TrustTable>()) {
        trustTable(*table);
        return;
    }
    if (request.as<ExternalRequest::OpenLink>() || request.as<ExternalRequest::Agenda>()) {
        follow(request);
        return;
    }
    if (const auto* table = request.as<ExternalRequest::EmacsTable>()) {
        recalculateInEmacs(*table);
        return;
    }
    if (const auto* edit = request.as<ExternalRequest::EditBlock>(); edit && edit->block) {
        setBlockEdit(BlockEditRequest{QUuid::createUuid(), *edit->block});
        return;
    }
    if (const auto* columns = request.as<ExternalRequest::ShowColumnView>(); columns && columns->view) {
        setPanel(Panel::raise<Panel::Columns>(columns->view));
        return;
    }
    commands_.show(u"This isn't available here.");
}

void MainController::confirmThen(const std::u16string& question, std::function<void()> then) {
    Prompt prompt;
    prompt.key = u"confirm";
    prompt.message = question + u" (yes, no)";
    prompt.choices = {u"yes", u"no"};
    prompt.requireMatch = true;
    commands_.setPrompt(PromptRequest{QUuid::createUuid(), prompt,
                                      [self = QPointer<MainController>(this), then = std::move(then)](
                                          const std::optional<std::u16string>& answer) {
                                          if (answer == u"yes") {
                                              then();
                                          } else if (self) {
                                              self->commands_.show(u"Not run");
                                          }
                                      }});
}

void MainController::trustTable(const ExternalRequest::TrustTable& request) {
    const std::optional<std::u16string> path = requestPath();
    // What is trusted is the code that may run: the table's formulas and
    // every code block of the document (which the formulas name), as they
    // stand now. The table's values are data: a recalculation that fills
    // them in does not ask again, but a changed formula or block does.
    const auto tableText = [this, path, range = request.table]() -> std::optional<std::u16string> {
        const std::optional<DocumentState> state = path ? session_.document(*path) : std::nullopt;
        if (!state) {
            return std::nullopt;
        }
        // The text is made from the chunks for this call: held here while read.
        const std::shared_ptr<const std::u16string> shared = state->sharedText();
        const std::u16string& text = *shared;
        if (range.start < 0 || range.end < range.start || std::size_t(range.end) > text.size()) {
            return std::nullopt;
        }
        std::u16string code;
        std::size_t line = std::size_t(range.start);
        while (line < std::size_t(range.end)) {
            std::size_t end = text.find(u'\n', line);
            end = end == std::u16string::npos || end >= std::size_t(range.end) ? std::size_t(range.end) : end + 1;
            std::u16string_view content = std::u16string_view(text).substr(line, end - line);
            while (!content.empty() && (content.front() == u' ' || content.front() == u'\t')) {
                content.remove_prefix(1);
            }
            if (content.size() >= 8 && QString::fromStdU16String(std::u16string(content.substr(0, 8)))
                                           .compare(QStringLiteral("#+TBLFM:"), Qt::CaseInsensitive) == 0) {
                code += content;
            }
            line = end;
        }
        for (const SrcBlockInfo& block : state->model().srcBlocks) {
            code += u'\0';
            code += std::u16string_view(text).substr(std::size_t(block.range.start),
                                                     std::size_t(block.range.end - block.range.start));
        }
        return code;
    };
    const std::optional<std::u16string> content = tableText();
    if (!content || !commands_.editor()) {
        commands_.show(u"Not run");
        return;
    }
    // The command runs once more with the document's code trusted, and the
    // editor goes back to its usual options at once.
    const auto run = [this, path = *path, command = request.command, content = *content, tableText] {
        const std::shared_ptr<ShellEditor> editor = commands_.editor();
        if (!editor || tableText() != content) {
            commands_.show(u"The table changed while you were asked; nothing ran");
            return;
        }
        EditorSettings settings = commands_.editorSettings();
        settings.options.codeTrusted = true;
        editor->applySettings(settings, path);
        editor->run(command);
        settings.options.codeTrusted = false;
        editor->applySettings(settings, path);
    };
    if (trust_->isTrusted(*path, *content)) {
        run();
        return;
    }
    Prompt prompt;
    prompt.key = u"confirm";
    prompt.message = u"Run the code blocks this table's formulas call? (yes, no, always)";
    prompt.choices = {u"yes", u"no", u"always"};
    prompt.requireMatch = true;
    commands_.setPrompt(PromptRequest{
        QUuid::createUuid(), std::move(prompt),
        [self = QPointer<MainController>(this), path = *path, content = *content,
         run](const std::optional<std::u16string>& answer) {
            if (!self) {
                return;
            }
            if (answer == u"always") {
                self->trust_->trust(path, content);
            } else if (answer != u"yes") {
                self->commands_.show(u"Not run");
                return;
            }
            run();
        }});
}

void MainController::forgetTrust() {
    Prompt prompt;
    prompt.key = u"confirm";
    prompt.message = u"Forget every 'always' answer? (yes, no)";
    prompt.choices = {u"yes", u"no"};
    prompt.requireMatch = true;
    commands_.setPrompt(PromptRequest{QUuid::createUuid(), std::move(prompt),
                                      [self = QPointer<MainController>(this)](const std::optional<std::u16string>& answer) {
                                          if (!self) {
                                              return;
                                          }
                                          if (answer != u"yes") {
                                              self->commands_.show(u"Nothing forgotten");
                                              return;
                                          }
                                          try {
                                              self->trust_->forget();
                                              self->commands_.show(u"Every 'always' answer is forgotten");
                                          } catch (const std::exception& error) {
                                              self->commands_.show(utf8ToUtf16(error.what()));
                                          }
                                      }});
}

} // namespace quivane
