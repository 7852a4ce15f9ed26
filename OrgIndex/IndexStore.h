#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OrgIndex/FileRecord.h"
#include "OrgIndex/Snippet.h"
#include "OrgIndex/Sqlite.h"

namespace quivane {

struct SearchSizes;
class SearchTermCache;

// The index database could not be opened or a statement of it failed. The
// sentence carries SQLite's reason.
using IndexError = Sqlite::Error;

// One batch of index changes, written in one transaction.
struct IndexChange {
    struct Touch {
        std::string path;
        double mtime = 0;
        bool operator==(const Touch&) const = default;
    };
    struct Move {
        std::string from;
        std::string to;
        double mtime = 0;
        bool operator==(const Move&) const = default;
    };

    std::vector<FileRecord> records; // files written whole
    std::vector<Touch> touches;      // same content, new modification time
    std::vector<Move> moves;         // same content at another path
    std::vector<std::string> removals;

    bool isEmpty() const { return records.empty() && touches.empty() && moves.empty() && removals.empty(); }
};

// What the index stores of one path.
struct FileState {
    FileKind kind = FileKind::org;
    std::int64_t size = 0;
    double mtime = 0;
    std::string hash;
    std::int64_t settingsVersion = 0;

    bool operator==(const FileState&) const = default;
};

// The records of open documents built from their unsaved text, by path. An
// overlay record replaces every stored row of its path in the queries.
using Overlay = std::map<std::string, FileRecord>;

// A heading of the outline of every Org file.
struct IndexedHeading {
    HeadingLocation location;
    std::int64_t level = 0;
    std::vector<std::u16string> outlinePath;

    bool operator==(const IndexedHeading&) const = default;
};

// The same outline in a compact form, for callers that walk every heading of
// thousands of files: one row per heading with no strings of its own, the
// outline paths kept in one buffer.
struct CompactOutline {
    struct Heading {
        std::int64_t start = 0;
        std::int64_t level = 0;
        // The outline path in `titles`: the titles from the top, joined by
        // U+001F.
        std::size_t pathOffset = 0;
        std::size_t pathSize = 0;
    };
    // A file with at least one heading in the outline; its headings are
    // `headings[first, first + count)`, in document order.
    struct File {
        std::string path;
        std::string contentHash;
        std::size_t first = 0;
        std::size_t count = 0;
    };
    std::vector<File> files; // by path
    std::vector<Heading> headings;
    std::u16string titles;

    std::u16string_view outlinePath(const Heading& heading) const {
        return std::u16string_view(titles).substr(heading.pathOffset, heading.pathSize);
    }
};

// The index database of a workspace: files, headings and their rows, and two
// full-text tables, in SQLite. Safe to use from any thread: writes are
// serialised on one connection; reads of a database file go through a second
// connection, so that they see whole batches and never wait for a long write.
// A file database runs in WAL mode with a busy timeout. A batch deletes the
// rows of its removed files in one statement (through the temporary table
// "doomed") before any insert, because every statement that may cascade makes
// FTS5 write out its pending segment; a changed file is written over its stored
// rows (rewriteFile in IndexStoreAccess.h), so a save costs the headings that
// changed. The full-text tables run with automerge 0, so small commits do not
// pay for merging. Paths are UTF-8 bytes compared byte for byte.
class IndexStore {
  public:
    // A file at the path (created when missing), or a private in-memory
    // database. A database that is damaged (opening runs a quick integrity
    // check) or cannot be read is set aside (renamed with the date) and
    // rebuilt; `setAsideNotice()` then says so. A database found damaged
    // later, by any read or write, is set aside the same way: a read then
    // answers from the fresh database, a write fails with the notice, and the
    // caller's next pass rebuilds the index.
    // Fails with IndexError when no database can be opened at the path.
    //
    // The check reads every page, seconds for a large index: `later` leaves
    // it to `check()`, which the caller runs on a thread of its own while
    // the store already answers (a damaged page met meanwhile is set aside
    // as above).
    enum class Check { whileOpening, later };
    explicit IndexStore(const std::optional<std::string>& path = std::nullopt,
                        Check check = Check::whileOpening);
    ~IndexStore();
    IndexStore(const IndexStore&) = delete;
    IndexStore& operator=(const IndexStore&) = delete;

