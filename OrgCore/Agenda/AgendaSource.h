#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Agenda/Habit.h"
#include "OrgCore/Config/Sexp.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/SharedText.h"
#include "OrgCore/Support/SmallMap.h"
#include "OrgCore/Syntax/GreenTree.h"

namespace quivane {

class AgendaScanText;
struct AgendaScanPart;
struct AgendaWalked;
class DocumentModel;
class OrgTree;

// One Org file as the agenda sees it, made by one scan of its text and then
// only read. Offsets are UTF-16 offsets into `text()`; `heading` fields index
// `headings`. Immutable, so it may be handed between threads.
struct AgendaSource {
    struct Planned {
        std::u16string raw; // between "<" and ">"
        std::int64_t offset = 0;
        friend bool operator==(const Planned&, const Planned&) = default;
    };
    struct Tag {
        std::u16string name;
        bool inherited = false;
        friend bool operator==(const Tag&, const Tag&) = default;
    };
    // One heading's facts. The heading line is kept once: `head` and
    // `title` are stretches of it where they can be, and the texts of a
    // scan's headings share one buffer.
    struct Heading {
        std::int64_t start = 0;
        std::int64_t level = 0;
        bool skipped = false;
        bool isDone = false;
        bool isHabit = false;
        bool blockedByCheckboxes = false;
        bool blockedByHierarchy = false;
        SharedText title;
        OptionalBox<std::u16string> priority;
        std::vector<std::u16string> localTags;
        // Upper-case keys. The entry's own properties, and those a match
        // also reads from its ancestors and the file that it has none of.
        SmallMap<std::u16string, std::u16string> properties;
        SmallMap<std::u16string, std::u16string> inheritedProperties;
        SmallMap<std::u16string, std::u16string> planning;
        OptionalBox<std::u16string> firstActive;
        OptionalBox<std::u16string> firstInactive;
        SharedText line;
        SharedText head; // the line after its stars
        OptionalBox<std::u16string> todo;
        std::vector<Tag> tags;
        SharedText category;
        OptionalBox<Planned> scheduled;
        OptionalBox<Planned> deadline;
        OptionalBox<Habit> habit;
        friend bool operator==(const Heading&, const Heading&) = default;
    };
    struct Stamp {
        std::int64_t offset = 0;
        std::int64_t heading = 0;
        std::u16string rest;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    struct SexpLine {
        std::int64_t offset = 0;
        std::int64_t heading = 0;
        Sexp sexp;
        std::u16string entry;
        friend bool operator==(const SexpLine&, const SexpLine&) = default;
    };
    struct Block {
        std::u16string start;
        std::u16string end;
        std::int64_t marker = 0;
        std::int64_t heading = 0;
        friend bool operator==(const Block&, const Block&) = default;
    };
    struct Progress {
        enum class Kind { closed, clock, state };
        Kind kind = Kind::closed;
        std::int64_t offset = 0;
        std::int64_t heading = 0;
        std::u16string date;
        std::u16string timestamp;
        std::u16string clocked;
        OptionalBox<std::u16string> state;
        OptionalBox<std::u16string> note;
        friend bool operator==(const Progress&, const Progress&) = default;
    };
    struct HabitEntry {
        std::u16string title;
        std::int64_t offset = 0;
        Habit habit;
    };
    // The two blocked flags of an open TODO heading (checkboxes, hierarchy),
    // answered by the command layer, which owns the blocking rules.
    using BlockingCheck = std::function<std::pair<bool, bool>(std::u16string_view text, const OrgSettings& settings,
                                                              std::int64_t headingStart)>;

    std::u16string path;
    bool readsSetupFiles = false;
    std::vector<Heading> headings;
    std::vector<Stamp> stamps;
    std::vector<SexpLine> sexps;
    std::vector<Block> blocks;
    std::vector<Progress> progress;
    std::vector<std::u16string> keywords;
    std::vector<std::u16string> notDoneKeywords;
    std::map<std::u16string, std::u16string> firstDone;
    std::optional<std::u16string> archiveKeyword;
    std::vector<std::u16string> archiveProperties;
    Priorities priorities;

