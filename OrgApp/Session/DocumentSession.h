#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QObject>

#include "OrgApp/Session/EditorPane.h"
#include "OrgApp/Session/LinkFollow.h"
#include "OrgApp/Support/Scheduler.h"
#include "OrgApp/Workspace/RefileSettings.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Commands/Tangle/Tangle.h"
#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Syntax/GreenTree.h"
#include "OrgDocument/Buffer.h"
#include "OrgDocument/FileStorage.h"
#include "OrgDocument/RecoveryStore.h"
#include "OrgDocument/Saving.h"
#include "OrgIndex/Snippet.h"

namespace quivane {

class WorkspaceModel;
class OrgTree;

// Automatic saving writes a changed file a moment after its last change;
// explicit saving writes only on request. Raw texts "automatic", "explicit".
enum class SaveMode { automatic, explicit_ };
std::u16string rawValue(SaveMode mode);
std::optional<SaveMode> saveModeFromRawValue(std::u16string_view raw);

// The one coordinator of open documents: one buffer per open file, every
// editor pane of every window, and the file system and recovery store every
// read and write goes through. Lives on the main thread.
// Debounces and autosaves run on the injected Scheduler, so tests drive them on
// virtual time; saves go through Saver, an automatic one writing a snapshot of
// the text off the main thread and keeping the bytes it wrote. The class is
// split by concern: code-block runs in DocumentSessionBabel.cpp, link following
// in DocumentSessionLinks.cpp, edits at a path (open or closed files) in
// DocumentSessionEdits.cpp, refile and archive in DocumentSessionRefile.cpp
// (the receiving file written first, then the source), tangling in
// DocumentSessionTangle.cpp, changes other programs made on disk in
// DocumentSessionChanges.cpp, attachments in DocumentSessionAttach.cpp.
class DocumentSession : public QObject {
    Q_OBJECT
  public:
    // One open file.
    struct Entry {
        std::u16string path; // as it was opened
        std::shared_ptr<DocumentBuffer> buffer;
        bool modelAside = false; // its model is being made on a worker (modelAside)
        std::optional<std::u16string> conflict; // a conflict with the file on disk waiting for the user
        // A conflict met by a save that replaced another program's version:
        // that version, which only the recovery folder still holds on disk,
        // and the text both sides started from.
        struct Replaced {
            std::u16string disk, base;
        };
        std::optional<Replaced> replaced;
        Scheduler::Handle autosave;
        struct Write;
        std::shared_ptr<Write> writing; // a save writing off the main thread
        // Saves asked for while a write was in flight, who wait for the
        // write that follows it.
        std::optional<std::vector<std::function<void(bool)>>> saveAgain;
        // The file as the last write off the main thread left it, or as a
        // load read it, holding the saved bytes: the watcher's news of that
        // very write is known as ours without reading the file back, and the
        // next write needs not read it before writing.
        std::optional<Saver::Known> written;
        // The watcher spoke while a write was in flight: the file is looked
        // at once the write is taken in.
        bool changedWhileWriting = false;
        // How many writes off the main thread in a row found the file
        // changed by another program and were started again.
        int rewrites = 0;
        // The file was found empty where its saved text was not. A program
        // that rewrites a file in place empties it first, so it is looked
        // at again a moment later and taken in only if it is still empty.
        Scheduler::Handle emptyCheck;
        bool emptyChecked = false; // this look is the one a moment later
        // The revision a change on disk was last taken in at: the editors'
        // news of that text is no edit of the user's.
        std::optional<std::int64_t> takenIn;
        // A change on disk being merged off the main thread, and whether the
        // watcher spoke again meanwhile.
        struct TakeIn;
        std::shared_ptr<TakeIn> takingIn;
        bool changedWhileTakingIn = false;
        // How many such merges in a row found the buffer changed when they
        // came back and were started again.
        int takeInTries = 0;
        // The revision whose text a failed save kept in the recovery store,
        // and the version it was kept as, which the next failure replaces.
        std::optional<std::int64_t> keptUnsaved;
        std::filesystem::path unsavedCopy;
        // Why the file can't be written on disk (its permissions or its
        // folder's), as last looked: the buffer is then shown read-only.
        std::optional<std::string> locked;
        // The reason of the last save that failed, until a save goes well.
        std::optional<std::u16string> saveFailure;
        // The file went away on disk while the buffer was open: the buffer
        // keeps its text, and a save writes the file again.
        bool missing = false;
        // The headings of the tree they were last found in, so that a buffer
        // taking this one's place over the same tree (the editor attaching),
        // or a file read on a worker, needs no second walk of a large tree.
        // The entries are shared with the panes that show them.
        struct Outline {
            GreenNodePtr tree;
            EditorPane::Outline entries;
        };
        mutable std::optional<Outline> outline;
    };