    // The check put off while opening, safe to run on any thread while the
    // store is in use: a damaged database is set aside and a fresh one
    // opened, and `setAsideNotice()` says so. True when it was set aside.
    bool check();

    // The sentence to show once when the database had to be set aside.
    std::optional<std::string> setAsideNotice() const;
    // The sentence, once: later calls answer nothing until the database is
    // set aside again.
    std::optional<std::string> takeSetAsideNotice();

    // One-word searches with more matches than this rank with a copy of
    // every row's size, read once per state of the index (a tenth of the
    // rows unless set); fewer read their own. Lets tests reach both ways
    // with few rows.
    void copyRowSizesFrom(std::size_t matches);

    // Waits until one-word searches rank from the terms in memory, building
    // them now if needed (they are built in the background on open and
    // whenever a search finds them missing; until then such searches rank
    // in SQL, with the same results). False when they could not be built.
    bool awaitSearchTerms();
    // What the terms in memory take, in bytes.
    std::size_t searchTermBytes();

    // Caps the database at `pages` pages: a write beyond them fails as on a
    // full disk. Lets tests meet a full disk without filling one.
    void limitPages(std::int64_t pages);

    // Writing. A write that finds the disk full fails with IndexError and
    // empties the write-ahead log, so that the failed batch does not keep
    // the disk full.
    void apply(const IndexChange& change);
    void write(const FileRecord& record);

    // Records made while the batch is written, so that parsing and writing
    // overlap: the stored rows of every path go first, then `record(i)` is
    // asked for each path in order and written, after the change's own
    // records, in the same transaction.
    struct RecordStream {
        std::vector<std::string> paths;
        std::function<FileRecord(std::size_t index)> record;
    };
    void apply(const IndexChange& change, const RecordStream& stream);

    // Stored files.
    std::unordered_map<std::string, FileState> fileStates(std::string_view root);
    // The states of the root's stored files at the given paths or below
    // them (as folders, by whole components): a pass over a few changed
    // paths reads those rows instead of every row of the root.
    std::unordered_map<std::string, FileState> fileStates(std::string_view root,
                                                          const std::vector<std::string>& paths);
    std::vector<std::pair<std::string, FileKind>> files();

    // Full-text search: at most `limit` locations, the overlay's hits first,
    // then stored hits by rank, each with a snippet when its text yields one.
    // FTS5 ranks and limits before the rows are joined, so a common word costs
    // the rows shown; a word of one term is ranked from the terms in memory
    // (SearchTerms.h) once they are built.
    std::vector<HeadingLocation> search(std::u16string_view query, const Overlay& overlay,
                                        std::int64_t limit);
    static std::vector<std::u16string> words(std::u16string_view text);

    // Heading queries.
    std::vector<IndexedHeading> outline(std::int64_t maxLevel);
    CompactOutline compactOutline(std::int64_t maxLevel);
    std::vector<std::u16string> tags();
    std::vector<HeadingLocation> headings(std::u16string_view withID, const Overlay& overlay);