    // Day-independent facts the day agenda would otherwise read again from
    // the same texts for every day: made by the scan, shared by copies.
    // Without it (a source assembled by hand) the generators read the texts.
    struct Planning {
        std::optional<std::int64_t> base; // the first date of the stamp
        bool diary = false;               // "%%(" stamp
        bool repeats = false;             // holds a repeater
        std::optional<Days::Occurrences> occurrences; // of a dated stamp
        std::optional<std::int64_t> warning;          // its "-3d" cookie, in days
        std::optional<Sexp> form;                     // of a diary stamp that reads
    };
    // An entry's active timestamp: one with a repeater or a diary
    // expression is "special" and may show on days other than its date.
    struct StampFacts {
        enum class Kind { plain, diary, repeating };
        Kind kind = Kind::plain;
        std::u16string text;                          // the special stamp itself
        std::optional<Sexp> form;                     // of a diary stamp that reads
        std::optional<Days::Occurrences> occurrences; // of a repeating stamp
    };
    struct DayIndex {
        std::vector<Planning> deadlines; // per heading of withDeadline
        std::vector<Planning> scheduled; // per heading of withScheduled
        std::vector<StampFacts> stamps;  // per stamp
        std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> blockDays; // per block
        // The headings, not skipped, with a deadline and with a scheduled
        // stamp, in order: most headings have neither.
        std::vector<std::size_t> withDeadline;
        std::vector<std::size_t> withScheduled;
        // The path every line of the source repeats, shared by the lines
        // instead of copied into each. (A line's heading text and category
        // are shared from its heading's record.)
        SharedText path;
        // What every line of an entry reads of its properties.
        struct EntryProperties {
            std::optional<std::u16string> effort;
            std::optional<double> effortMinutes;
            std::optional<std::int64_t> warntime;
        };
    };
    std::shared_ptr<const DayIndex> dayIndex;
    // Distinguishes scans, so results can be remembered per source; copies keep it.
    std::uint64_t serial = 0;

    AgendaSource() = default;
    // The scan. `defaults` are the default settings already refined by the
    // file's setup files. With a blocking check, open TODO headings get their
    // blocked flags from it (a NOBLOCKING property other than "nil" clears
    // them). Never fails.
    AgendaSource(std::u16string path, std::u16string text, const OrgSettings& defaults,
                 const BlockingCheck& checksBlocking = {});
    // The same scan of a file's UTF-8 bytes (after any byte order mark),
    // decoded as utf8ToUtf16 decodes them into a buffer the thread keeps for
    // the next file. The source keeps the bytes, half the size of the text,
    // and writes the text again only while someone asks for it, as a source
    // read from a tree does: the day agenda reads only the records, and an
    // agenda over thousands of files otherwise holds and faults in a second,
    // wider copy of every file.
    AgendaSource(std::u16string path, std::shared_ptr<const std::string> utf8, const OrgSettings& defaults,
                 const BlockingCheck& checksBlocking = {});
    // The same source read from a parse someone already holds: an open
    // document's tree and its model, with `text` the tree's text. Nothing is
    // parsed again, and the source keeps the tree's nodes instead of the
    // text, writing the text out again only while someone asks for it.
    AgendaSource(std::u16string path, std::u16string_view text, const OrgTree& tree,
                 const DocumentModel& model, const BlockingCheck& checksBlocking = {});
    // The same source from the tree alone, its text written `stretch` units
    // or so at a time, so that the whole text is never held: a file of
    // hundreds of megabytes would hold its text twice over while read. No
    // blocking check, which reads the whole text.
    AgendaSource(std::u16string path, const OrgTree& tree, const DocumentModel& model,
                 std::size_t stretch = std::size_t{1} << 20);