    DocumentSession(std::shared_ptr<FileSystem> fileSystem, std::shared_ptr<RecoveryStore> recovery,
                    std::shared_ptr<Scheduler> scheduler);
    ~DocumentSession() override;

    static bool isOrgPath(std::u16string_view path);

    // --- State ---
    const std::vector<std::shared_ptr<EditorPane>>& panes() const { return panes_; }
    const std::shared_ptr<EditorPane>& focused() const { return focused_; }
    void setFocused(const std::shared_ptr<EditorPane>& pane);
    const std::vector<std::u16string>& openPaths() const { return openPaths_; }
    const std::set<std::u16string>& dirtyPaths() const { return dirtyPaths_; }
    const std::optional<std::u16string>& lastError() const { return lastError_; }
    void setLastError(std::optional<std::u16string> error);
    SaveMode saveMode() const { return saveMode_; }
    void setSaveMode(SaveMode mode);
    Scheduler::Duration autosaveDelay() const { return autosaveDelay_; }
    void setAutosaveDelay(Scheduler::Duration delay) { autosaveDelay_ = delay; }
    const EditingOptions& options() const { return options_; }
    void setOptions(EditingOptions options) { options_ = std::move(options); }
    const OrgSettings& defaults() const { return defaults_; }
    void setDefaults(OrgSettings defaults) { defaults_ = std::move(defaults); }
    // New defaults while files are open: every open file is read again with
    // them (a new revision of each file they change).
    void changeDefaults(OrgSettings defaults);
    // Called with the path after every change notification.
    std::function<void(const std::u16string&)> textChanged;
    FileSystem& fileSystem() const { return *fileSystem_; }
    // The same, for work that reads files off the main thread.
    const std::shared_ptr<FileSystem>& sharedFileSystem() const { return fileSystem_; }
    RecoveryStore& recovery() const { return *recovery_; }

    // --- The focused pane ---
    std::optional<std::u16string> path() const;
    std::optional<DocumentState> document() const;
    std::int64_t caret() const;
    bool isOrg() const;

    // --- What is open ---
    std::vector<std::pair<std::u16string, DocumentState>> openDocuments() const;
    std::map<std::u16string, std::u16string> openTexts() const;
    // The same texts as the immutable values the documents share: nothing is copied.
    std::map<std::u16string, std::shared_ptr<const std::u16string>> sharedTexts() const;
    std::shared_ptr<const std::u16string> sharedText(const std::u16string& path) const;
    // Runs `body` on every open file's live state, without copying it;
    // `body` must not keep the reference.
    void
    readOpenDocuments(const std::function<void(const std::u16string&, const DocumentState&)>& body) const;
    std::optional<DocumentState> document(const std::u16string& path) const;
    std::optional<std::int64_t> caret(const std::u16string& path) const;
    bool isOpen(const std::u16string& path) const { return entry(path) != nullptr; }
    // The open buffer's state, else the file loaded without opening it;
    // nothing when it cannot be read, is missing or is not valid UTF-8.
    std::optional<DocumentState> copy(const std::u16string& path) const;
    bool isAttached(const DocumentBuffer* buffer, const std::u16string& path) const;

    // --- Loading and opening ---
    // A file's text; nothing when it cannot be read, is missing or is not
    // valid UTF-8. Reads setup files.
    std::optional<std::u16string> readText(const std::u16string& path) const;
    DocumentState loaded(Bytes bytes, const std::u16string& path) const;
    // Shows the file in the pane. A file of at least the background size is
    // read and parsed on the executor: the pane shows its path at once and
    // is opening (no buffer, so nothing edits it) until the buffer arrives
    // on the main thread. Another open in the pane, closing it or killing
    // the path meanwhile wins over the load; a failure is reported as for a
    // small file, and the pane goes back to what it showed.
    void open(const std::u16string& path);
    void open(const std::u16string& path, const std::shared_ptr<EditorPane>& pane);
    void setBackgroundOpenSize(std::uintmax_t bytes) { backgroundOpenSize_ = bytes; }
    static constexpr std::uintmax_t defaultBackgroundOpenSize = 16 * 1024 * 1024;
    // The headings of a text of at least this many units are walked again on
    // the executor after a pause in typing; a smaller one's on the spot,
    // where the walk takes less than starting a worker would.
    void setBackgroundOutlineSize(std::uintmax_t units) { backgroundOutlineSize_ = units; }
    static constexpr std::uintmax_t defaultBackgroundOutlineSize = 256 * 1024;
    // Brings the model of the open file at `path` up to date on the executor
    // when its text has at least the background model size in units and its
    // model lags the text: bringing it up to date reads again every top-level
    // section between the first and the last edit since it was last asked
    // for, seconds of a huge file's. True while that runs (`makingModels`
    // says so to readers who wait); false when a reader may ask the state on
    // the spot: the file is small or not open, or its model is current or
    // held by another reader.
    bool updateModelAside(const std::u16string& path);
    void setBackgroundModelSize(std::uintmax_t units) { backgroundModelSize_ = units; }
    static constexpr std::uintmax_t defaultBackgroundModelSize = 1024 * 1024;