    // Notes and links.
    struct Node {
        std::u16string id;
        std::u16string title;
        HeadingLocation location;
        bool operator==(const Node&) const = default;
    };
    struct Section {
        std::u16string id;
        TextRange range;
        bool operator==(const Section&) const = default;
    };
    struct Link {
        HeadingLocation source;
        std::u16string target;
        bool operator==(const Link&) const = default;
    };
    // Every stored link of the Org files, as `links({})` gives them and in
    // its order, held compactly: a file's path and hash and a place's title
    // are kept once, not with each link, so that a large file's hundreds of
    // thousands of links cost a fifth of the memory.
    class LinkTable {
      public:
        // Calls `consider(place, target)` for each link in order. The place
        // is one object changed from call to call: a caller that keeps it
        // copies it.
        template <typename F> void forEach(F&& consider) const {
            HeadingLocation place;
            std::size_t file = files_.size(), title = 0, target = 0;
            for (const Place& p : places_) {
                if (p.file != file) {
                    file = p.file;
                    place.path = files_[file].path;
                    place.contentHash = files_[file].hash;
                }
                place.ordinal = p.ordinal;
                place.start = p.start;
                place.title.assign(titles_, title, p.titleEnd - title);
                title = p.titleEnd;
                for (; target < p.targetsEnd; ++target) {
                    const std::size_t begin = target == 0 ? 0 : targetEnds_[target - 1];
                    consider(static_cast<const HeadingLocation&>(place),
                             std::u16string_view(targets_).substr(begin, targetEnds_[target] - begin));
                }
            }
        }
        std::size_t size() const { return targetEnds_.size(); }
        // Appends a link; links of one place follow each other.
        void add(const HeadingLocation& source, std::u16string_view target);
        // Appends the places of another table in the order of their ordinals.
        void appendInOrder(const LinkTable& other);
        // Gives back the room the adding left over.
        void shrink();

      private:
        struct File {
            std::string path;
            std::string hash;
        };
        struct Place {
            std::size_t file = 0;
            std::int64_t ordinal = 0;
            std::int64_t start = 0;
            std::size_t titleEnd = 0;   // in `titles_`, after the previous place's
            std::size_t targetsEnd = 0; // in `targetEnds_`, after the previous place's
        };
        std::vector<File> files_;
        std::vector<Place> places_;
        std::u16string titles_;
        std::u16string targets_;
        std::vector<std::size_t> targetEnds_;
    };
    LinkTable linkTable();
    std::vector<Node> nodes(const Overlay& overlay);
    std::vector<Node> denoteNodes(const Overlay& overlay);
    std::map<std::string, std::vector<Section>> nodeSections(const Overlay& overlay);
    std::vector<Link> links(const Overlay& overlay);
    std::optional<std::u16string> text(const HeadingLocation& of, const Overlay& overlay);
    std::map<std::u16string, std::vector<HeadingLocation>> duplicateIDs(const Overlay& overlay);

  private:
    struct Guarded {
        std::mutex lock;
        std::unique_ptr<Sqlite::Connection> connection;
    };

    void open(const std::optional<std::string>& path, Check check = Check::whileOpening);
    // The state of the index a read sees, for the copy of the row sizes.
    std::tuple<std::uint64_t, std::uint64_t, std::int64_t> searchState(Sqlite::Connection& db);
    // Sets the damaged database file aside and opens a fresh one, unless
    // that was done since `generation`; false when `error` is no damage of a
    // database file.
    bool recover(const Sqlite::Error& error, std::uint64_t generation);
    void setAside(const Sqlite::Error& error);
    void applyOnce(const IndexChange& change, const RecordStream& stream);
    void emptyLog();
    void releaseMemory();
    // The connection for reads, locked for the caller's scope.
    template <typename F> auto read(F&& body);

    // Goes last: the writer's triggers report to it.
    std::unique_ptr<SearchTermCache> searchTerms_;
    Guarded writer_;
    std::unique_ptr<Guarded> reader_; // only for a database file
    // Only for a database file; goes before the writer it serves.
    std::unique_ptr<Sqlite::Checkpointer> checkpointer_;
    std::optional<std::string> path_;
    mutable std::mutex noticeLock_;
    std::optional<std::string> setAsideNotice_;
    // Counts the databases set aside while the store is open.
    std::atomic<std::uint64_t> generation_{0};
    // Counts the committed batches: a connection's own commits leave its
    // data version as it was.
    std::atomic<std::uint64_t> commits_{0};
    // The row sizes searches rank with, for one state of the index.
    std::unique_ptr<SearchSizes> searchSizes_;
};

// The overlay's records in the order in which their rows are merged: by the
// code points of the composed form of their paths.
std::vector<const FileRecord*> overlayOrder(const Overlay& overlay);

// The file name without its extension, the title of a note without one.
std::u16string fileNameWithoutExtension(std::string_view path);

} // namespace quivane