    // The source of a newer version of the same document, made from the
    // source of an older one, which it takes over: the top-level sections
    // the edit left alone keep their records, moved by the change, and only
    // the changed ones (and those before them whose reading reaches into
    // them) are read again. The result equals `AgendaSource(path, tree,
    // model, stretch)`, which it falls back to when the versions differ in
    // what every section reads (settings, file tags or properties, a
    // category or archive keyword), or when `previous` was not read from a
    // tree alone.
    static AgendaSource following(AgendaSource previous, const OrgTree& tree, const DocumentModel& model,
                                  std::size_t stretch = std::size_t{1} << 20);

    // The source of a tree read a group of headings at a time, so that the
    // records of a file of hundreds of megabytes are never held together
    // (nor beside its text, tree and model): each stretch of about
    // `stretch` units, from a heading on, is read into a source of its own,
    // handed to `visit` and let go. A part holds the records of its stretch,
    // numbered from its first, after those of the headings its first
    // heading is under (their place, level, title and skipping only, which
    // is all a line of the part reads of them); its file-wide facts are the
    // whole file's. What the day agenda makes of the parts, generator by
    // generator in their order, is what it makes of the whole source. The
    // source returned stands for the file without records: its file-wide
    // facts, archive properties and habits. No blocking check. A visit that
    // returns false ends the reading there.
    using PartVisit = std::function<bool(const AgendaSource& part)>;
    static AgendaSource inParts(std::u16string path, const OrgTree& tree, const DocumentModel& model,
                                const PartVisit& visit, std::size_t stretch = std::size_t{1} << 20);
    // The same reading on up to `threads` threads (the process's workers):
    // the tree's text is cut at `cuts` (see runCuts) into runs, read side by
    // side, each a part at a time as above. `visit` is told the run a part
    // is of; it is called from several threads at once for different runs,
    // and in order within one. The parts of all runs, in their order, read
    // as those inParts hands out, and the source returned is the one it
    // returns. A visit that returns false ends its own run there. `ended`
    // is told, on the run's thread, that a run has handed out its last part.
    using RunVisit = std::function<bool(const AgendaSource& part, std::size_t run)>;
    static AgendaSource inRuns(std::u16string path, const OrgTree& tree, const DocumentModel& model,
                               const std::vector<std::int64_t>& cuts, const RunVisit& visit,
                               const std::function<void(std::size_t run)>& ended, std::size_t threads,
                               std::size_t stretch = std::size_t{1} << 20);
    // Where a tree's text may be cut into about `runs` runs of equal length,
    // none shorter than `least` units: at the starts of top-level sections,
    // whose headings are under none of another run. The text's start comes
    // first and its end last; a text that cannot be cut is one run.
    static std::vector<std::int64_t> runCuts(const GreenNode& root, const DocumentModel& model, std::size_t runs,
                                             std::size_t least);
    // Made by inParts: the records were handed out and are not here.
    bool readInParts() const { return readInParts_; }

    // The file's text. A source scanned from a text holds its own; one made
    // from a tree (or from bytes) writes it from the nodes (or decodes it),
    // once for as long as any caller holds it, so a computation that reads
    // it often keeps it for its length.
    std::shared_ptr<const std::u16string> text() const;
    std::size_t textSize() const { return textSize_; }
    // The root of the tree a source was made from (none for a scan): the
    // version of the document it stands for.
    const GreenNodePtr& green() const { return green_; }

    // The archive files of this source's locations (not deduplicated).
    std::vector<std::u16string> archiveFiles(std::u16string_view location) const;
    std::vector<HabitEntry> habits() const;
    // Index of the heading a position belongs to.
    std::optional<std::int64_t> headingAt(std::int64_t position) const;
    // The keywords that are done, in order.
    std::vector<std::u16string> doneKeywords() const;

    // Fills `dayIndex` from the collected records.
    void buildDayIndex();

