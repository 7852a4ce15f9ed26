// The main window's export front end: the "app.export." ids turn the focused
// document, or the subtree at the caret, into a file beside it (or where the
// document or the export sheet says), each outcome one echo-area message.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include "OrgApp/Export/ICalendarFiles.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/ConfigSync.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Export/ASCIIExport.h"
#include "OrgCore/Export/ExportScope.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Export/LaTeXExport.h"
#include "OrgCore/Export/MarkdownExport.h"
#include "OrgCore/Export/ODTExport.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/UtfAppend.h"
#include "OrgCore/Time/CalendarContext.h"
#include "OrgDocument/Buffer.h"
#include "OrgDocument/FileStorage.h"
#include "OrgEditorQt/EditorCommands.h"
#include "OrgPresentation/Theme/HTMLCodeStyles.h"
#include "OrgPrograms/EmacsRunner.h"
#include "Quivane/Shared/EditorAdapter.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/MainController.h"

namespace quivane {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::u16string fileName(const std::u16string& path) {
    return fs::path(path).filename().u16string();
}

Bytes utf8Bytes(const std::u16string& text) {
    Bytes out;
    appendUtf8(out, text);
    return out;
}

// The system's own words for a file failure, else the error's sentence.
std::string reasonOf(const std::exception& error) {
    // A FileError whose code is zero falls through, so the reader gets its own sentence further
    // down and not the text the system has for "no error".
    if (const auto* file = dynamic_cast<const FileError*>(&error); file && file->code()) {
        return file->code().message();
    }
    // what() of a filesystem_error also spells out the operation and both paths; the code's
    // message alone keeps the echo-area line short, since the callers already put the file's name
    // or a lead-in before most reasons.
    if (const auto* system = dynamic_cast<const fs::filesystem_error*>(&error)) {
        return system->code().message();
    }
    return error.what();
}

// The same file: the same normal path, or the same device and inode.
bool sameFile(const std::u16string& a, const std::u16string& b) {
    // Comparing the paths as text comes first because it works for files that don't exist:
    // /n/a/../plan.org and /n/plan.org are equal here without a look at the disk.
    if (fs::path(a).lexically_normal() == fs::path(b).lexically_normal()) {
        return true;
    }
    struct stat first {};
    struct stat second {};
    // stat follows symbolic links, so an output that is a link to the document, or a hard link of
    // it, counts as the document. When either path can't be examined, as with an output not
    // written yet, the answer is that they differ.
    return ::stat(fs::path(a).c_str(), &first) == 0 && ::stat(fs::path(b).c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The title of an "app.export." command, as the command table has it.
std::u16string commandTitle(const std::u16string& format) {
    // A format the command table doesn't know is shown by its bare id.
    const EditorCommand* entry = EditorCommands::command(u"app.export." + format);
    return entry ? entry->localizedTitle() : format;
}

// Turns the last part of a command's id into a file extension. Only two formats differ from
// theirs: docx and rtf pass through unchanged.
std::u16string richExtension(const std::u16string& format) {
    if (format == u"print-pdf") {
        return u"pdf";
    }
    if (format == u"plain-text") {
        return u"txt";
    }
    return format;
}

// The empty result is a signal as well: exportDocument takes it to mean that Emacs has no part in
// the format, and exportJob then looks for refused includes itself. A format added here changes
// both decisions.
std::u16string emacsFunction(const std::u16string& format) {
    if (format == u"pdf") {
        return u"org-latex-export-to-pdf";
    }
    if (format == u"latex") {
        return u"org-latex-export-to-latex";
    }
    if (format == u"text") {
        return u"org-ascii-export-to-ascii";
    }
    return {};
}

// Moves the file Emacs wrote onto the chosen destination without ever
// removing what stands there: a regular file is replaced in one rename (or,
// across file systems, through a copy beside it renamed over it), anything
// else is in the way.
void moveOnto(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // The form with an error code doesn't throw for a missing destination; the status then says
    // the file doesn't exist and the check below lets it pass.
    const fs::file_status status = fs::status(to, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        throw UserError("Can't export " + to.filename().string() + ": a folder is in the way");
    }
    // The error is dropped on purpose here: if the folder could not be made, the rename that
    // follows fails and its reason is the one thrown.
    fs::create_directories(to.parent_path(), error);
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return;
    }
    // Only EXDEV, a rename across file systems, can be helped by copying. Any other failure is
    // thrown with both files left as they were.
    if (errno != EXDEV) {
        throw fs::filesystem_error("rename", from, to, std::error_code(errno, std::generic_category()));
    }
    // The copy goes into the destination's own folder, so that the second rename stays within one
    // file system and replaces the old file in one step. The fresh UUID keeps two exports to the
    // same name from sharing a temporary file.
    const fs::path temporary =
        to.parent_path() / ("." + to.filename().string() + CoordinatedFileSystem::marker +
                            QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    fs::copy_file(from, temporary);
    if (::rename(temporary.c_str(), to.c_str()) != 0) {
        // errno is saved before the temporary file is removed, because that removal may set it
        // anew and the message would then give the wrong reason.
        const std::error_code renameError(errno, std::generic_category());
        fs::remove(temporary, error);
        throw fs::filesystem_error("rename", temporary, to, renameError);
    }
    // The source goes last, once the destination is in place. A failure here only leaves a spare
    // copy behind, so it isn't reported.
    fs::remove(from, error);
}

} // namespace

// Gives 0 both for a caret at the start and for no editor or no context. Callers that must tell
// these apart ask commands_.editor() themselves, as exportTarget and exportSubtreeAvailable do.
std::int64_t MainController::focusedCaret() const {
    if (!commands_.editor()) {
        return 0;
    }
    const std::optional<EditContext> context = editContext();
    return context ? context->caret() : 0;
}

// The result says whether the id belongs to the exports, not whether the export succeeded: a
// refused or failed one still returns true and has shown its message. The rest of the id is the
// format, so "app.export.html" runs exportDocument with "html", the whole document and no
// destination.
bool MainController::exportHandOff(const std::u16string& id) {
    if (id == u"app.copy-rich-text") {
        copyRichText();
        return true;
    }
    if (!id.starts_with(u"app.export.")) {
        return false;
    }
    exportDocument(id.substr(std::u16string_view(u"app.export.").size()), std::nullopt, false, false, false);
    return true;
}

// What an export reads of the window, taken on the main thread: the
// document's text as the shared snapshot it is (a later edit makes a new
// string and leaves this one alone), the settings and what the page needs,
// so that a writer on a worker can build the page without touching the window.
struct MainController::ExportJob {
    std::u16string format;
    std::optional<std::u16string> destination;
    bool opening = false;
    bool subtree = false;
    bool bodyOnly = false;
    std::u16string path;
    std::shared_ptr<const std::u16string> text;
    std::optional<std::u16string> alone; // the subtree at the caret, when it exports alone
    OrgSettings settings;
    std::int64_t caret = 0;
    // Taken once when the job is made, so a page built later on a worker still carries the moment
    // the export was asked for.
    std::chrono::system_clock::time_point now;
    std::u16string title, folder, author, language;
    std::optional<HTMLCodeStyle> codeStyle;
    ExportPolicy policy;
    // What the message after the export adds for the includes it left out.
    std::u16string refusals;

    // The text the page builders turn into output. The file's name, the iCalendar export and Emacs
    // work from the whole text with subtreeCaret() instead, so the two must not be swapped: the
    // caret is an offset into the whole text and means nothing within the subtree alone.
    const std::u16string& exported() const { return alone ? *alone : *text; }
    // The caret is filled in for every job; it is the subtree flag that decides whether it counts.
    // None means the whole document.
    std::optional<std::int64_t> subtreeCaret() const { return subtree ? std::optional(caret) : std::nullopt; }
    // A given destination is returned as it stands, its extension untouched. Otherwise the name
    // comes from the document or subtree, and the extension is the caller's, without a dot, such
    // as "ics".
    std::u16string output(std::u16string_view extension) const {
        if (destination) {
            return *destination;
        }
        return ExportScope::output(path, ExportScope::fileName(*text, subtreeCaret(), settings), extension);
    }
    // Reads nothing but the job's own members, which is what allows exportRich to call it on a
    // worker thread. Anything added here has to be copied into the job first.
    std::u16string page(bool body) const {
        return HTMLExport::page(exported(), title, settings, path, now, body, codeStyle, language, policy);
    }
};

namespace {

// "; the include ~/n/pipe.org was refused: it is not a regular file", or
// with the count and the first when there are more; nothing when every
// include was read.
std::u16string refusalsSentence(const std::vector<ExportPreprocess::RefusedInclude>& refused) {
    // The sentence starts with a semicolon because it is joined straight onto "Exported to
    // plan.html". With three refusals it reads "; 3 includes were refused, the first ~/n/pipe.org:
    // " and then that include's reason.
    if (refused.empty()) {
        return {};
    }
    const std::u16string shown = OrgPaths::abbreviatingWithTilde(refused.front().path, OrgPaths::home());
    const std::u16string reason = utf8ToUtf16(refused.front().reason);
    if (refused.size() == 1) {
        return u"; the include " + shown + u" was refused: " + reason;
    }
    return u"; " + utf8ToUtf16(std::to_string(refused.size())) + u" includes were refused, the first " +
           shown + u": " + reason;
}

std::u16string textFailure(const std::u16string& name, const std::string& reason) {
    return u"Can't write " + name + u": " + utf8ToUtf16(reason);
}

std::u16string packageFailure(const std::u16string& name, const std::string& reason) {
    return u"Can't export " + name + u": " + utf8ToUtf16(reason);
}

// The export's colours of code, from the editor's highlighter, which any thread may call.
HTMLCodeStyle windowCodeStyle(const ThemeSpec& theme) {
    CodeHighlighter* highlighter = EditorAdapter::highlighter();
    // The empty deleter makes this a shared pointer in form only: the highlighter isn't owned
    // here, and letting go of the code style must not delete it.
    return makeHTMLCodeStyle(std::shared_ptr<CodeHighlighter>(highlighter, [](CodeHighlighter*) {}), theme);
}

// An id: link to a heading of another file goes to that file's page. The
// index answers from any thread and is held here, so that a page built on a
// worker never reaches the workspace.
ExportPolicy linkingPolicy(WorkspaceModel* workspace) {
    ExportPolicy policy;
    // Without a workspace the index is null and each lookup answers that the heading is unknown.
    // When several headings carry the same id, the first one the index returns is taken.
    policy.headingWithID = [index = workspace ? workspace->sharedIndex() : nullptr](
                               std::u16string_view id) -> std::optional<ExportPolicy::LinkedHeading> {
        if (!index) return std::nullopt;
        try {
            const auto found = index->headings(id, Overlay{});
            if (found.empty()) return std::nullopt;
            return ExportPolicy::LinkedHeading{utf8ToUtf16(found.front().path), found.front().title};
        } catch (const std::exception&) {
            return std::nullopt; // an index that can't answer knows no heading
        }
    };
    return policy;
}

} // namespace

void MainController::exportDocument(const std::u16string& format,
                                    const std::optional<std::u16string>& destination, bool open, bool subtree,
                                    bool bodyOnly) {
    // The agenda calendars are made from the agenda's files, not the focused document, so they
    // branch off before exportJob, which would turn them away with "No file is open".
    if (format == u"icalendar-agenda" || format == u"icalendar-combined") {
        exportAgendaCalendars(format == u"icalendar-combined");
        return;
    }
    const std::optional<ExportJob> job = exportJob(format, destination, open, subtree, bodyOnly);
    if (!job) {
        return;
    }
    // The order of the branches matters. latex and text are taken here before the Emacs branch,
    // though emacsFunction knows them too, because Emacs is only their fallback; that leaves pdf
    // for the last branch. print-pdf goes to the PDF writer when there is one and to the rich
    // writers otherwise.
    if (format == u"icalendar") {
        exportCalendarFile(*job);
    } else if (format == u"html" || format == u"html-open" || format == u"markdown") {
        exportMarkup(*job);
    } else if (format == u"latex" || format == u"text") {
        exportLaTeXOrText(*job);
    } else if (format == u"odt") {
        writeExport(
            job->output(u"odt"), job->path, job->opening,
            [&] {
                return ODTExport::document(job->exported(), job->settings, job->path, job->now,
                                           job->author.empty() ? std::nullopt : std::optional(job->author),
                                           job->language);
            },
            packageFailure, job->refusals);
    } else if (format == u"print-pdf" && pdfWriter_) {
        printPDF(*job);
    } else if (format == u"print-pdf" || format == u"docx" || format == u"rtf" || format == u"plain-text") {
        exportRich(*job);
    } else if (const std::u16string function = emacsFunction(format); !function.empty()) {
        exportWithEmacs(function, *job->text, job->path, job->subtreeCaret(), bodyOnly, destination,
                        job->opening);
    }
}

// Reads the window's state on the main thread in a fixed order: the document, then the settings,
// then the subtree, which is cut out with those settings, and last what depends on the format. An
// empty result means the reason has already been shown, so the caller just returns.
std::optional<MainController::ExportJob> MainController::exportJob(const std::u16string& format,
                                                                    const std::optional<std::u16string>& destination,
                                                                    bool open, bool subtree, bool bodyOnly) {
    const std::optional<std::u16string> path = session_.path();
    const std::optional<DocumentState> state = document().document();
    if (!path || !state) {
        commands_.show(u"No file is open");
        return std::nullopt;
    }
    ExportJob job;
    job.format = format;
    job.destination = destination;
    job.opening = open || format == u"html-open";
    job.subtree = subtree;
    job.bodyOnly = bodyOnly;
    job.path = *path;
    // The document's own text, read where it is: a file of megabytes is
    // not copied for an export that only reads it.
    job.text = state->sharedText();
    // This comes ahead of the first read of the settings and the theme, here as in
    // exportAgendaCalendars and copyRichText; keep that order when moving code.
    config_->start(true);
    job.settings = SetupFile::resolvingSetupFiles(OrgPreferences::orgSettings(settings_), *job.text, *path,
                                                  SetupFile::readFile);
    job.caret = focusedCaret();
    if (subtree) {
        // An empty result means the caret lies in no subtree; the export ends there rather than
        // falling back to the whole document.
        job.alone = ExportScope::subtree(*job.text, job.caret, job.settings);
        if (!job.alone) {
            commands_.show(u"Not in a subtree");
            return std::nullopt;
        }
    }
    job.now = std::chrono::system_clock::now();
    // For /n/plan.org the title handed to the page is "plan" and the folder is "/n".
    job.title = fs::path(*path).stem().u16string();
    job.folder = fs::path(*path).parent_path().u16string();
    job.author = OrgPreferences::icalendarOptions(settings_).userFullName;
    job.language = OrgPreferences::exportLanguage(settings_);
    // These are the formats whose output is built with ExportJob::page. A new format that uses
    // page() has to be listed here, or its code gets no colours and its id: links no lookup.
    if (format == u"html" || format == u"html-open" || format == u"print-pdf" || format == u"docx" ||
        format == u"rtf" || format == u"plain-text") {
        job.codeStyle = windowCodeStyle(config_->theme());
        job.policy = linkingPolicy(workspace_);
    }
    // Emacs expands includes its own way and says so itself.
    if (emacsFunction(format).empty()) {
        // Asked of exported(), so the export of a subtree mentions only the includes within it,
        // and asked after the policy is set, since the policy is passed along.
        job.refusals = refusalsSentence(HTMLExport::refusedIncludes(job.exported(), job.path, job.policy));
    }
    return job;
}

void MainController::exportCalendarFile(const ExportJob& job) {
    const std::u16string target = job.output(u"ics");
    // ICalendarFiles writes the file itself, so this export doesn't pass through writeExport and
    // must make the check against overwriting its source on its own.
    if (sameFile(target, job.path)) {
        commands_.show(u"Can't write " + fileName(target) + u": it is the file being exported");
        return;
    }
    try {
        const std::u16string written =
            ICalendarFiles::exportDocument(*job.text, job.path, job.settings,
                                           OrgPreferences::icalendarOptions(settings_), job.subtreeCaret(), target);
        commands_.show(u"Exported to " + fileName(written) + job.refusals);
        if (job.opening && platform_.openURL) {
            platform_.openURL(QUrl::fromLocalFile(QString::fromStdU16String(written)));
        }
    } catch (const std::exception& error) {
        commands_.show(u"Can't export: " + utf8ToUtf16(reasonOf(error)));
    }
}

void MainController::exportMarkup(const ExportJob& job) {
    // Everything but markdown is a page here: html and html-open give the same bytes and the same
    // extension, and differ only in job.opening.
    const bool markdown = job.format == u"markdown";
    writeExport(
        job.output(markdown ? u"md" : u"html"), job.path, job.opening,
        [&] {
            return utf8Bytes(markdown ? MarkdownExport::document(job.exported(), job.settings, job.path, job.now,
                                                                 job.bodyOnly)
                                      : job.page(job.bodyOnly));
        },
        textFailure, job.refusals);
}

void MainController::exportLaTeXOrText(const ExportJob& job) {
    const bool latex = job.format == u"latex";
    std::u16string produced;
    // The text is produced here and not inside writeExport's callback, so that a refusal can still
    // be handed to Emacs. Inside the callback it would end as a failure message.
    try {
        produced = latex ? LaTeXExport::document(job.exported(), job.settings, job.path, job.now, job.bodyOnly,
                                                 job.author, job.language, CalendarContext::systemZone().zoneID(),
                                                 true)
                         : ASCIIExport::document(job.exported(), job.settings, job.path, job.now,
                                                 ASCIIExport::Charset::ascii, job.bodyOnly, job.author,
                                                 job.language, true);
    } catch (const std::exception& refusal) {
        // Emacs is looked for only after the built-in exporter has refused. Without it the refusal
        // itself is the message; with it the export starts over from the whole text and the caret.
        if (!EmacsRunner::executable(BabelRunner::environment(programs_), programs_.emacsCandidates)) {
            commands_.show((latex ? u"Can't export to LaTeX: " : u"Can't export to plain text: ") +
                           utf8ToUtf16(refusal.what()));
            return;
        }
        exportWithEmacs(emacsFunction(job.format), *job.text, job.path, job.subtreeCaret(), job.bodyOnly,
                        job.destination, job.opening);
        return;
    }
    // A document for pdflatex (no fontspec in its preamble) that holds a
    // character pdflatex has no definition for compiles with lualatex or
    // xelatex only: the message says so.
    std::u16string note;
    // The presence of fontspec in the result tells that the document isn't meant for pdflatex, and
    // the search for characters is skipped.
    if (latex && produced.find(u"\\usepackage{fontspec}") == std::u16string::npos)
        if (const auto character = LaTeXExport::beyondPdflatex(produced)) {
            char hex[16];
            // Four digits at least, in capitals: 0xE9 prints as U+00E9. The highest code point,
            // U+10FFFF, takes eight characters and the closing zero, well within the buffer.
            std::snprintf(hex, sizeof hex, "U+%04X", unsigned(*character));
            note =
                u"; pdflatex can't take its " + utf8ToUtf16(hex) + u": compile it with lualatex or xelatex";
        }
    writeExport(
        job.output(latex ? u"tex" : u"txt"), job.path, job.opening, [&] { return utf8Bytes(produced); },
        textFailure, note + job.refusals);
}

void MainController::printPDF(const ExportJob& job) {
    commands_.show(u"Exporting to PDF\u2026");
    // The page prints in the web engine while the window goes on; the
    // file is written when the bytes come back.
    pdfWriter_(job.page(false), job.folder, OrgPreferences::pdfOptions(settings_),
               [self = QPointer<MainController>(this), target = job.output(u"pdf"), document = job.path,
                opening = job.opening, refusals = job.refusals](std::vector<std::uint8_t> bytes,
                                                                std::optional<std::u16string> failure) {
                   // The callback may come after the window has closed. For the same reason it
                   // holds copies of the names and flags instead of the job, which is a reference
                   // to the caller's local.
                   if (!self) {
                       return;
                   }
                   self->writeExport(
                       target, document, opening,
                       [&]() -> Bytes {
                           // The writer's failure is thrown from within the producer so that
                           // writeExport reports it like any other failed export, with the same
                           // wording and with no file written.
                           if (failure) {
                               throw UserError(utf16ToUtf8(*failure));
                           }
                           return std::move(bytes);
                       },
                       packageFailure, refusals);
               });
}

void MainController::exportRich(const ExportJob& job) {
    // The writers are optional. print-pdf also ends up here when the window has no PDF writer, and
    // is then refused under its title from the command table.
    if (!richWriters_.write) {
        commands_.show(commandTitle(job.format) + u" isn't available yet.");
        return;
    }
    if (job.format == u"print-pdf") {
        commands_.show(u"Exporting to PDF\u2026");
    }
    // The page and the writer's reading of it take a second for a file of
    // megabytes: both run on a worker, over the job's snapshot of the
    // document, while the window goes on; the file is written when the
    // bytes come back.
    QThreadPool::globalInstance()->start([self = QPointer<MainController>(this), write = richWriters_.write,
                                          job = std::make_shared<const ExportJob>(job),
                                          target = job.output(richExtension(job.format))] {
        // From here to the queued call the code runs on a pool thread. It uses the copied writer
        // and the shared job; self is only carried along and is looked at again on the main
        // thread.
        Bytes bytes;
        std::optional<std::string> reason;
        std::u16string note;
        try {
            // The writer may fill note with a remark of its own; it is put before the sentence on
            // refused includes and shown after the file's name.
            bytes = write(job->format, job->page(false), job->folder, note);
        } catch (const std::exception& error) {
            // An exception must not leave the worker's task, so only its reason crosses to the
            // main thread, where the producer throws it again for writeExport to report.
            reason = reasonOf(error);
        }
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) {
            return; // the program is ending
        }
        // The call is queued on the application object and not on the controller, which may be
        // gone by now; the lambda checks self once it runs. It is mutable so that the bytes can be
        // moved out instead of copied.
        QMetaObject::invokeMethod(
            application,
            [self, target, document = job->path, opening = job->opening, bytes = std::move(bytes), reason,
             note = note + job->refusals]() mutable {
                if (!self) {
                    return;
                }
                self->writeExport(
                    target, document, opening,
                    [&]() -> Bytes {
                        if (reason) {
                            throw UserError(*reason);
                        }
                        return std::move(bytes);
                    },
                    packageFailure, note);
            },
            Qt::QueuedConnection);
    });
}

// The common last step of the exports that have their bytes in memory: refuse to overwrite the
// document, produce the bytes, ask if needed, then write and report. It runs on the main thread,
// as it shows messages and may set a prompt. With a prompt it returns before anything is written.
void MainController::writeExport(
    const std::u16string& output, const std::u16string& document, bool open,
    const std::function<Bytes()>& produce,
    const std::function<std::u16string(const std::u16string& name, const std::string& reason)>& failure,
    const std::u16string& note) {
    const std::u16string name = fileName(output);
    if (sameFile(output, document)) {
        commands_.show(u"Can't write " + name + u": it is the file being exported");
        return;
    }
    Bytes bytes;
    try {
        // The callers' producers hold references to their locals, which is sound only because the
        // producer runs here, before writeExport returns. What outlives the call is the closure
        // below, which has the bytes and its own copies of the names.
        bytes = produce();
    } catch (const std::exception& error) {
        commands_.show(failure(name, reasonOf(error)));
        return;
    }
    // Runs at once or when the prompt is answered, perhaps with the window closed in between,
    // hence the check of self. The caller passes the name to show: the bare file name normally,
    // the path with a tilde after a prompt.
    const auto write = [self = QPointer<MainController>(this), output, name, open, bytes = std::move(bytes),
                        failure, note](const std::u16string& shown) {
        if (!self) {
            return;
        }
        try {
            fs::create_directories(fs::path(output).parent_path());
            CoordinatedFileSystem(false).replace(fs::path(output), bytes);
        } catch (const std::exception& error) {
            self->commands_.show(failure(name, reasonOf(error)));
            return;
        }
        self->commands_.show(u"Exported to " + shown + note);
        if (open && self->platform_.openURL) {
            self->platform_.openURL(QUrl::fromLocalFile(QString::fromStdU16String(output)));
        }
    };
    // A document may name a file anywhere; replacing one outside its own
    // folder waits for a yes.
    std::error_code error;
    // Both conditions are needed for the question. A new file outside the folder is written
    // without asking, and so is a replacement within the document's own folder, which is the usual
    // second export of the same file.
    if (ExportScope::outsideDocumentFolder(document, output) && fs::exists(fs::path(output), error)) {
        const std::u16string shown = OrgPaths::abbreviatingWithTilde(output, OrgPaths::home());
        Prompt prompt;
        prompt.key = u"confirm";
        prompt.message = u"Replace " + shown + u"? (yes, no)";
        prompt.choices = {u"yes", u"no"};
        prompt.requireMatch = true;
        commands_.setPrompt(PromptRequest{QUuid::createUuid(), std::move(prompt),
                                          [self = QPointer<MainController>(this), write,
                                           shown](const std::optional<std::u16string>& answer) {
                                              // A dismissed prompt gives no answer, which isn't
                                              // equal to "yes" and so counts as a no.
                                              if (answer == u"yes") {
                                                  write(shown);
                                              } else if (self) {
                                                  self->commands_.show(u"Not exported");
                                              }
                                          }});
        return;
    }
    write(name);
}

// Takes the whole text and a position, not a cut-out subtree. Emacs runs on a pool thread, the
// file it wrote is moved to the destination if one was chosen, and the outcome goes back to the
// main thread as a message.
void MainController::exportWithEmacs(const std::u16string& function, const std::u16string& text,
                                     const std::u16string& path, std::optional<std::int64_t> caret,
                                     bool bodyOnly, const std::optional<std::u16string>& destination,
                                     bool open) {
    commands_.show(u"Exporting with Emacs\u2026");
    // Emacs counts characters from 1, one per scalar value.
    const std::optional<std::int64_t> position =
        caret ? std::optional(EmacsRunner::emacsPosition(
                    text, std::clamp<std::int64_t>(*caret, 0, static_cast<std::int64_t>(text.size()))))
              : std::nullopt;
    // The job outlives this window possibly: it reports through the hub.
    QPointer<AppCommands> hub(&commands_);
    // A copy of the window's function, so that the finished file can be opened without reaching
    // back into the controller.
    const std::function<void(const QUrl&)> opener = [openURL = platform_.openURL](const QUrl& url) {
        if (openURL) {
            openURL(url);
        }
    };
    // Name no member of the controller inside this lambda: the default capture would then take the
    // this pointer along, and the job may run longer than the window lives. That is why programs_
    // is copied under a name of its own.
    commands_.runInEmacs([=, environment = programs_](std::stop_token stop, std::function<void()> done) {
        QThreadPool::globalInstance()->start([=] {
            std::u16string shown;
            std::optional<std::u16string> opened;
            try {
                fs::path result(EmacsRunner::exportFile(text, utf16ToUtf8(path), function, position, bodyOnly,
                                                        EmacsRunner::Seconds(120), stop, environment));
                // When the destination is the very path Emacs wrote to, nothing has to be moved.
                // The paths are compared in normal form, so that a "./" in one of them doesn't
                // matter.
                if (destination && fs::path(*destination).lexically_normal() != result.lexically_normal()) {
                    // Checked before the move, since moveOnto replaces a regular file without
                    // asking and would put the export over the document itself.
                    if (sameFile(*destination, path)) {
                        throw UserError("Can't write " + fs::path(*destination).filename().string() +
                                        ": it is the file being exported");
                    }
                    moveOnto(result, fs::path(*destination));
                    result = fs::path(*destination);
                }
                shown = u"Exported to " + result.filename().u16string();
                opened = result.u16string();
            } catch (const Cancelled&) {
                // This handler has to stay ahead of the general one, so that a cancelled export
                // reads as cancelled and not as a failure.
                shown = u"Export canceled";
            } catch (const std::exception& error) {
                shown = utf8ToUtf16(reasonOf(error));
            }
            QMetaObject::invokeMethod(
                hub,
                [hub, shown, opened, open, opener, done] {
                    if (hub) {
                        hub->show(shown);
                    }
                    if (open && opened) {
                        opener(QUrl::fromLocalFile(QString::fromStdU16String(*opened)));
                    }
                    // Called last, after success, failure and cancelling alike, to tell runInEmacs
                    // that the job is over.
                    done();
                },
                Qt::QueuedConnection);
        });
    });
}

// Works out a name and writes nothing. It uses the default settings, so no setup file is read for
// it. Without an editor there is no caret to trust, and the name is that of the whole document.
std::u16string MainController::exportTarget(const std::u16string& extension, bool subtree) const {
    const std::u16string path = session_.path().value_or(u"");
    const std::optional<DocumentState> state = document().document();
    const std::u16string text = state ? *state->sharedText() : std::u16string();
    const std::optional<std::int64_t> at =
        subtree && commands_.editor() ? std::optional(focusedCaret()) : std::nullopt;
    return ExportScope::output(path, ExportScope::fileName(text, at, OrgSettings::defaults()), extension);
}

bool MainController::exportSubtreeAvailable() const {
    const std::optional<DocumentState> state = document().document();
    // The editor is required because focusedCaret would answer 0 without one, and offset 0 may
    // well lie in a document that opens with a heading.
    if (!state || !commands_.editor()) {
        return false;
    }
    return ExportScope::subtree(*state->sharedText(), focusedCaret(), OrgSettings::defaults()).has_value();
}

void MainController::exportAgendaCalendars(bool combined) {
    config_->start(true);
    const std::vector<std::u16string> paths = agendaFilePaths();
    const ICalendarOptions options = OrgPreferences::icalendarOptions(settings_);
    // Hands the calendar export one file's text and settings. The text of an open document comes
    // before the one on disk, so unsaved edits are exported too; a file that is neither open nor
    // readable gives nothing.
    const auto read = [this](const std::u16string& path) -> std::optional<ICalendarFiles::Document> {
        std::optional<std::u16string> text;
        for (const auto& [open, state] : document().openDocuments()) {
            if (open == path) {
                text = *state.sharedText();
                break;
            }
        }
        if (!text) {
            text = SetupFile::readFile(path);
        }
        if (!text) {
            return std::nullopt;
        }
        // Resolved for each file on its own, as each may name other setup files, and done before
        // the text is moved into the result below.
        OrgSettings settings = SetupFile::resolvingSetupFiles(OrgPreferences::orgSettings(settings_), *text,
                                                              path, SetupFile::readFile);
        return ICalendarFiles::Document{std::move(*text), std::move(settings)};
    };
    try {
        if (combined) {
            const std::u16string to = ICalendarFiles::combine(
                paths,
                OrgPaths::expandingTilde(OrgPreferences::icalendarCombinedFile(settings_), OrgPaths::home()),
                options, read);
            commands_.show(u"Exported " + utf8ToUtf16(std::to_string(paths.size())) + u" agenda files to " +
                           fileName(to));
        } else {
            const std::vector<std::u16string> written = ICalendarFiles::exportEach(paths, options, read);
            commands_.show(u"Exported " + utf8ToUtf16(std::to_string(written.size())) +
                           u" agenda files to iCalendar");
        }
    } catch (const std::exception& error) {
        commands_.show(u"Can't export: " + utf8ToUtf16(reasonOf(error)));
    }
}

void MainController::copyRichText() {
    const std::optional<std::u16string> path = session_.path();
    const std::optional<DocumentState> state = document().document();
    const std::optional<EditContext> context = commands_.editor() ? editContext() : std::nullopt;
    if (!path || !state || !context) {
        commands_.show(u"No file is open");
        return;
    }
    if (!richWriters_.copy) {
        commands_.show(u"Copy as Rich Text isn't available yet.");
        return;
    }
    config_->start(true);
    // The page is made by the copy's worker from what is read here: the
    // shared text (or the selection), the settings and the code style.
    const std::shared_ptr<const std::u16string> text = state->sharedText();
    OrgSettings settings = SetupFile::resolvingSetupFiles(OrgPreferences::orgSettings(settings_), *text, *path,
                                                          SetupFile::readFile);
    std::optional<std::u16string> selected;
    // Empty ranges are plain carets and are passed over; the first range with text is the one
    // copied. Of {5, 5} and {8, 12}, the second is taken, as four units from offset 8. With none,
    // the whole file is copied.
    for (const TextRange& range : context->selection()) {
        if (range.end > range.start) {
            selected = text->substr(std::size_t(range.start), std::size_t(range.end - range.start));
            break;
        }
    }
    // Noted now because selected is moved into the closure next, while the message at the end
    // still has to tell the two cases apart.
    const bool selection = selected.has_value();
    auto page = [text, selected = std::move(selected), title = fs::path(*path).stem().u16string(),
                 settings = std::move(settings), path = *path, now = std::chrono::system_clock::now(),
                 codeStyle = windowCodeStyle(config_->theme()),
                 language = OrgPreferences::exportLanguage(settings_)] {
        // A selection is rendered as a body only, a whole file as a full page.
        return HTMLExport::page(selected ? *selected : *text, title, settings, path, now, selected.has_value(),
                                codeStyle, language);
    };
    try {
        richWriters_.copy(std::move(page), fs::path(*path).parent_path().u16string());
        commands_.show(selection ? u"Copied the selection as rich text" : u"Copied the file as rich text");
    } catch (const std::exception& error) {
        commands_.show(utf8ToUtf16(error.what()));
    }
}

std::vector<std::u16string> MainController::agendaFilePaths() const {
    // The listed files (a folder standing for its Org files), relative names
    // against the first workspace folder; with no list, the workspace's Org
    // files, those in subfolders only when asked for.
    const std::vector<std::u16string> listed = OrgPreferences::agendaFiles(settings_);
    const bool subfolders = OrgPreferences::agendaSubfolders(settings_);
    std::vector<std::u16string> paths;
    const auto isOrgFile = [](const fs::path& file) { return file.extension() == ".org"; };
    // A list in the preferences replaces the workspace altogether: the subfolder and archive
    // settings below play no part in it, and a file named in it is taken whatever its extension.
    if (!listed.empty()) {
        const std::vector<std::string> roots =
            workspace_ ? workspace_->rootPaths() : std::vector<std::string>{};
        for (const std::u16string& entry : listed) {
            fs::path file(OrgPaths::expandingTilde(entry, OrgPaths::home()));
            if (file.is_relative() && !roots.empty()) {
                file = fs::path(roots.front()) / file;
            }
            std::error_code error;
            // Entries that are neither a folder nor a regular file, such as one since deleted,
            // drop out without a message.
            if (fs::is_directory(file, error)) {
                std::vector<std::u16string> inside;
                for (const fs::directory_entry& item : fs::directory_iterator(file, error)) {
                    if (item.is_regular_file(error) && isOrgFile(item.path())) {
                        inside.push_back(item.path().lexically_normal().u16string());
                    }
                }
                // A directory iterator gives its entries in no particular order; sorting makes the
                // files come out the same way each time. Only the folder's own entries are sorted,
                // so the order of the list itself stands.
                std::sort(inside.begin(), inside.end());
                paths.insert(paths.end(), inside.begin(), inside.end());
            } else if (fs::is_regular_file(file, error)) {
                paths.push_back(file.lexically_normal().u16string());
            }
        }
        return paths;
    }
    if (!workspace_) {
        return paths;
    }
    const bool excludeArchives = OrgPreferences::agendaExcludeArchives(settings_);
    for (const FileEntry& entry : workspace_->files()) {
        const fs::path file(entry.path);
        const bool archive = file.extension() == ".org_archive";
        // The extension of plan.org_archive is ".org_archive", so isOrgFile doesn't take it for an
        // Org file, and it gets in only when archives aren't excluded.
        if (!isOrgFile(file) && !(archive && !excludeArchives)) {
            continue;
        }
        // Without subfolders a file must lie directly in its root: with the root /n, /n/a.org
        // stays and /n/sub/b.org is left out. The normal form keeps a mere difference in spelling
        // from deciding it.
        if (!subfolders && file.parent_path().lexically_normal() != fs::path(entry.root).lexically_normal()) {
            continue;
        }
        paths.push_back(utf8ToUtf16(entry.path));
    }
    return paths;
}

} // namespace quivane
