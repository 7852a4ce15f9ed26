#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QObject>

#include "OrgCore/Capture/CaptureTemplate.h"
#include "OrgCore/Commands/Clock/ClockHistory.h"
#include "OrgCore/Commands/Clock/ClockResolution.h"
#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

class DocumentSession;
class FileSystem;
class ReminderCenter;
class SettingsStore;
struct ClockResolveRun;
struct ClockEachRun;
struct ClockRequestRun;

// The program's one clock: which CLOCK line of which file is open, the
// recently clocked tasks, and the operations that clock in and out through
// the document session, follow clocks other programs start or stop, resolve
// dangling and idle clocks by questions, and set the effort alert. The Org
// files stay the record; the model mirrors the open line, and keeps the
// running clock and the history in clock.json in the data folder.
// That file is written whole through a temporary, its dates in seconds since
// 2001-01-01 UTC, and removed when nothing runs and the history is empty.
// The core's clock commands run through `DocumentSession::perform`, so a clock
// line changes the same way whether its file is open or not.
//
// Main thread only. The operations that wait for the user take an asking
// function and a continuation, both called on the main thread; the asking
// function's reply gets none when the question is cancelled or replaced.
class ClockModel : public QObject {
    Q_OBJECT
  public:
    struct Running {
        std::u16string path;
        std::u16string start; // the start stamp's text between its brackets
        std::u16string heading;
        Instant startedAt;
        bool operator==(const Running&) const = default;
    };
    struct OpenClock {
        std::u16string path;
        std::u16string start;
        Instant startedAt;
        std::u16string heading;
        bool operator==(const OpenClock&) const = default;
    };
    struct Location {
        std::u16string path;
        std::int64_t offset = 0;
        bool operator==(const Location&) const = default;
    };
    // What an asynchronous clock-in aims at.
    struct Target {
        enum class Kind { task, entry, caret, select, last };
        Kind kind = Kind::caret;
        std::optional<ClockTask> task;
        Location entry;
        static Target ofTask(ClockTask task) { return {Kind::task, std::move(task), {}}; }
        static Target ofEntry(std::u16string path, std::int64_t offset) {
            return {Kind::entry, std::nullopt, {std::move(path), offset}};
        }
        static Target of(Kind kind) { return {kind, std::nullopt, {}}; }
    };
    struct Outcome {
        std::vector<std::u16string> messages;
        std::optional<Location> jump;
        bool operator==(const Outcome&) const = default;
    };
    struct Effort {
        std::int64_t effort = 0;  // minutes
        std::int64_t clocked = 0; // minutes already clocked in the counting period
        std::u16string value;     // the property's text
        bool operator==(const Effort&) const = default;
    };
    struct Chosen {
        std::optional<ClockTask> task;
        std::optional<std::u16string> failure;
    };
    struct Jump {
        std::optional<Location> location;
        std::optional<std::u16string> message;
        bool operator==(const Jump&) const = default;
    };

    using Reply = std::function<void(std::optional<std::u16string>)>;
    using Ask = std::function<void(Prompt, Reply)>;
    using Now = std::function<Instant()>;
    using Done = std::function<void(Outcome)>;

    // Reads the clock file; a missing or undecodable one gives an empty model
    // and is left as it is.
    ClockModel(std::filesystem::path file, const SettingsStore& defaults, QObject* parent = nullptr);
    ~ClockModel() override;

    const std::optional<Running>& running() const { return running_; }
    const std::vector<ClockTask>& history() const { return history_; }
    const std::optional<ClockTask>& defaultTask() const { return defaultTask_; }
    const std::optional<ClockTask>& interruptedTask() const { return interruptedTask_; }
    const std::optional<Instant>& leftover() const { return leftover_; }
    bool isResolving() const { return isResolving_; }
    const std::filesystem::path& file() const { return file_; }
    // Where the effort alert goes; none: no alert.
    void setNotifications(std::shared_ptr<ReminderCenter> center) { notifications_ = std::move(center); }
    const std::shared_ptr<ReminderCenter>& notifications() const { return notifications_; }
    // The zone dates of stamps are read in; the process's zone unless set.
    void setCalendar(CalendarContext calendar) { calendar_ = std::move(calendar); }

    // --- Clocking in and out; each answers the sentence to show ---
    std::u16string clockIn(DocumentSession& session, const std::u16string& path, std::int64_t at,
                           Instant now);
    // At the caret of the focused pane.
    std::u16string clockIn(DocumentSession& session, Instant now);
    std::u16string clockOut(DocumentSession& session, bool cancel, Instant now);
    // The running clock's file and the start of the heading holding its line.
    std::optional<Location> entry(DocumentSession& session) const;
    // The running clock's file and its CLOCK line (0 when the line is gone).
    std::optional<Location> location(DocumentSession& session) const;
    // The session's text-change hook: clocks out when the clocked heading
    // turned done; answers that clock-out's sentence.
    std::optional<std::u16string> textChanged(const std::optional<std::u16string>& path,
                                              DocumentSession& session, Instant now);