    // The text names a setup file, which a scan reads from disk.
    static bool namesSetupFile(std::u16string_view text);
    // The same for a tree's text, read from its tokens; a text of more than
    // `stretch` units is read a part of its top-level children of about
    // that many at a time, on every core.
    static constexpr std::size_t setupScanStretch = std::size_t{4} << 20;
    static bool namesSetupFile(const GreenNode& root, std::size_t stretch = setupScanStretch);
    // The same, given an earlier version of the tree whose text names none:
    // only the top-level children the two do not share, and a name's length
    // around them, are read, which for a typed key in a huge file is one
    // section rather than hundreds of megabytes.
    static bool namesSetupFile(const GreenNode& root, const GreenNode* before,
                               std::size_t stretch = setupScanStretch);
    // The value of a property a match reads of the heading: its own, else
    // the one it inherits; none when it has neither.
    static const std::u16string* matchProperty(const Heading& heading, std::u16string_view name);
    // The timestamp starting at `position` is one end of a date range on its line.
    static bool inDateRange(std::int64_t position, std::u16string_view text);

  private:
    // What every section's reading takes from the whole file, kept by a
    // source read from a tree alone so that a newer version's source may
    // read only its changed sections.
    struct FileFacts;

    // With `emit`, the records of each stretch go to it as a part, and
    // only the file's facts stay. With `given`, the tree is not walked: the
    // walk's findings are those (of a reading without the tree's nodes).
    void scan(AgendaScanText& text, const OrgTree& tree, const DocumentModel& model,
              const BlockingCheck& checksBlocking, const AgendaScanPart* part = nullptr,
              const PartVisit* emit = nullptr, const AgendaWalked* given = nullptr);
    // The scan of a whole text: most files are read from their line table
    // alone; what it cannot read exactly is parsed in full.
    void scanWhole(std::u16string_view all, const OrgSettings& defaults, const BlockingCheck& checksBlocking);
    // Hands the records read so far to `visit` as one part; whether to go on.
    bool emitPart(const PartVisit& visit);
    // The records that read all headings, once they are all there.
    void finish(const DocumentModel& model);
    // The file's own ARCHIVE property, which comes first among the archive properties.
    static std::vector<std::u16string> fileArchiveProperty(const DocumentModel& model);

    std::shared_ptr<const FileFacts> fileFacts_;
    bool readInParts_ = false;
    std::vector<HabitEntry> partHabits_; // of a source read in parts

    std::shared_ptr<const std::u16string> ownText_;
    std::shared_ptr<const std::string> ownBytes_; // of a source scanned from bytes
    std::size_t textSize_ = 0;
    GreenNodePtr green_;
    // The text written from `green_` (or decoded from `ownBytes_`) while someone holds it.
    struct Written {
        std::mutex lock;
        std::weak_ptr<const std::u16string> text;
    };
    std::shared_ptr<Written> written_;
};

// The sources a view reads, as values or as shared sources: either list
// reads alike, so shared sources are never copied to be read.
class AgendaSourceList {
  public:
    using Items = std::vector<const AgendaSource*>;
    class Iterator {
      public:
        explicit Iterator(Items::const_iterator at) : at_(at) {}
        const AgendaSource& operator*() const { return **at_; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator&) const = default;

      private:
        Items::const_iterator at_;
    };
    AgendaSourceList() = default;
    AgendaSourceList(const std::vector<AgendaSource>& sources) {
        items_.reserve(sources.size());
        for (const AgendaSource& s : sources) items_.push_back(&s);
    }
    AgendaSourceList(const std::vector<std::shared_ptr<const AgendaSource>>& sources) {
        items_.reserve(sources.size());
        for (const auto& s : sources) items_.push_back(s.get());
    }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const AgendaSource& operator[](std::size_t i) const { return *items_[i]; }
    Iterator begin() const { return Iterator(items_.begin()); }
    Iterator end() const { return Iterator(items_.end()); }

  private:
    Items items_;
};

} // namespace quivane
