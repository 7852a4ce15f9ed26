// "app.plot": the table at the caret drawn with gnuplot when it is
// installed, else with the program's own charts; into the file the plot
// names, or into a sheet over the window.

#include <filesystem>

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>

#include "OrgApp/Plots/PlotFiles.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Plots/TablePlot.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"
#include "OrgPrograms/Gnuplot.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/MainController.h"

namespace quivane {

namespace {

// Only the last component of the path is shown: "/n/plots/out.svg" with the note "Two rows
// skipped" gives "Plot written to out.svg. Two rows skipped", and without a note the sentence
// stops after the name.
std::u16string written(const std::u16string& file, const std::optional<std::u16string>& note) {
    return u"Plot written to " + std::filesystem::path(file).filename().u16string() +
           (note ? u". " + *note : u"");
}

// A document may name any file: one it doesn't own is replaced only after a
// yes; `then` writes it.
void replacing(AppCommands& commands, const std::string& file, std::optional<PlotOutput::Format> format,
               const std::string& folder, const std::vector<std::string>& roots, std::function<void()> then) {
    // When nothing needs asking, `then` runs before this function returns; otherwise it runs later
    // from the prompt's answer, or not at all. Callers therefore put their remaining work inside
    // `then` and do nothing after the call.
    const PlotOutput::Replacing verdict = PlotOutput::asksBeforeReplacing(file, format, folder, roots);
    if (!verdict.asks) {
        then();
        return;
    }
    Prompt prompt;
    prompt.key = u"confirm";
    // The text reads like "Replace ~/out.svg? (yes or no) "; when the verdict carries an `unread`
    // text, it stands as a sentence of its own between the question and the choices.
    prompt.message = u"Replace " + OrgPaths::abbreviatingWithTilde(utf8ToUtf16(file), OrgPaths::home()) +
                     u"? " + (verdict.unread ? utf8ToUtf16(*verdict.unread) + u". " : u"") + u"(yes or no) ";
    prompt.choices = {u"yes", u"no"};
    prompt.requireMatch = true;
    // The callback outlives this call, so it owns `then` and holds the hub weakly. `then` is
    // called without a look at the hub, which is why the functions passed in check their own
    // controller first.
    commands.setPrompt(PromptRequest{QUuid::createUuid(), std::move(prompt),
                                     [hub = QPointer<AppCommands>(&commands),
                                      then = std::move(then)](const std::optional<std::u16string>& answer) {
                                         // A dismissed prompt arrives as an empty optional, which
                                         // never equals "yes", so it counts as a no.
                                         if (answer == u"yes") {
                                             then();
                                         } else if (hub) {
                                             hub->show(u"Not written");
                                         }
                                     }});
}

} // namespace

// Without gnuplot: the program's own chart, in a sheet over the window or
// into the file the plot names.
void MainController::plotWithCharts(const std::shared_ptr<const TablePlot::Plot>& plot,
                                    const std::string& folder) {
    // The chart functions can be unset. `check` is tested here and `write` separately, just before
    // it is used.
    if (!plotting_.charts.check) {
        commands_.show(u"Plot Table isn't available yet.");
        return;
    }
    const std::optional<std::string> file =
        PlotOutput::file(plot->options, folder, utf16ToUtf8(OrgPaths::home()));
    // The note is worked out once, up front, because both the sheet and the deferred write show
    // it.
    const std::optional<std::u16string> note = plotting_.charts.note(*plot);
    try {
        if (!file) {
            // A plot the charts can't draw makes this throw, and the handler at the end shows the
            // reason; the panel is raised only after the check has passed.
            plotting_.charts.check(*plot);
            setPanel(Panel::raise<Panel::Plot>(plot));
            if (note) {
                commands_.show(*note);
            }
        } else {
            // Judged before anything is drawn or any folder is made.
            plotting_.charts.check(*plot);
            // A file kind that `format` refuses ends the command here through the outer handler.
            // plotWithGnuplot catches the same failure and carries on, since gnuplot may know the
            // kind.
            const PlotOutput::Format format = PlotOutput::format(*file);
            // This may run long after the method has returned, when the surrounding try no longer
            // covers it, so it catches its own exceptions. It holds the plot by shared pointer and
            // the target and note by value for the same reason.
            const auto write = [self = QPointer<MainController>(this), plot, target = utf8ToUtf16(*file),
                                note] {
                if (!self || !self->plotting_.charts.write) {
                    return;
                }
                try {
                    self->plotting_.charts.write(*plot, target);
                    self->commands_.show(written(target, note));
                } catch (const std::exception& error) {
                    self->commands_.show(utf8ToUtf16(error.what()));
                }
            };
            replacing(commands_, *file, format, folder,
                      workspace_ ? workspace_->rootPaths() : std::vector<std::string>{}, write);
        }
    } catch (const std::exception& error) {
        commands_.show(utf8ToUtf16(error.what()));
    }
}

// With gnuplot: drawn on a worker once the document's gnuplot code is
// trusted, into the file the plot names or a picture in a sheet.
void MainController::plotWithGnuplot(const std::shared_ptr<const TablePlot::Plot>& plot,
                                     const std::u16string& path, const std::string& folder,
                                     const std::string& program) {
    // The set:, line:, with: and script: options are gnuplot code from the
    // document: they run once the user says so, as code blocks do.
    const std::u16string code = TablePlot::trustText(plot->options);
    // Starts on the main thread, where it copies what the worker needs, and comes back there with
    // the result. It asks nothing itself: both questions, replacing the file and running the code,
    // must be settled before it is called.
    const auto draw = [self = QPointer<MainController>(this), plot, folder, program] {
        if (!self) {
            return;
        }
        self->commands_.show(u"Plotting with gnuplot\u2026");
        QPointer<MainController> owner = self;
        // Copied before the worker starts, so that the drawing doesn't read the controller's
        // member from another thread.
        const ProgramEnvironment environment = self->programs_;
        // drawPlot returns a path whether or not the plot names a file, so this flag is what later
        // chooses between a message and a sheet.
        const bool named = plot->options.file().has_value();
        QThreadPool::globalInstance()->start([=] {
            std::optional<std::u16string> image;
            std::u16string failure;
            // An exception must not leave a function run by the thread pool: its text is kept in
            // `failure`, and `image` stays empty to mark the error.
            try {
                image = utf8ToUtf16(PlotOutput::drawPlot(*plot, folder, true, program, environment));
            } catch (const std::exception& error) {
                failure = utf8ToUtf16(error.what());
            }
            // The queued call moves the result to the owner's thread; commands and panels are
            // touched only there.
            QMetaObject::invokeMethod(
                owner,
                [=] {
                    // The window may have closed between the posting of this call and its
                    // delivery.
                    if (!owner) {
                        return;
                    }
                    if (!image) {
                        owner->commands_.show(failure);
                    } else if (named) {
                        owner->commands_.show(written(*image, std::nullopt));
                    } else {
                        owner->setPanel(Panel::raise<Panel::PlotImage>(*image));
                    }
                },
                Qt::QueuedConnection);
        });
    };
    const auto run = [self = QPointer<MainController>(this), path, code, draw] {
        if (!self) {
            return;
        }
        // Plots without gnuplot code of their own draw without a question; so does code the user
        // has already answered "always" for in this file.
        if (code.empty() || self->trust_->isTrusted(path, code)) {
            draw();
            return;
        }
        Prompt prompt;
        prompt.key = u"confirm";
        prompt.message = u"Run this plot's gnuplot code? (yes, no, always)";
        prompt.choices = {u"yes", u"no", u"always"};
        prompt.requireMatch = true;
        self->commands_.setPrompt(
            PromptRequest{QUuid::createUuid(), std::move(prompt),
                          [self, path, code, draw](const std::optional<std::u16string>& answer) {
                              if (!self) {
                                  return;
                              }
                              // "always" records the same path and code that the test above looks
                              // up, then goes on to draw; "yes" draws this once and records
                              // nothing. Any other answer, a dismissed prompt included, draws
                              // nothing.
                              if (answer == u"always") {
                                  self->trust_->trust(path, code);
                              } else if (answer != u"yes") {
                                  self->commands_.show(u"Not run");
                                  return;
                              }
                              draw();
                          }});
    };
    // gnuplot writes the named file itself, under the same rule.
    const std::optional<std::string> file =
        PlotOutput::file(plot->options, folder, utf16ToUtf8(OrgPaths::home()));
    if (!file) {
        run();
        return;
    }
    std::optional<PlotOutput::Format> format;
    try {
        format = PlotOutput::format(*file);
    } catch (const PlotOutput::Failure&) {
        format.reset(); // a kind of picture only gnuplot writes
    }
    // The question about the file comes first, and its yes calls `run`, which may put up the
    // second prompt about the code. A refusal at either step leaves gnuplot unstarted.
    replacing(commands_, *file, format, folder,
              workspace_ ? workspace_->rootPaths() : std::vector<std::string>{}, run);
}

// True means the id was this command's, even when it ended in an error message; false leaves the
// id to the caller.
bool MainController::plotHandOff(const std::u16string& id) {
    if (id != u"app.plot") {
        return false;
    }
    const std::optional<std::u16string> path = session_.path();
    const std::optional<EditContext> context = commands_.editor() ? editContext() : std::nullopt;
    if (!path || !context) {
        commands_.show(u"No file is open");
        return true;
    }
    std::shared_ptr<const TablePlot::Plot> plot;
    try {
        // Held as a shared pointer to const, because the prompt callbacks, the sheet and the
        // worker thread can all keep the same plot after this method returns.
        plot = std::make_shared<const TablePlot::Plot>(TablePlot::plot(context->text(), context->caret()));
    } catch (const std::exception& error) {
        commands_.show(utf8ToUtf16(error.what()));
        return true;
    }
    const std::string folder = std::filesystem::path(*path).parent_path().string();
    // A lookup function set in `plotting_` takes the place of the usual search; when it returns
    // nothing, the program's own charts are used even if gnuplot is installed.
    const std::optional<std::string> gnuplot =
        plotting_.gnuplot ? plotting_.gnuplot() : PlotOutput::gnuplot(programs_);
    if (gnuplot)
        plotWithGnuplot(plot, *path, folder, *gnuplot);
    else
        plotWithCharts(plot, folder);
    return true;
}

} // namespace quivane