    // --- Panes ---
    std::shared_ptr<EditorPane> makePane();
    void closePane(const std::shared_ptr<EditorPane>& pane);

    // --- The editor takes the plain buffer's place ---
    void attach(std::shared_ptr<DocumentBuffer> buffer, const std::u16string& path);
    void attach(std::shared_ptr<DocumentBuffer> buffer);
    // Re-reads the focused file's setup files against its current text.
    void refreshSetup();

    // --- Changes and saving ---
    void bufferChanged(const std::u16string& path);
    void bufferChanged();
    bool save();
    bool save(const std::u16string& path);
    // Whether a save is writing an open file of at least `units` UTF-16
    // units off the main thread now.
    bool isWriting(std::size_t units = 0) const;
    // Takes in every write in flight, waiting for it, and then writes the
    // saves asked for meanwhile: a quit asks only about what is unsaved
    // after them, not about text that a save is still writing.
    void settleWrites();
    // Whether the model of a file just opened is being made on a worker.
    bool makingModels() const;
    // Whether the unsaved text of a buffer, as it stands, is in the recovery
    // store (kept there when its save failed, or before it was closed).
    bool unsavedTextKept(const std::u16string& path) const;
    // Keeps the unsaved text of a buffer, as it stands, in the recovery
    // store, once per revision (replacing what an earlier call kept of the
    // same buffer); true when it is there, or when nothing is unsaved.
    bool keepUnsaved(const std::u16string& path);
    bool saveAll();
    // The same saves for a person at the window, who may type on: a text of
    // at least the background save size is written off the main thread as
    // the automatic save writes it, and the call returns at once. Keys typed
    // meanwhile edit the buffer, which then stays modified. A save asked
    // for while another write of the file is in flight follows that write.
    // `done`, if given, hears on the main thread, once the write is taken
    // in, whether it went without a failure and without a conflict. A
    // smaller text is saved on the spot, as `save` does.
    using SaveDone = std::function<void(bool)>;
    void saveInBackground(SaveDone done = {});
    void saveInBackground(const std::u16string& path, SaveDone done = {});
    void saveAllInBackground(SaveDone done = {});
    void setBackgroundSaveSize(std::uintmax_t units) { backgroundSaveSize_ = units; }
    static constexpr std::uintmax_t defaultBackgroundSaveSize = 256 * 1024;
    // A change on disk to a text of at least this many units is decoded,
    // merged and parsed off the main thread, and taken in on it while the
    // buffer still stands where the work began.
    void setBackgroundChangeSize(std::uintmax_t units) { backgroundChangeSize_ = units; }
    static constexpr std::uintmax_t defaultBackgroundChangeSize = 256 * 1024;

    // --- Buffers ---
    std::u16string bufferName(const std::u16string& path) const;
    std::vector<std::u16string> recentPaths() const;
    void cycle(std::int64_t step);
    void showPrevious();
    void kill(const std::u16string& path);
    void close();
    // Keeps an open file from being saved automatically while its file is
    // moved away: the pending save is cancelled and a write in flight ends
    // first. `resumeAutosave` schedules the save again for what is unsaved.
    void holdAutosave(const std::u16string& path);
    void resumeAutosave(const std::u16string& path);

