/*
 * Files captured text into Org files through a document session. The keyed `capture` picks a
 * template, fills it with blank answers, lets `resolved` settle the target and hands the text to
 * the other `capture`, which settles the path, may ask for confirmation, creates a missing file
 * and has the session perform a `CapturePlacement`. ID and clock targets need `resolved` first,
 * because it finds their file. Failures travel back as `CaptureError` values inside variants, so
 * callers test the result before using it. The functions keep no state between calls; the rest
 * builds links, paths and the context that templates are filled from.
 */
#include "OrgApp/Capture/SessionCapture.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Capture/Capture.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace fs = std::filesystem;

// `Capture::placement` returns the whole new document text, and `TextEdit::between` turns the old
// and new text into the edit, tied to the revision it was computed from. The selection is an empty
// range at the entry's start; `SessionCapture::capture` reads the entry's offset back from it.
CommandStep CapturePlacement::run(const EditContext& context) const {
    const Capture::Result<Capture::Placed> placed = Capture::placement(
        text_, template_, context.text(), context.tree().settings(), context.now(), context.calendar());
    if (const auto* failure = std::get_if<Capture::Failure>(&placed)) {
        return CommandStep::failed(failure->message());
    }
    const Capture::Placed& result = std::get<Capture::Placed>(placed);
    return CommandStep::commit(EditResult{context.revision(),
                                          TextEdit::between(context.text(), result.text),
                                          std::vector<TextRange>{TextRange{result.start, result.start}},
                                          {}});
}

namespace SessionCapture {

namespace {

std::u16string quotedKey(std::u16string_view key) {
    return u"\"" + std::u16string(key) + u"\"";
}

// Where the path really lands, so that a link into the workspace counts as inside it.
std::u16string realPath(const std::u16string& path) {
    std::error_code error;
    // The weak form accepts a path whose last parts don't exist yet, which is normal for a target
    // still to be created. On an error the path is compared as given.
    const fs::path real = fs::weakly_canonical(fs::path(utf16ToUtf8(path)), error);
    return error ? path : utf8ToUtf16(real.string());
}

// What `makeFile` made, so that a capture that fails can take it back.
struct Made {
    // True only when this capture's own `open` created the file, so a file made by someone else is
    // not taken back.
    bool file = false;
    std::vector<fs::path> folders; // outermost first
};

// Makes a missing target file empty, with its folders; never truncates one
// that appeared meanwhile.
std::variant<Made, CaptureError> makeFile(const std::u16string& path) {
    const fs::path file(utf16ToUtf8(path));
    std::error_code error;
    Made made;
    // `symlink_status` doesn't follow links, so even a dangling link counts as present. The empty
    // `Made` then tells `unmake` to leave everything alone.
    if (fs::exists(fs::symlink_status(file, error))) return made;
    // Notes the missing folders before they are created, since afterwards they could not be told
    // from older ones. With only /w present, /w/a/b/x.org gives /w/a, then /w/a/b.
    for (fs::path folder = file.parent_path(); !folder.empty() && folder != folder.root_path();
         folder = folder.parent_path()) {
        if (fs::exists(fs::symlink_status(folder, error))) break;
        made.folders.insert(made.folders.begin(), folder);
    }
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), error);
    if (!error) {
        // O_EXCL makes the check and the creation one step. If the file appeared after the test
        // above, EEXIST counts as success, but `made.file` stays false.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            made.file = true;
        } else if (errno != EEXIST) {
            error = std::error_code(errno, std::generic_category());
        }
    }
    if (error) return CaptureError{u"Can't create " + path + u": " + utf8ToUtf16(error.message())};
    return made;
}

// Takes back what `makeFile` made for a capture that failed: the file while
// it is still empty, and the folders it leaves empty.
void unmake(const std::u16string& path, const Made& made) {
    const fs::path file(utf16ToUtf8(path));
    std::error_code error;
    if (made.file) {
        struct stat st {};
        // Looks at the file again just before unlinking: one that has gained content, or has been
        // replaced by a link or folder, stays.
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(file.c_str());
    }
    // Innermost first, because a parent only becomes empty once its child is gone.
    for (auto folder = made.folders.rbegin(); folder != made.folders.rend(); ++folder)
        fs::remove(*folder, error); // refuses a folder that is not empty
}

} // namespace

// Absolute names ignore the root, and a leading tilde goes to the home folder. Otherwise, the name
// is joined to the root, or to home when there is none: n.org under /w or /w/ gives /w/n.org. An
// empty name gives the base folder itself.
std::u16string resolve(std::u16string_view name, const std::optional<std::u16string>& root) {
    if (name.starts_with(u'/')) return std::u16string(name);
    if (name.starts_with(u'~')) return OrgPaths::expandingTilde(name, OrgPaths::home());
    const std::u16string base = root.value_or(OrgPaths::home());
    if (name.empty()) return base;
    return base.ends_with(u'/') ? base + std::u16string(name) : base + u"/" + std::u16string(name);
}