    // --- The effort alert ---
    void remindAtEffort(DocumentSession& session, Instant now);
    std::optional<Effort> effort(DocumentSession& session, Instant now,
                                 const CalendarContext& calendar) const;

    // --- Dangling and idle clocks ---
    void resolve(OpenClock clock, std::u16string description, Instant lastValid, bool clockingIn,
                 DocumentSession& session, Ask ask, Now now, Done done);
    void resolveOpenClocks(DocumentSession& session, std::vector<std::u16string> paths, Ask ask, Now now,
                           Done done);
    void resolveIdle(DocumentSession& session, Instant idleSince, Ask ask, Now now, Done done);
    void wentAway(Instant at) { awayAt_ = at; }
    std::optional<Instant> cameBack(Instant now, std::int64_t idleMinutes);
    static std::optional<Instant> idleSince(Instant backgrounded, Instant now,
                                            const std::optional<Running>& running, std::int64_t idleMinutes);
    // Whether the idle question is due: `idleSeconds` is the desktop's time
    // since the last input (none: unknown, never due). Answers the idle start.
    std::optional<Instant> idleCheck(std::optional<double> idleSeconds, std::int64_t idleMinutes,
                                     Instant now) const;

    // --- Following edits of clocked files ---
    std::optional<std::u16string> sync(DocumentSession& session, const std::vector<std::u16string>& paths);
    // The open clocks of files read off the main thread, by path as given.
    using ListedClocks = std::map<std::u16string, std::vector<OpenClock>>;
    // Reads and lists the open clocks of the files as `sync` does for a file
    // that is not open; a file that can't be read lists none. Any thread.
    static ListedClocks listClosed(FileSystem& files, const std::vector<std::u16string>& paths,
                                   const CalendarContext& calendar);
    // `sync` with the clocks of files not open already listed: those files
    // are not read again here, and one missing from `listed` holds none.
    std::optional<std::u16string> sync(DocumentSession& session, const std::vector<std::u16string>& paths,
                                       const ListedClocks& listed);
    const CalendarContext& calendar() const { return calendar_; }
    // The first scan of an open document reads all of its text, which for a
    // huge file holds the main thread for a fifth of a second: it is made
    // on a worker instead, over the texts and trees `toPrime` takes (shared,
    // not copied), and `adopt` keeps what it found for the documents no
    // scan has read yet, so that a sync reads only what changed since.
    struct Primed {
        std::map<std::u16string, ClockResolution::OpenClocksTracker> trackers;
        std::map<std::u16string, ClockResolution::MayHoldOpenClocksTracker> filters;
    };
    struct ToPrime {
        std::u16string path;
        ChunkedText text;
        OrgTree tree;
        bool defaultParse = false; // parsed with the default settings: its lines are read
    };
    std::vector<ToPrime> toPrime(DocumentSession& session) const;
    static Primed prime(const std::vector<ToPrime>& documents); // any thread
    void adopt(Primed primed);
    std::vector<OpenClock> openClocks(DocumentSession& session,
                                      const std::vector<std::u16string>& paths) const;
    std::vector<std::u16string> apply(const ClockResolution::Plan& plan, const OpenClock& clock,
                                      DocumentSession& session, const Now& now);
    // After an entry moved from one file into another (refile, archive): a
    // running clock whose line went with it runs on in the new file.
    void entryMoved(const std::u16string& from, const std::u16string& to, DocumentSession& session);

    // --- Tasks ---
    std::optional<std::vector<ClockHistory::Choice>> selection(DocumentSession& session) const;
    void chooseTask(DocumentSession& session, std::u16string prompt, Ask ask,
                    std::function<void(Chosen)> done);
    Jump gotoClock(DocumentSession& session) const;
    void gotoRecent(DocumentSession& session, Ask ask, std::function<void(Jump)> done);
    std::u16string markDefault(DocumentSession& session);
    std::u16string markDefault(DocumentSession& session, const std::u16string& path, std::int64_t at);

    // --- Clock-in requests ---
    void clockIn(DocumentSession& session, Target target, std::vector<std::u16string> paths, Ask ask, Now now,
                 Done done);
    // After a capture placed its entry: the template's clocking options.
    void captured(Location placed, const CaptureTemplate::Options& options, DocumentSession& session,
                  std::vector<std::u16string> paths, Ask ask, Instant opened, Now now, Done done);