    // --- Revealing positions ---
    // Asks the pane's view to scroll to and select an offset; every request
    // is new, even for the offset of the last one.
    void reveal(std::int64_t offset);
    void reveal(std::int64_t offset, EditorPane& pane);
    // The offset within the pane's text (a link may name any number), moved
    // off the second half of a surrogate pair.
    std::int64_t clampedOffset(std::int64_t offset, const EditorPane& pane) const;
    // Opens an index location's file in the focused pane and reveals its
    // heading: at the indexed offset while the file is unchanged, else by
    // its place among the headings, else by its title.
    void show(const HeadingLocation& location);
    std::int64_t requestID() const { return requestID_; }

    // The outline delay after the last change.
    static constexpr Scheduler::Duration outlineDelay{300};
    static constexpr Scheduler::Duration closedCopyLifetime{30'000};

    // --- Following links ---
    // Acts on the open documents for links into them (opening files in the
    // focused pane, revealing places) and answers with what is left for the
    // window. Without a workspace ID and Denote links find nothing.
    using IsText = std::function<bool(const std::u16string&)>;
    LinkFollow follow(const OrgLink& link, const WorkspaceModel* workspace, const IsText& isText);
    // An outside address, percent-encoded; a message when it is none.
    static LinkFollow url(const std::u16string& text);
    // A link path made absolute against the folder of `base`, else the home folder.
    static std::u16string resolve(const std::u16string& path, const std::optional<std::u16string>& base);
    // The file an attachment link at `at` of a document points to.
    static std::optional<std::u16string> attachmentPath(const std::u16string& path, std::int64_t at,
                                                        const OrgTree& tree,
                                                        const std::optional<std::u16string>& documentPath,
                                                        const std::u16string& idDir,
                                                        std::optional<bool> inherit);
    // Moves files into the attachments of the entry at `at` of any file, open
    // or not, and tags it; the message to show ("Nothing to attach", the
    // attached message, or what went wrong).
    std::u16string attach(const std::vector<std::u16string>& files, const std::u16string& path, std::int64_t at);
    // The attachment preferences links are followed with: the ID folder
    // root ("data/" when empty) and inheritance (none: the entry decides).
    void setAttachmentPreferences(std::u16string idDir, std::optional<bool> inherit) {
        attachIDDir_ = std::move(idDir);
        attachInherit_ = inherit;
    }

    // --- Tangling ---
    // Tangles the focused document's unsaved text and writes the files.
    // `question` is set (and nothing written) when the files need the
    // user's yes first; `message` is the line to show otherwise.
    struct Tangled {
        std::u16string message;
        std::optional<std::u16string> question;
    };
    Tangled tangle(const Tangle::Scope& scope, bool confirmed = false);

    // --- Code-block runs ---
    // The external programs (absent: only what runs in process) and the
    // threads the runs wait on; the window sets both at start-up.
    void setPrograms(std::shared_ptr<ProgramRunning> programs) { programs_ = std::move(programs); }
    const std::shared_ptr<ProgramRunning>& programs() const { return programs_; }
    void setExecutor(std::shared_ptr<BackgroundExecutor> executor) { executor_ = std::move(executor); }
    const std::shared_ptr<BackgroundExecutor>& executor() const { return executor_; }
    // Runs the job, and the jobs it needs first, against the focused file,
    // and writes the results into it as one undoable edit. One run at a time:
    // a new run stops the one before. `report` gets the run's final message
    // on the main thread, also when the run was stopped or replaced.
    // `context` may put another runner in front of the shared one for this
    // run and every job it needs, and may stop it.
    void startBabel(BabelJob job, std::function<void(const std::u16string&)> report,
                    ProgramContext context = {});
    void cancelBabel();
    // Evaluates an elisp link's form, once the user allowed it, and hands
    // `done` the text to show on the main thread: "FORM => VALUE" from the
    // runner, else the built-in interpreter's text, else the runner's error.
    void evaluateLink(const std::u16string& form, std::function<void(const std::u16string&)> done,
                      ProgramContext context = {});
    bool isRunningBabel() const { return babel_ != nullptr; }
    // Has Emacs recalculate the focused file's table (the range of a
    // table request, with its point and form) and puts the new table back
    // as one undoable edit, unless the table changed meanwhile. `done` gets
    // the message to show, on the main thread.
    void recalculateInEmacs(TextRange table, std::int64_t point, const std::u16string& form,
                            std::function<void(const std::u16string&)> done, ProgramContext context = {});
    // Where the job's file result lands for the focused file.
    std::optional<std::u16string> resultFile(const BabelJob& job) const;

    // --- Edits at a path ---
    // A place in a file: a path and a UTF-16 offset into its current text.
    struct Location {
        std::u16string path;
        std::int64_t offset = 0;
    };
    // The heading line a caller last saw: where it started and its text
    // without the line break.
    struct Expectation {
        std::int64_t start = 0;
        std::u16string line;
    };
    // Runs a command at the place, the selection one empty range there: in
    // the open buffer (autosave writes it), else on the file read, changed
    // and saved at once without opening it. With `expect`, the command runs
    // only while that line still stands at its start.
    CommandStep perform(const OrgCommand& command, const std::u16string& path, std::int64_t at,
                        const std::optional<Expectation>& expect,
                        const std::map<std::u16string, std::u16string>& answers, Instant now);
    // Why an open file is shown read-only because it can't be written on
    // disk, as a sentence ("notes.org can't be changed: it is read-only on
    // disk."); nothing when it can be, or is not open. A locked file is
    // looked at again every few seconds, so that making it writable
    // elsewhere is noticed.
    std::optional<std::u16string> lockedReason(const std::u16string& path) const;
    // Why an open buffer's text is not in its file, as a sentence a question
    // can show: a conflict waiting for the user, a file or folder that can't
    // be written, or the last save's failure; nothing when none of these holds.
    std::optional<std::u16string> unsavedReason(const std::u16string& path) const;
    // The open buffer's text, else the file's; nothing when it cannot be
    // read, is missing or is not valid UTF-8.
    std::optional<std::u16string> text(const std::u16string& path) const;
    // Where the heading line now starts as a whole line, the occurrence
    // nearest `near`; nothing when it stands nowhere.
    std::optional<std::int64_t> locateHeading(const std::u16string& path, std::u16string_view line,
                                              std::int64_t near) const;

    // --- Refile and archive ---
    // Each moves an entry (`from`, else the one at the focused caret) and
    // answers the sentence to show: nothing only when there is no place and
    // no focused file. Another file is written first and the entry taken
    // from its source after, so a failure between leaves it in both.
    std::optional<std::u16string> refile(const RefileTarget& target, const std::optional<Location>& from,
                                         bool keep, Instant now);
    // A new empty child heading under the target, as a target of its own.
    struct RefileFailure {
        std::u16string message;
        bool operator==(const RefileFailure&) const = default;
    };
    std::variant<RefileTarget, RefileFailure> createRefileChild(const RefileTarget& under,
                                                                const std::u16string& title, Instant now);
    // The insertion that adds such a child to a text: after the last line
    // that is not blank of the parent's subtree (`parent` none: of the file).
    struct NewChild {
        TextEdit edit;
        std::int64_t start = 0;
        std::int64_t level = 0;
        bool operator==(const NewChild&) const = default;
    };
    static NewChild newChild(std::u16string_view text, std::optional<std::int64_t> parent,
                             const std::u16string& title);
    // `question` is set, and nothing written, when the archive file lies
    // outside the workspace folders and the source file's folder and the
    // user has not said yes (`confirmed`) to it.
    struct Archived {
        std::optional<std::u16string> message;
        std::optional<std::u16string> question;
    };
    Archived archive(const std::optional<Location>& from, Instant now, bool confirmed = false);
    // The file the entry would be archived to; nothing when its file can't
    // be read or its archive location is invalid.
    std::optional<std::u16string> archiveFile(const std::optional<Location>& from, Instant now) const;
    // The workspace's root folders, which archive files may lie in without asking.
    std::function<std::vector<std::u16string>()> workspaceRoots;
    // Called once refile or archive moved an entry out of the file `from`
    // into another file `to`, both written, so that what follows a line of
    // the entry (the running clock) can follow it there.
    std::function<void(const std::u16string& from, const std::u16string& to)> entryMoved;

    // A version of a file this session wrote and took in as its saved text.
    struct WrittenVersion {
        std::u16string path;
        OrgTree tree; // of the text written
        // The model of `tree` when the document still stands at it; else none.
        std::shared_ptr<const DocumentModel> model;
        bool hasBOM = false;
        OrgSettings parsedWith;
        // For a file just read into a new buffer rather than written: its
        // size and modification time as the read found them, unchanged
        // from before the read to after it.
        struct Found {
            std::int64_t size = 0;
            double mtime = 0;
        };
        std::optional<Found> read;
    };
    // Told of each such version on the main thread, so that a reader of the
    // file (the index) takes it from the document instead of reading the
    // file back and parsing it again; also of the version a file was opened
    // at, with `read` set.
    std::function<void(WrittenVersion)> onWritten;
    // Told on the main thread as a write of a file begins, with the tree of
    // the text it writes (no model, no `read`), so that a reader meeting the
    // file before `onWritten` can take that text from the tree too. What it
    // returns is kept until the write has ended, however it ends.
    std::function<std::shared_ptr<const void>(WrittenVersion)> onWriting;
    // Asked on the main thread as an Org file begins to load off it. What it
    // returns, when anything, is given the version the load parsed (with
    // `read` set, no model) on the load's worker as soon as it is made, so
    // that a reader meeting the file meanwhile (the index) waits for that
    // parse instead of making its own beside it; it is kept until the load
    // has ended, however it ends.
    std::function<std::function<void(WrittenVersion)>(const std::u16string& path)> onLoading;
    // Runs `done` once no file is being read off the main thread: at once
    // when none is, else when the last load ends (opened, failed or dropped).
    void whenLoaded(std::function<void()> done);

    // --- Changes on disk ---
    // Takes what another program wrote into the open file at the path: a
    // clean buffer reloads, unsaved changes merge line by line, or the entry
    // gets a conflict that waits for the user (and stops autosaving).
    void fileChanged(const std::u16string& path);
    // The focused file's conflict sentence, if any.
    std::optional<std::u16string> conflict() const;
    struct ConflictVersions {
        std::u16string mine, disk, base;
    };
    // The three texts of the focused file's conflict; nothing without a
    // conflict or when the file cannot be read.
    std::optional<ConflictVersions> conflictVersions() const;
    // The ways out of a conflict; failures go to lastError.
    void keepMine();
    void useDiskVersion();
    void mergeConflictWithMarkers();

    // --- Sync-conflict copies and recovery versions ---
    enum class CopyResolution { keepFile, useCopy, merge };
    struct RecoveryVersion {
        std::filesystem::path url;
        std::chrono::system_clock::time_point date;
        std::u16string label;
        bool operator==(const RecoveryVersion&) const = default;
    };
    // The copies a synchronisation tool left beside the focused file, oldest first.
    std::vector<std::filesystem::path> syncConflictCopies() const;
    // Nothing on success, else the sentence to show.
    std::optional<std::u16string> resolve(const std::filesystem::path& copy, CopyResolution resolution);
    // The focused file's kept versions, newest first.
    std::vector<RecoveryVersion> recoveryVersions() const;
    // A kept version's date and label, read from its file name.
    static RecoveryVersion recoveryVersion(const std::filesystem::path& file);
    std::optional<std::u16string> recoveryText(const std::filesystem::path& file) const;
    // Puts a kept version into the focused buffer as one undoable edit.
    std::optional<std::u16string> restore(const std::filesystem::path& file);

  Q_SIGNALS:
    // A document's text changed, heard as it changes: the panes' edit
    // version follows with the outline, a moment later for a big file.
    void textEdited();
    void panesChanged();
    void focusedChanged();
    void openPathsChanged();
    void dirtyPathsChanged();
    void lastErrorChanged();
    void saveModeChanged();
    void isRunningBabelChanged();
    // A save that wrote off the main thread has been taken in (`isWriting`
    // may still hold: another write can follow it at once).
    void writeTakenIn();

  private:
    // An entry's file and an edit context of it. `sourceHash` is the
    // SHA-256 of the bytes a closed file was read from, so that an edit
    // computed from them is applied only to the same bytes.
    struct Source {
        std::u16string path;
        EditContext context;
        std::optional<std::string> sourceHash;
    };
    std::optional<EditContext> editContext(Instant now) const;
    std::optional<Source> source(const std::optional<Location>& location, Instant now) const;
    // Applies a ready edit result; the failure sentence, or nothing.
    std::optional<std::u16string> applySource(const EditResult& result, const Source& source, Instant now);
    CommandStep performAt(const OrgCommand& command, const std::u16string& path, std::int64_t at,
                          const std::optional<Expectation>& expect,
                          const std::map<std::u16string, std::u16string>& answers, Instant now,
                          const std::optional<std::string>& sourceHash);
    std::shared_ptr<Entry> entry(const std::u16string& path) const;
    std::shared_ptr<Entry> current() const;
    // Tells `onWritten` of the version just written, whose tree is `tree`
    // (none: the document's own, when it stands at the saved text).
    void noteWritten(const Entry& e, const std::optional<OrgTree>& tree);
    // Tells `onWritten` of the version a new buffer was read at.
    // `withModel` where the buffer's model was made with its tree off the
    // main thread; elsewhere asking for it would make it here.
    void noteRead(const Entry& e, const std::optional<WrittenVersion::Found>& found, bool withModel);
    // Runs the waiters of `whenLoaded` once no load is left.
    void loadsSettled();
    // A file being read off the main thread and the panes waiting for it.
    struct Load {
        std::u16string path;
        std::vector<std::weak_ptr<EditorPane>> panes;
        // The open path the new entry is placed after.
        std::optional<std::u16string> after;
        // What waits for the buffer (revealing a heading in it).
        std::vector<std::function<void()>> then;
    };
    struct Loaded;
    std::shared_ptr<Load> loading(const std::u16string& path) const;
    void startLoad(const std::u16string& path, const std::shared_ptr<EditorPane>& pane);
    void finishLoad(const std::shared_ptr<Load>& load, Loaded result);
    // Makes the model of a file just loaded on a worker and hands it to the
    // file's state, unless a reader made one first.
    void modelAside(const std::shared_ptr<Entry>& e);
    // The same for a model taken out of the state to be brought up to date.
    void modelAside(const std::shared_ptr<Entry>& e, DocumentState::LaggingModel lag);
    // Prints the bytes of a file just loaded on a worker, from its text, so
    // that the first write knows the file by `stamp` as later ones know it
    // by their own write's (Entry::written).
    void printAsRead(const std::shared_ptr<Entry>& e, const FileStamp& stamp);
    // Takes the pane out of the load it waits for, if any, and back to the
    // file it showed before; a load no pane waits for is dropped.
    void leaveLoad(const std::shared_ptr<EditorPane>& pane);
    // Puts the path in front of the pane (its tab, its history).
    void present(const std::u16string& path, EditorPane& pane);
    // The pane forgets the path, and shows another open file if it showed it.
    void moveOn(EditorPane& pane, const std::u16string& path);
    void show(const std::shared_ptr<Entry>& entry, EditorPane& pane, bool keepReveal = false);
    void refresh(EditorPane& pane, bool outline);
    void refresh(const Entry& entry);
    void refreshLists();
    void changed(const std::shared_ptr<Entry>& entry);
    struct BabelRun;
    void nextBabelStep(const std::shared_ptr<BabelRun>& run);
    void runBabelJob(const std::shared_ptr<BabelRun>& run, std::shared_ptr<const BabelJob> job,
                     std::function<void(const BabelOutput&)> then);
    void finishBabel(const std::shared_ptr<BabelRun>& run, const BabelOutput& output);
    void endBabel(const std::shared_ptr<BabelRun>& run, const std::u16string& message);
    LinkFollow followFile(const OrgLink& link, const IsText& isText);
    LinkFollow searchCurrent(const std::u16string& option);
    LinkFollow shown(const Links::SearchResult& result);
    LinkFollow followDenote(const OrgLink& link, const WorkspaceModel* workspace);
    void scheduleAutosave(const std::shared_ptr<Entry>& entry);
    // Runs work on the entry after delay, unless the session or the entry is
    // gone by then.
    Scheduler::Handle afterFor(const std::shared_ptr<Entry>& entry, Scheduler::Duration delay,
                               std::function<void(const std::shared_ptr<Entry>&)> work);
    // Brings the panes of an entry to its current headings, walked off the
    // main thread when the tree changed.
    void updateOutline(const std::shared_ptr<Entry>& entry);
    // `differsFrom`, when given, is a list found unlike the entry's.
    void showOutline(const Entry& entry, const EditorPane::Outline& differsFrom = nullptr);
    // The automatic save: the text is written off the main thread.
    void autosave(const std::shared_ptr<Entry>& entry);
    void saveInBackground(const std::shared_ptr<Entry>& entry, std::vector<SaveDone> done);
    // Writes the entry's text off the main thread; `done` hears how it went.
    void startWrite(const std::shared_ptr<Entry>& entry, std::vector<SaveDone> done);
    // Takes the entry's write in, waiting for it, or writing it here when
    // it has not begun (whoever asks waits for it either way).
    void settleWrite(Entry& entry);
    // After a write was taken in: the watcher's news from meanwhile, then
    // the save asked for meanwhile, else the next automatic one.
    void afterWrite(const std::shared_ptr<Entry>& entry);
    // Runs a save's change of the entry's state. The editor reports every
    // update as a change; one that leaves the text as it was is none, so
    // that a save stirs neither the outline nor the panes that follow edits.
    template <typename Body> auto saving(Entry& entry, Body&& body);
    void saved(Entry& entry, const SaveOutcome& outcome);
    // Merges the file's new bytes into the entry's buffer off the main
    // thread; `settleTakeIn` takes the result in once it is back (waiting
    // for it, or doing it here, when `here`), or does the work again when
    // the buffer changed meanwhile (on this thread when `here`, or after a
    // few tries); `tookIn` tells the entry and its panes what a change on
    // disk did to the buffer.
    void startTakeIn(const std::shared_ptr<Entry>& entry, Bytes bytes);
    void settleTakeIn(const std::shared_ptr<Entry>& entry, bool here);
    void tookIn(const std::shared_ptr<Entry>& entry, const DocumentState::ExternalChange& change);
    bool save(Entry& entry);
    // After a failed save: keeps the buffer's text in the recovery store
    // (once per revision, replacing the copy of an earlier failure) and
    // reports the failure, saying where the text is.
    void saveFailed(Entry& entry, const std::string& reason);
    // Looks whether the entry's file can be written and shows its panes
    // read-only while not, saying why when it newly is (`tell`); keeps
    // looking while any file is locked.
    void checkWritable(const std::shared_ptr<Entry>& entry, bool tell);
    // Notes that the entry's file is gone from disk, or back, and says so
    // when it goes.
    void noteMissing(const std::shared_ptr<Entry>& entry, bool missing);
    void watchLocks();
    Scheduler::Handle lockWatch_;
    bool keepUnsaved(Entry& entry);
    // Ends the entry's conflict by putting `text` in its buffer as an edit
    // that is not saved yet.
    void takeAsEdit(const std::shared_ptr<Entry>& entry, const std::u16string& text);
    // The entry's outline as its text stands, kept with the tree it was read
    // from; nothing for a file that is not Org.
    EditorPane::Outline sharedOutlineOf(const Entry& entry) const;

    std::shared_ptr<FileSystem> fileSystem_;
    std::shared_ptr<RecoveryStore> recovery_;
    // The closed file last read or changed at a path, as it is on disk. A
    // run of edits over one closed file (a bulk action of the agenda, a
    // capture after the window read its target) then neither decodes nor
    // parses it again. It stands
    // only for exactly the bytes on disk, and only while they resolve to the
    // same settings.
    struct ClosedCopy {
        std::u16string path;
        DocumentState state;
    };
    mutable std::mutex closedCopyLock_;
    mutable std::optional<ClosedCopy> closedCopy_;
    // A kept copy is let go of after a while unused: it holds a whole parsed file.
    mutable Scheduler::Handle closedCopyDrop_;
    void keepClosedCopy(const std::u16string& path, DocumentState state) const;
    std::optional<DocumentState> closedCopy(const std::u16string& path, const Bytes& bytes) const;
    std::shared_ptr<Scheduler> scheduler_;
    std::vector<std::shared_ptr<EditorPane>> panes_;
    std::shared_ptr<EditorPane> focused_;
    std::vector<std::u16string> openPaths_;
    std::set<std::u16string> dirtyPaths_;
    std::optional<std::u16string> lastError_;
    SaveMode saveMode_ = SaveMode::automatic;
    Scheduler::Duration autosaveDelay_{1000};
    EditingOptions options_ = EditingOptions::org();
    OrgSettings defaults_ = OrgSettings::defaults();
    std::vector<std::shared_ptr<Entry>> entries_;
    std::vector<std::u16string> history_;
    std::map<std::u16string, Scheduler::Handle> outlineUpdates_;
    std::int64_t requestID_ = 0;
    std::shared_ptr<ProgramRunning> programs_;
    std::u16string attachIDDir_ = u"data/";
    std::optional<bool> attachInherit_;
    std::shared_ptr<BackgroundExecutor> executor_ = std::make_shared<ThreadExecutor>();
    std::shared_ptr<BabelRun> babel_;
    std::vector<std::shared_ptr<Load>> loads_;
    std::vector<std::function<void()>> loadWaiters_;
    std::uintmax_t backgroundOpenSize_ = defaultBackgroundOpenSize;
    std::uintmax_t backgroundModelSize_ = defaultBackgroundModelSize;
    std::uintmax_t backgroundOutlineSize_ = defaultBackgroundOutlineSize;
    std::uintmax_t backgroundSaveSize_ = defaultBackgroundSaveSize;
    std::uintmax_t backgroundChangeSize_ = defaultBackgroundChangeSize;
    // The path and revision of a save's update in progress.
    std::optional<std::pair<std::u16string, std::int64_t>> quietUpdate_;
    // Lets scheduled work notice that the session is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quivane