std::u16string targetFile(const CaptureTemplate& capture) {
    return capture.target.file().value_or(u"");
}

// An ID target keeps its template and gains the file the index knows. A clock target is rewritten
// as a heading target at the running entry's path and offset. Other targets come back unchanged
// and without a file, which leaves the path to `targetFile` and `resolve`.
std::variant<Resolved, CaptureError> resolved(const CaptureTemplate& capture, WorkspaceModel& workspace,
                                              DocumentSession& session, const ClockModel& clock) {
    if (const auto* id = std::get_if<CaptureTemplate::Target::Id>(&capture.target.value)) {
        std::vector<HeadingLocation> hits;
        try {
            // The index only: an ID that only unsaved text holds is not found.
            hits = workspace.index().headings(id->id, Overlay{});
        } catch (const std::exception&) {
            // An index that fails is reported like an unknown ID.
            hits.clear();
        }
        if (hits.empty()) return CaptureError{u"Cannot find target ID " + quotedKey(id->id)};
        // If several headings share the ID, the first hit wins.
        return Resolved{capture, utf8ToUtf16(hits.front().path)};
    }
    if (std::holds_alternative<CaptureTemplate::Target::Clock>(capture.target.value)) {
        const std::optional<ClockModel::Location> entry = clock.entry(session);
        if (!entry) return CaptureError{u"No running clock"};
        return Resolved{capture.retargeted(CaptureTemplate::Target::Heading{entry->path, entry->offset}),
                        entry->path};
    }
    return Resolved{capture, std::nullopt};
}

std::variant<Placed, CaptureError> capture(DocumentSession& session, const std::u16string& text,
                                           const CaptureTemplate& capture, const Filing& filing) {
    // A file already settled in `filing` takes precedence over the one the template names.
    const std::u16string path = filing.file ? *filing.file : resolve(targetFile(capture), filing.root);
    // Asked before anything is created, so declining leaves the disk untouched. The question
    // travels as a `CaptureError` with its flag set; calling again with `confirmed` true skips
    // this step.
    if (!filing.confirmed) {
        if (std::optional<std::u16string> question = Capture::confirmationFor(realPath(path), filing.roots)) {
            return CaptureError{std::move(*question), true};
        }
    }
    Made made;
    // A document already open in the session needs no file made for it, so `made` stays empty and
    // a later failure removes nothing.
    if (!session.isOpen(path)) {
        std::variant<Made, CaptureError> making = makeFile(path);
        if (auto* failure = std::get_if<CaptureError>(&making)) return *failure;
        made = std::get<Made>(std::move(making));
    }
    const CommandStep step =
        session.perform(CapturePlacement(text, capture), path, 0, std::nullopt, {}, filing.now);
    if (const std::u16string* message = step.failureMessage()) {
        unmake(path, made);
        return CaptureError{*message};
    }
    if (const EditResult* result = step.editResult()) {
        const std::int64_t offset =
            result->selection && !result->selection->empty() ? result->selection->front().start : 0;
        return Placed{path, offset};
    }
    return CaptureError{u"Can't capture there."};
}

std::variant<CaptureTemplate, CaptureError> capture(DocumentSession& session, const std::u16string& text,
                                                    const std::optional<std::u16string>& templateKey,
                                                    const std::vector<CaptureTemplate>& templates,
                                                    WorkspaceModel& workspace, const ClockModel& clock,
                                                    const std::u16string& clipboard,
                                                    const std::u16string& userName, Instant now) {
    const std::u16string key = templateKey.value_or(u"");
    const CaptureTemplate* chosen = nullptr;
    for (const CaptureTemplate& candidate : templates) {
        // No key, or an empty one, takes the first template; with duplicate keys the earlier one
        // wins.
        if (key.empty() || candidate.key == key) {
            chosen = &candidate;
            break;
        }
    }
    if (!chosen) return CaptureError{u"No capture template " + quotedKey(key)};

    std::vector<std::u16string> allTags;
    try {
        allTags = workspace.index().tags();
    } catch (const std::exception&) {
        // A failing index costs only the tag list; the capture goes on.
        allTags.clear();
    }
    CaptureContext context(now, CalendarContext::systemZone(), text, u"", clipboard, u"", userName, u"", u"",
                           {}, std::move(allTags), -77);
    // Must come before `questions` and `fill`, as both work from this context.
    readsTemplateFiles(context, UserConfig::directory());
    const std::vector<Capture::Question> questions = Capture::questions(chosen->templateText, context);
    // One blank answer per question, since nobody is asked here: three questions give three blank
    // strings.
    const std::vector<std::u16string> answers(questions.size());
    const Capture::Result<Capture::Filled> filled = Capture::fill(chosen->templateText, context, answers);
    if (std::holds_alternative<Capture::Failure>(filled)) {
        return CaptureError{u"Can't fill template " + quotedKey(chosen->key)};
    }
    std::variant<Resolved, CaptureError> target = resolved(*chosen, workspace, session, clock);
    if (auto* failure = std::get_if<CaptureError>(&target)) return *failure;
    const Resolved& resolvedTarget = std::get<Resolved>(target);
    // `confirmed` is false, so a target that needs a yes comes back as an error carrying the
    // question, with nothing filed.
    const std::variant<Placed, CaptureError> placed = SessionCapture::capture(
        session, std::get<Capture::Filled>(filled).text, resolvedTarget.capture,
        Filing{firstRoot(workspace), resolvedTarget.file, now, roots(workspace), false});
    if (const auto* failure = std::get_if<CaptureError>(&placed)) return *failure;
    // The template as it was chosen, not the retargeted copy used for filing.
    return *chosen;
}