    // --- Reading clocked files ---
    // The open document's text (the path compared as written, then by its
    // real path), else the file's; none when unreadable.
    static std::optional<std::u16string> text(const std::u16string& path, DocumentSession& session);
    std::optional<Location> locate(const ClockTask& task, DocumentSession& session) const;
    // How many texts the model has parsed since the program started.
    static std::int64_t parseCount();

  Q_SIGNALS:
    void runningChanged();
    void historyChanged();
    void defaultTaskChanged();
    void interruptedTaskChanged();
    void leftoverChanged();
    void isResolvingChanged();

  private:
    // A file's text and where the running clock's line first stands in it
    // (npos: nowhere).
    struct Line {
        std::shared_ptr<const std::u16string> text;
        std::size_t at = std::u16string::npos;
    };
    // Where the line was last found: in the parse of which text.
    struct Hint {
        std::u16string path;
        std::u16string start;
        OrgTree tree;
        std::size_t at = std::u16string::npos;
    };
    // A file the open-clock scan reads, once per real path.
    struct Candidate {
        std::u16string path;
        std::u16string real;
        bool open = false; // open in the session, under this or another spelling
    };
    std::optional<Line> runningLine(const DocumentSession& session) const;
    std::vector<Candidate> candidates(DocumentSession& session,
                                      const std::vector<std::u16string>& paths) const;
    // With `listed`, the clocks of files not open are taken from it.
    std::vector<OpenClock> openClocks(DocumentSession& session, const std::vector<Candidate>& candidates,
                                      const ListedClocks* listed = nullptr) const;
    std::optional<std::u16string> sync(DocumentSession& session, const std::vector<std::u16string>& paths,
                                       const ListedClocks* listed);
    void setRunning(std::optional<Running> value);
    void setHistory(std::vector<ClockTask> value);
    void setDefaultTask(std::optional<ClockTask> value);
    void setInterruptedTask(std::optional<ClockTask> value);
    void setLeftover(std::optional<Instant> value);
    void setResolving(bool value);
    void save();
    void push(const ClockTask& task, DocumentSession& session);
    bool isActive(const OpenClock& clock) const;
    bool isRunning(const std::u16string& path, std::int64_t headingStart, DocumentSession& session) const;
    std::optional<ClockTask> runningTask(DocumentSession& session) const;
    // The running clock's heading line and its keyword.
    std::optional<std::pair<std::u16string, std::optional<std::u16string>>>
    clockedHeading(DocumentSession& session) const;
    std::optional<std::u16string> clockedHeadingLine(DocumentSession& session) const;
    std::optional<Location> lineLocation(const std::u16string& path, const std::u16string& start,
                                         DocumentSession& session) const;
    std::optional<std::int64_t> headingStart(const Location& location, DocumentSession& session) const;
    void withdrawEffort();
    void askResolution(std::shared_ptr<ClockResolveRun> run);
    void askInput(std::shared_ptr<ClockResolveRun> run, char32_t key);
    void finishResolution(std::shared_ptr<ClockResolveRun> run, char32_t key,
                          std::optional<std::int64_t> minutes);
    void endResolution(const std::shared_ptr<ClockResolveRun>& run, Outcome outcome);
    void finishRequest(const std::shared_ptr<ClockRequestRun>& run);
    void resolveEach(std::shared_ptr<ClockEachRun> run);
    void clockInAfterScan(std::shared_ptr<ClockRequestRun> run);
    void clockInAt(std::shared_ptr<ClockRequestRun> run, Location place);

    std::optional<Running> running_;
    std::vector<ClockTask> history_;
    std::optional<ClockTask> defaultTask_;
    std::optional<ClockTask> interruptedTask_;
    std::optional<Instant> leftover_;
    bool isResolving_ = false;
    std::shared_ptr<ReminderCenter> notifications_;
    std::optional<std::pair<std::u16string, std::optional<std::u16string>>> watched_;
    std::set<std::u16string> seenOpen_;
    mutable std::optional<Hint> hint_;
    // The running lines of each open document parsed with the default
    // settings, and whether each other one may hold one, kept up to date
    // from one scan to the next.
    mutable std::map<std::u16string, ClockResolution::OpenClocksTracker> trackers_;
    mutable std::map<std::u16string, ClockResolution::MayHoldOpenClocksTracker> filters_;
    std::filesystem::path file_;
    const SettingsStore& defaults_;
    std::optional<Instant> awayAt_;
    CalendarContext calendar_ = CalendarContext::systemZone();
    // Bumped by every withdrawal of the effort alert: a queued add made
    // before it is dropped.
    std::uint64_t effortGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quivane