std::u16string captureAnnotation(const DocumentSession& session) {
    const std::shared_ptr<EditorPane>& pane = session.focused();
    if (!pane || !pane->path() || !session.isOpen(*pane->path())) return u"";
    return annotation(*pane->path(), pane->outline(), session.caret(*pane->path()), OrgPaths::home());
}

// Home is shortened only at a folder boundary: with home /h/u, /h/u/n.org becomes ~/n.org, while
// /h/u2/n.org stays whole.
std::u16string annotation(const std::u16string& path, const std::vector<OutlineEntry>& outline,
                          std::optional<std::int64_t> caret, std::u16string_view home) {
    const std::u16string shown =
        !home.empty() && path.size() > home.size() && path.starts_with(home) && path[home.size()] == u'/'
            ? u"~" + path.substr(home.size())
            : path;
    // Walks backwards, relying on the outline being in text order, to find the last heading at or
    // before the caret: with starts 0, 40 and 90 and caret 50, it is the one at 40. Without a
    // caret only a heading at offset 0 qualifies. If none does, the link names just the file.
    for (auto entry = outline.rbegin(); entry != outline.rend(); ++entry) {
        const bool qualifies = caret ? entry->start <= *caret : entry->start == 0;
        if (qualifies) {
            const std::u16string title = entry->title.text();
            return u"[[file:" + shown + u"::*" + title + u"][" + title + u"]]";
        }
    }
    return u"[[file:" + shown + u"]]";
}

void readsTemplateFiles(CaptureContext& context, const fs::path& folder) {
    context.directory = utf8ToUtf16(folder.string());
    // A template may name any file: only a regular one within the bound is
    // read, and a named pipe is never waited on.
    context.readFile = [](const std::u16string& path) -> std::optional<std::u16string> {
        std::string bytes;
        try {
            bytes = readBoundedFile(utf16ToUtf8(path), Bounds::insertedFile);
        } catch (const FileReadError& refusal) {
            // A missing file reads as no value, as does one that isn't valid UTF-8 below. Any
            // other refusal is thrown on to the caller of `readFile`.
            if (refusal.reason() == FileReadError::Reason::missing) return std::nullopt;
            throw;
        }
        if (!isValidUtf8(bytes)) return std::nullopt;
        return utf8ToUtf16(bytes);
    };
}

std::u16string userName() {
    // The strings `found` points to live in this buffer, so they are copied out before it goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return u"";
    const std::string gecos = found->pw_gecos ? found->pw_gecos : "";
    // The full name is the part before the first comma: "Full Name,Room 4" gives "Full Name". When
    // that is empty the login name is used.
    const std::string full = gecos.substr(0, gecos.find(','));
    return utf8ToUtf16(full.empty() ? std::string(found->pw_name ? found->pw_name : "") : full);
}

// No value when the workspace has no roots; `resolve` then falls back to the home folder.
std::optional<std::u16string> firstRoot(const WorkspaceModel& workspace) {
    const std::vector<std::string> paths = workspace.rootPaths();
    if (paths.empty()) return std::nullopt;
    return utf8ToUtf16(paths.front());
}

// Every root, in workspace order, for the confirmation check; relative names are resolved against
// the first one only.
std::vector<std::u16string> roots(const WorkspaceModel& workspace) {
    std::vector<std::u16string> out;
    for (const std::string& path : workspace.rootPaths())
        out.push_back(utf8ToUtf16(path));
    return out;
}

} // namespace SessionCapture
} // namespace quivane
