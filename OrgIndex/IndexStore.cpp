#include "OrgIndex/IndexStore.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <utility>

#include <sqlite3.h>

#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgIndex/IndexStoreAccess.h"
#include "OrgIndex/SearchTerms.h"

namespace quivane {

namespace {

const Sqlite::Migrator& migrator() {
    static const Sqlite::Migrator migrations = [] {
        Sqlite::Migrator m;
        m.add("v1", R"sql(
CREATE TABLE files (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  root TEXT NOT NULL,
  kind TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime REAL NOT NULL,
  hash TEXT NOT NULL,
  settings_version INTEGER NOT NULL,
  parsed_at REAL NOT NULL
);
CREATE INDEX files_root ON files(root);
CREATE TABLE headings (
  id INTEGER PRIMARY KEY,
  file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  parent_ordinal INTEGER,
  start_offset INTEGER NOT NULL,
  end_offset INTEGER NOT NULL,
  level INTEGER NOT NULL,
  todo TEXT,
  is_done INTEGER NOT NULL,
  priority TEXT,
  title TEXT NOT NULL,
  outline_path TEXT NOT NULL,
  org_id TEXT,
  archived INTEGER NOT NULL
);
CREATE INDEX headings_file ON headings(file_id);
CREATE INDEX headings_org_id ON headings(org_id);
CREATE TABLE tags (
  heading_id INTEGER NOT NULL REFERENCES headings(id) ON DELETE CASCADE,
  tag TEXT NOT NULL,
  inherited INTEGER NOT NULL
);
CREATE INDEX tags_heading ON tags(heading_id);
CREATE TABLE properties (
  heading_id INTEGER NOT NULL REFERENCES headings(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  inherited INTEGER NOT NULL
);
CREATE INDEX properties_heading ON properties(heading_id);
CREATE TABLE timestamps (
  heading_id INTEGER NOT NULL REFERENCES headings(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  start_at TEXT NOT NULL,
  end_at TEXT,
  repeater TEXT,
  warning TEXT
);
CREATE INDEX timestamps_heading ON timestamps(heading_id);
CREATE TABLE clocks (
  heading_id INTEGER NOT NULL REFERENCES headings(id) ON DELETE CASCADE,
  start_at TEXT NOT NULL,
  end_at TEXT,
  minutes INTEGER
);
CREATE INDEX clocks_heading ON clocks(heading_id);
CREATE TABLE links (
  heading_id INTEGER NOT NULL REFERENCES headings(id) ON DELETE CASCADE,
  type TEXT NOT NULL,
  target TEXT NOT NULL
);
CREATE INDEX links_heading ON links(heading_id);
CREATE VIRTUAL TABLE headings_fts USING fts5(title, body, tokenize = 'unicode61 remove_diacritics 2');
CREATE TRIGGER headings_fts_delete AFTER DELETE ON headings BEGIN
  DELETE FROM headings_fts WHERE rowid = old.id;
END;
)sql");
        m.add("v2", R"sql(
CREATE TABLE file_links (
  file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
  type TEXT NOT NULL,
  target TEXT NOT NULL
);
CREATE INDEX file_links_file ON file_links(file_id);
UPDATE files SET settings_version = -1;
)sql");
        m.add("v3", R"sql(
ALTER TABLE files ADD COLUMN org_id TEXT;
ALTER TABLE files ADD COLUMN title TEXT;
CREATE INDEX files_org_id ON files(org_id);
UPDATE files SET settings_version = -1;
)sql");
        m.add("v4", R"sql(
CREATE VIRTUAL TABLE files_fts USING fts5(body, tokenize = 'unicode61 remove_diacritics 2');
CREATE TRIGGER files_fts_delete AFTER DELETE ON files BEGIN
  DELETE FROM files_fts WHERE rowid = old.id;
END;
UPDATE files SET settings_version = -1;
)sql");
        return m;
    }();
    return migrations;
}

} // namespace

// The time of a parse (IndexStoreAccess.h).
double wallClockSeconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

namespace {

bool hasNonWhiteSpace(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t units = 0;
        if (!isWhiteSpaceScalar(scalarAt(text, i, &units))) return true;
        i += units;
    }
    return false;
}

std::u16string joinedOutlinePath(const std::vector<std::u16string>& titles) {
    std::u16string out;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (i) out += u'\u001F';
        out += titles[i];
    }
    return out;
}

// Failures that a fresh database file would cure: the file is not a
// database, is damaged, or cannot be opened or written as it is.
bool isDamage(const Sqlite::Error& error) {
    switch (error.primaryCode()) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
        return true;
    default:
        return false;
    }
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string stampNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[96]; // room for any int the fields hold, so nothing is cut
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d-%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buffer;
}

// A quick integrity check on a connection of its own: a statement kept in
// the writer's cache would outlive changes of the schema.
void checkIntegrity(const std::string& path) {
    Sqlite::Connection::Options options;
    options.readOnly = true;
    Sqlite::Connection db(path, options);
    auto check = db.query("PRAGMA quick_check(1)");
    if (check.next() && check.text("quick_check") != "ok")
        throw Sqlite::Error(SQLITE_CORRUPT, "The index database failed: " + check.text("quick_check") + ".");
}

} // namespace

std::vector<const FileRecord*> overlayOrder(const Overlay& overlay) {
    std::vector<std::pair<std::string, const FileRecord*>> keyed;
    keyed.reserve(overlay.size());
    for (const auto& [path, record] : overlay)
        // UTF-8 byte order is code point order.
        keyed.emplace_back(utf16ToUtf8(toNFC(utf8ToUtf16(path))), &record);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const FileRecord*> out;
    out.reserve(keyed.size());
    for (const auto& entry : keyed)
        out.push_back(entry.second);
    return out;
}

std::u16string fileNameWithoutExtension(std::string_view path) {
    auto name = lastPathComponent(path);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return utf8ToUtf16(name);
}

// Opening.

IndexStore::IndexStore(const std::optional<std::string>& path, Check check)
    : searchTerms_(std::make_unique<SearchTermCache>(path)), path_(path),
      searchSizes_(std::make_unique<SearchSizes>()) {
    try {
        open(path, check);
    } catch (const Sqlite::Error& error) {
        if (!path || !isDamage(error) || !exists(*path)) throw;
        setAside(error);
    }
    searchTerms_->prepare();
}

IndexStore::~IndexStore() {
    // At quit the log goes back to nothing, so that a failure for space
    // leaves no large log behind on the full disk; the last connection's
    // close removes the empty file.
    if (!path_ || !writer_.connection) return;
    checkpointer_.reset();
    try {
        emptyLog();
    } catch (const std::exception&) {
    }
}

bool IndexStore::check() {
    if (!path_) return false;
    const std::uint64_t generation = generation_.load();
    try {
        checkIntegrity(*path_);
    } catch (const Sqlite::Error& error) {
        return recover(error, generation);
    }
    return false;
}

std::optional<std::string> IndexStore::setAsideNotice() const {
    std::lock_guard guard(noticeLock_);
    return setAsideNotice_;
}

std::optional<std::string> IndexStore::takeSetAsideNotice() {
    std::lock_guard guard(noticeLock_);
    return std::exchange(setAsideNotice_, std::nullopt);
}

// Closes every connection of the damaged file, renames it with the date and
// opens a fresh database at its path. The caller holds the connections' locks
// or is the constructor. The terms' builder reads the file on a connection of
// its own: it is stopped first and starts no build until the fresh database
// is open, since SQLite closes a file's last connection by the names of its
// log and shared-memory files, which by then are the fresh database's.
void IndexStore::setAside(const Sqlite::Error& error) {
    searchTerms_->hold();
    struct Release {
        SearchTermCache& terms;
        ~Release() { terms.release(); }
    } release{*searchTerms_};
    checkpointer_.reset();
    writer_.connection.reset();
    if (reader_) reader_->connection.reset();
    searchTerms_->reset();
    const std::string aside = *path_ + ".damaged-" + stampNow();
    if (::rename(path_->c_str(), aside.c_str()) != 0) throw error;
    // The journal files belong to the old database.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        ::unlink((*path_ + suffix).c_str());
    open(path_);
    std::lock_guard guard(noticeLock_);
    setAsideNotice_ = "The index database could not be read (" + std::string(error.what()) +
                      ") and was set aside as " + std::string(lastPathComponent(aside)) +
                      "; the index is being rebuilt.";
}

bool IndexStore::recover(const Sqlite::Error& error, std::uint64_t generation) {
    const int code = error.primaryCode();
    if (!path_ || (code != SQLITE_CORRUPT && code != SQLITE_NOTADB)) return false;
    std::lock_guard writing(writer_.lock);
    std::unique_lock<std::mutex> reading;
    if (reader_) reading = std::unique_lock(reader_->lock);
    // Another read or write set it aside already.
    if (generation_.load() != generation) return true;
    setAside(error);
    ++generation_;
    return true;
}

void IndexStore::open(const std::optional<std::string>& path, Check check) {
    // The index holds the notes' text: a new database file starts private,
    // an old one is made so, and SQLite gives its journals the file's mode.
    if (path) PrivateFiles::makeFile(*path);
    auto writer = std::make_unique<Sqlite::Connection>(path);
    migrator().migrate(*writer);
    // Damage in pages that opening never reads would otherwise fail every
    // later write and search.
    if (path && check == Check::whileOpening) checkIntegrity(*path);
    // The full-text tables merge their segments only when a level holds too
    // many ("crisismerge", 16), not a little on every commit: the steady
    // merging of a large index otherwise makes every small commit, such as a
    // pass over a few saved files, pay for rewriting megabytes.
    writer->script("INSERT INTO headings_fts(headings_fts, rank) VALUES('automerge', 0);"
                   "INSERT INTO files_fts(files_fts, rank) VALUES('automerge', 0);");
    writer->script("PRAGMA temp_store = MEMORY;"
                   "CREATE TEMP TABLE doomed (path TEXT NOT NULL);");
    addSearchFunctions(*writer);
    searchTerms_->watch(*writer);
    std::unique_ptr<Sqlite::Connection> reader;
    if (path) {
        Sqlite::Connection::Options options;
        options.readOnly = true;
        reader = std::make_unique<Sqlite::Connection>(path, options);
        addSearchFunctions(*reader);
    }
    std::unique_ptr<Sqlite::Checkpointer> checkpointer;
    if (path) checkpointer = std::make_unique<Sqlite::Checkpointer>(*writer, *path);
    writer_.connection = std::move(writer);
    // A reader waiting for its lock keeps its Guarded: only the connection is new.
    if (reader) {
        if (!reader_) reader_ = std::make_unique<Guarded>();
        reader_->connection = std::move(reader);
    }
    checkpointer_ = std::move(checkpointer);
}

// Writing.

namespace {

// Cuts the pages after the log's last commit off its end: those of a batch
// that failed and was rolled back, which no reader or copy ever reaches.
// The log's committed length is the wal-index header's count of frames (at
// the start of the -shm file, twice, in the machine's byte order). Nothing
// is cut unless both copies agree.
void cutUncommittedTail(const std::string& database) {
    const std::string log = database + "-wal";
    const int shm = ::open((database + "-shm").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (shm < 0) return;
    std::uint8_t header[96];
    const ssize_t got = ::pread(shm, header, sizeof header, 0);
    ::close(shm);
    if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, header + 48, 48) != 0 ||
        header[12] == 0)
        return;
    std::uint16_t pageSize = 0;
    std::uint32_t frames = 0;
    std::memcpy(&pageSize, header + 14, sizeof pageSize);
    std::memcpy(&frames, header + 16, sizeof frames);
    const std::int64_t page = pageSize == 1 ? 65536 : pageSize;
    if (page < 512) return;
    const off_t committed = 32 + static_cast<off_t>(frames) * (24 + page);
    struct stat st {};
    if (::stat(log.c_str(), &st) == 0 && st.st_size > committed) ::truncate(log.c_str(), committed);
}

} // namespace

void IndexStore::emptyLog() {
    std::lock_guard guard(writer_.lock);
    // The rolled-back batch's pages stay in the log until it is reset; with
    // everything else copied into the database it is cut to nothing. When
    // readers hold it, it stays for the next failure or checkpoint.
    sqlite3* db = writer_.connection->handle();
    if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK ||
        !path_ || !sqlite3_get_autocommit(db))
        return;
    // On a full disk the copy into the database needs room that the failed
    // batch's pages take in the log: cut them first, and the copy has room.
    cutUncommittedTail(*path_);
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void IndexStore::limitPages(std::int64_t pages) {
    std::lock_guard guard(writer_.lock);
    const std::string pragma = "PRAGMA max_page_count = " + std::to_string(pages) + ";";
    sqlite3_exec(writer_.connection->handle(), pragma.c_str(), nullptr, nullptr, nullptr);
}

void IndexStore::write(const FileRecord& record) {
    IndexChange change;
    change.records.push_back(record);
    apply(change);
}

namespace {

// Deletes the stored rows of the given paths, and every row that hangs on
// them, in one statement. A statement that may cascade makes the full-text
// tables write out what they hold in memory; one per path would leave a
// small segment per file for the tables to merge, which costs more than the
// deletes themselves.
void deleteFiles(Sqlite::Connection& db, const std::vector<std::string_view>& paths) {
    if (paths.empty()) return;
    for (const auto path : paths)
        db.run("INSERT INTO temp.doomed (path) VALUES (?)", path);
    db.run("DELETE FROM files WHERE path IN (SELECT path FROM temp.doomed)");
    db.run("DELETE FROM temp.doomed");
}

class Encoder {
  public:
    explicit Encoder(EncodedRecord& out) : out_(out) {}
    EncodedRecord::Text operator()(std::u16string_view text) {
        const std::size_t offset = out_.buffer.size();
        out_.buffer += utf16ToUtf8(text);
        return {offset, out_.buffer.size() - offset, true};
    }
    EncodedRecord::Text operator()(const std::u16string& text) { return (*this)(std::u16string_view(text)); }
    EncodedRecord::Text operator()(const std::optional<std::u16string>& text) {
        return text ? (*this)(*text) : EncodedRecord::Text{};
    }

  private:
    EncodedRecord& out_;
};

// The rows of headings and of what hangs on them, added to a record.
void encodeHeadings(const std::vector<HeadingRecord>& headings, EncodedRecord& out) {
    Encoder text(out);
    out.headings.reserve(headings.size());
    for (std::size_t h = 0; h < headings.size(); ++h) {
        const auto& heading = headings[h];
        out.headings.push_back({heading.ordinal, heading.parent, heading.start, heading.end, heading.level,
                                text(heading.todo), heading.isDone, text(heading.priority),
                                text(heading.title), text(joinedOutlinePath(heading.outlinePath)),
                                text(heading.orgID), heading.archived, text(heading.body)});
        for (const auto& tag : heading.tags)
            out.tags.push_back({h, text(tag.name), tag.inherited});
        for (const auto& property : heading.properties)
            out.properties.push_back({h, text(property.key), text(property.value), property.inherited});
        for (const auto& stamp : heading.timestamps)
            out.timestamps.push_back({h, TimestampRow::rawValue(stamp.kind), text(stamp.start),
                                      text(stamp.end), text(stamp.repeater), text(stamp.warning)});
        for (const auto& clock : heading.clocks)
            out.clocks.push_back({h, text(clock.start), text(clock.end), clock.minutes});
        for (const auto& link : heading.links)
            out.links.push_back({h, text(link.type), text(link.target)});
    }
}

EncodedRecord encode(const FileRecord& record) {
    EncodedRecord out;
    Encoder text(out);
    out.path = record.path;
    out.root = record.root;
    out.hash = record.hash;
    out.kind = record.kind;
    out.size = record.size;
    out.mtime = record.mtime;
    out.settingsVersion = record.settingsVersion;
    out.fileID = text(record.fileID);
    out.title = text(record.title);
    if (hasNonWhiteSpace(record.preamble)) out.preamble = text(record.preamble);
    for (const auto& link : record.links)
        out.fileLinks.push_back({0, text(link.type), text(link.target)});
    encodeHeadings(record.headings, out);
    out.later = record.laterHeadings;
    return out;
}

} // namespace

bool nextPart(FileRecord::LaterHeadings* later, EncodedRecord& part) {
    part = EncodedRecord();
    if (!later) return false;
    const std::vector<HeadingRecord> headings = later->next();
    if (headings.empty()) return false;
    encodeHeadings(headings, part);
    return true;
}

namespace {

// Statement texts that insert 1, 4 or 16 rows of one shape.
#define QUIVANE_ROWS4(row) row ", " row ", " row ", " row
#define QUIVANE_ROWS16(row)                                                                                  \
    QUIVANE_ROWS4(row) ", " QUIVANE_ROWS4(row) ", " QUIVANE_ROWS4(row) ", " QUIVANE_ROWS4(row)
#define QUIVANE_INSERTS(table, row)                                                                          \
    std::array<Sqlite::Sql, 3> {                                                                             \
        "INSERT INTO " table " VALUES " row, "INSERT INTO " table " VALUES " QUIVANE_ROWS4(row),             \
            "INSERT INTO " table " VALUES " QUIVANE_ROWS16(row)                                              \
    }

// Writes rows of one table several to a statement: running a statement costs
// more than the small row it inserts. `bindRow(query, first, row)` binds a
// row's values from parameter `first` on.
template <typename Row, typename BindRow>
void insertRows(Sqlite::Connection& db, const std::vector<Row>& rows, const std::array<Sqlite::Sql, 3>& sql,
                int columns, const BindRow& bindRow) {
    std::size_t next = 0;
    const auto chunk = [&](Sqlite::Sql statement, std::size_t count) {
        auto q = db.query(statement);
        for (std::size_t k = 0; k < count; ++k)
            bindRow(q, 1 + static_cast<int>(k) * columns, rows[next + k]);
        q.run();
        next += count;
    };
    while (rows.size() - next >= 16)
        chunk(sql[2], 16);
    while (rows.size() - next >= 4)
        chunk(sql[1], 4);
    while (next < rows.size())
        chunk(sql[0], 1);
}

// A record whose file, heading and full-text rows are written, with the row
// ids of its headings, waiting for the rows that hang on them; it holds only
// their texts (keepOnlyDependents).
struct WrittenRecord {
    EncodedRecord record;
    std::int64_t fileID = 0;
    std::vector<std::int64_t> headingIDs;
};

WrittenRecord insertHeadings(Sqlite::Connection& db, std::int64_t fileID, EncodedRecord record);

// Calls `visit(text)` for every text of the rows that hang on a record's
// file and headings.
template <typename Visit> void forEachDependentText(EncodedRecord& record, Visit&& visit) {
    for (auto& link : record.fileLinks) {
        visit(link.type);
        visit(link.target);
    }
    for (auto& tag : record.tags)
        visit(tag.name);
    for (auto& property : record.properties) {
        visit(property.key);
        visit(property.value);
    }
    for (auto& stamp : record.timestamps) {
        visit(stamp.start);
        visit(stamp.end);
        visit(stamp.repeater);
        visit(stamp.warning);
    }
    for (auto& clock : record.clocks) {
        visit(clock.start);
        visit(clock.end);
    }
    for (auto& link : record.links) {
        visit(link.type);
        visit(link.target);
    }
}

// Keeps only what the rows hanging on the headings still need once the
// heading and full-text rows are written: those rows wait for megabytes of
// text to be written before them, and the titles and bodies, most of a
// record's bytes, would wait with them.
void keepOnlyDependents(EncodedRecord& record) {
    std::size_t size = 0;
    forEachDependentText(record, [&](const EncodedRecord::Text& text) {
        if (text.present) size += text.size;
    });
    std::string kept;
    kept.reserve(size);
    forEachDependentText(record, [&](EncodedRecord::Text& text) {
        if (!text.present) return;
        const std::size_t offset = kept.size();
        kept.append(record.buffer, text.offset, text.size);
        text.offset = offset;
    });
    record.buffer = std::move(kept);
    std::vector<EncodedRecord::Heading>().swap(record.headings);
}

// Writes a record's file, heading and full-text rows, one statement each.
WrittenRecord insertFile(Sqlite::Connection& db, EncodedRecord record) {
    db.run("INSERT INTO files (path, root, kind, size, mtime, hash, settings_version, parsed_at, org_id, "
           "title)\n"
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           record.path, record.root, rawValue(record.kind), record.size, record.mtime, record.hash,
           record.settingsVersion, wallClockSeconds(), record.text(record.fileID), record.text(record.title));
    const std::int64_t fileID = db.lastInsertRowid();
    if (record.preamble.present)
        db.run("INSERT INTO files_fts (rowid, body) VALUES (?, ?)", fileID, record.text(record.preamble));
    return insertHeadings(db, fileID, std::move(record));
}

// Writes the heading and full-text rows of a record or of a part of one.
WrittenRecord insertHeadings(Sqlite::Connection& db, std::int64_t fileID, EncodedRecord record) {
    WrittenRecord out;
    out.fileID = fileID;
    out.headingIDs.reserve(record.headings.size());
    for (const auto& heading : record.headings) {
        db.run(
            "INSERT INTO headings (file_id, ordinal, parent_ordinal, start_offset, end_offset, level, todo,\n"
            "is_done, priority, title, outline_path, org_id, archived)\n"
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            out.fileID, heading.ordinal, heading.parent, heading.start, heading.end, heading.level,
            record.text(heading.todo), heading.isDone, record.text(heading.priority),
            record.text(heading.title), record.text(heading.outlinePath), record.text(heading.orgID),
            heading.archived);
        out.headingIDs.push_back(db.lastInsertRowid());
    }
    // The full-text rows follow in the order of their row ids, as the
    // full-text table collects them best.
    for (std::size_t h = 0; h < record.headings.size(); ++h)
        db.run("INSERT INTO headings_fts (rowid, title, body) VALUES (?, ?, ?)", out.headingIDs[h],
               record.text(record.headings[h].title), record.text(record.headings[h].body));
    keepOnlyDependents(record);
    out.record = std::move(record);
    return out;
}

// Writes the rows that hang on a written record's file and headings.
void insertDependents(Sqlite::Connection& db, const WrittenRecord& written) {
    const auto& record = written.record;
    const auto& headingIDs = written.headingIDs;
    insertRows(db, record.fileLinks, QUIVANE_INSERTS("file_links", "(?, ?, ?)"), 3,
               [&](Sqlite::Query& q, int first, const EncodedRecord::Link& link) {
                   q.bindFrom(first, written.fileID, record.text(link.type), record.text(link.target));
               });
    insertRows(db, record.tags, QUIVANE_INSERTS("tags", "(?, ?, ?)"), 3,
               [&](Sqlite::Query& q, int first, const EncodedRecord::Tag& tag) {
                   q.bindFrom(first, headingIDs[tag.heading], record.text(tag.name), tag.inherited);
               });
    insertRows(db, record.properties, QUIVANE_INSERTS("properties", "(?, ?, ?, ?)"), 4,
               [&](Sqlite::Query& q, int first, const EncodedRecord::Property& property) {
                   q.bindFrom(first, headingIDs[property.heading], record.text(property.key),
                              record.text(property.value), property.inherited);
               });
    insertRows(db, record.timestamps, QUIVANE_INSERTS("timestamps", "(?, ?, ?, ?, ?, ?)"), 6,
               [&](Sqlite::Query& q, int first, const EncodedRecord::Stamp& stamp) {
                   q.bindFrom(first, headingIDs[stamp.heading], stamp.kind, record.text(stamp.start),
                              record.text(stamp.end), record.text(stamp.repeater),
                              record.text(stamp.warning));
               });
    insertRows(db, record.clocks, QUIVANE_INSERTS("clocks", "(?, ?, ?, ?)"), 4,
               [&](Sqlite::Query& q, int first, const EncodedRecord::Clock& clock) {
                   q.bindFrom(first, headingIDs[clock.heading], record.text(clock.start),
                              record.text(clock.end), clock.minutes);
               });
    insertRows(db, record.links, QUIVANE_INSERTS("links", "(?, ?, ?)"), 3,
               [&](Sqlite::Query& q, int first, const EncodedRecord::Link& link) {
                   q.bindFrom(first, headingIDs[link.heading], record.text(link.type),
                              record.text(link.target));
               });
}

// Writes records in order. The rows that hang on headings go several to a
// statement, and a statement that may write several rows makes the
// full-text tables write out what they hold in memory, which is costly when
// done often: those rows wait, and are written together for a few megabytes
// of text at a time. Rows of each table keep the order of their records.
class RecordWriter {
  public:
    explicit RecordWriter(Sqlite::Connection& db) : db_(db) {}

    void write(EncodedRecord record) {
        const auto later = std::move(record.later);
        waitingBytes_ += record.buffer.size();
        waiting_.push_back(insertFile(db_, std::move(record)));
        const std::int64_t fileID = waiting_.back().fileID;
        if (waitingBytes_ >= waitingLimit) finish();
        EncodedRecord part;
        while (nextPart(later.get(), part)) {
            waitingBytes_ += part.buffer.size();
            waiting_.push_back(insertHeadings(db_, fileID, std::move(part)));
            if (waitingBytes_ >= waitingLimit) finish();
        }
    }
    void finish() {
        for (const auto& written : waiting_)
            insertDependents(db_, written);
        waiting_.clear();
        waitingBytes_ = 0;
    }

  private:
    static constexpr std::size_t waitingLimit = 8 << 20;
    Sqlite::Connection& db_;
    std::vector<WrittenRecord> waiting_;
    std::size_t waitingBytes_ = 0;
};

#undef QUIVANE_INSERTS
#undef QUIVANE_ROWS16
#undef QUIVANE_ROWS4

// Takes a stream's records in order on a thread of its own, a bounded
// distance ahead of the writer, and encodes them there: the writing thread
// limits a large batch, and taking, encoding and freeing records were a fifth
// of its time.
class StreamEncoder {
  public:
    StreamEncoder(const IndexStore::RecordStream& stream, std::vector<bool> wanted)
        : stream_(stream), wanted_(std::move(wanted)), slots_(stream.paths.size()) {
        if (!slots_.empty()) thread_ = std::thread([this] { work(); });
    }
    StreamEncoder(const StreamEncoder&) = delete;
    StreamEncoder& operator=(const StreamEncoder&) = delete;

    ~StreamEncoder() {
        {
            std::lock_guard guard(lock_);
            abandoned_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // Whether record i is made (or failed), so that take(i) would not wait.
    bool ready(std::size_t i) {
        std::lock_guard guard(lock_);
        return slots_[i].done;
    }

    // The encoded record i, or none when it is not wanted; rethrows a
    // failure to make it.
    std::optional<EncodedRecord> take(std::size_t i) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return slots_[i].done; });
        taken_ = i + 1;
        changed_.notify_all();
        auto slot = std::move(slots_[i]);
        if (slot.failure) std::rethrow_exception(slot.failure);
        return std::move(slot.record);
    }

  private:
    struct Slot {
        bool done = false;
        std::optional<EncodedRecord> record;
        std::exception_ptr failure;
    };
    static constexpr std::size_t ahead = 16; // records held at most, bounding memory

    void work() {
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            {
                std::unique_lock guard(lock_);
                changed_.wait(guard, [&] { return abandoned_ || i < taken_ + ahead; });
                if (abandoned_) return;
            }
            Slot slot;
            try {
                const FileRecord record = stream_.record(i);
                if (wanted_[i]) slot.record = encode(record);
            } catch (...) {
                slot.failure = std::current_exception();
            }
            slot.done = true;
            const bool failed = slot.failure != nullptr;
            {
                std::lock_guard guard(lock_);
                slots_[i] = std::move(slot);
            }
            changed_.notify_all();
            if (failed) return; // the writer stops at this record
        }
    }

    const IndexStore::RecordStream& stream_;
    const std::vector<bool> wanted_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::size_t taken_ = 0;
    bool abandoned_ = false;
    std::thread thread_;
};

} // namespace

void IndexStore::apply(const IndexChange& change) {
    apply(change, RecordStream{});
}

void IndexStore::apply(const IndexChange& change, const RecordStream& stream) {
    if (change.isEmpty() && stream.paths.empty()) return;
    const std::uint64_t generation = generation_.load();
    try {
        applyOnce(change, stream);
    } catch (const Sqlite::Error& error) {
        if (error.primaryCode() == SQLITE_FULL) emptyLog();
        if (!recover(error, generation)) throw;
        // The batch was not stored; the fresh database is rebuilt by the next pass.
        throw IndexError(error.code(), setAsideNotice().value_or(error.what()));
    }
    releaseMemory();
}

void IndexStore::releaseMemory() {
    // A pass reads and writes pages of the whole index; between passes the
    // program need not hold them.
    {
        std::lock_guard guard(writer_.lock);
        writer_.connection->releaseMemory();
    }
    if (reader_) {
        std::lock_guard guard(reader_->lock);
        reader_->connection->releaseMemory();
    }
}

void IndexStore::applyOnce(const IndexChange& change, const RecordStream& stream) {
    std::lock_guard guard(writer_.lock);
    auto& db = *writer_.connection;

    std::vector<std::string_view> recordPaths;
    for (const auto& record : change.records)
        recordPaths.push_back(record.path);
    for (const auto& path : stream.paths)
        recordPaths.push_back(path);
    // Of two records of one path the later one stands, as if each replaced
    // the one before.
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < recordPaths.size(); ++i)
        last[recordPaths[i]] = i;
    const auto stands = [&](std::size_t i) { return last[recordPaths[i]] == i; };
    std::vector<bool> wanted(stream.paths.size());
    for (std::size_t i = 0; i < stream.paths.size(); ++i)
        wanted[i] = stands(change.records.size() + i);
    StreamEncoder encoder(stream, wanted);

    searchTerms_->beginBatch();
    Sqlite::Transaction transaction(db);
    // A record whose path a move of this batch names replaces what the moves
    // leave there, as the batch's order says: the stored rows of its path go
    // after the moves. Any other record is written over the stored rows of
    // its path, which keeps the rows that stay the same: deleting and
    // inserting them would make the full-text tables tokenize all of the
    // file's text twice.
    std::unordered_set<std::string_view> moved;
    for (const auto& move : change.moves) {
        moved.insert(move.from);
        moved.insert(move.to);
    }
    std::vector<std::string_view> early(change.removals.begin(), change.removals.end()), late;
    for (const auto path : recordPaths)
        if (moved.contains(path)) late.push_back(path);

    deleteFiles(db, early);
    for (const auto& move : change.moves) {
        // A row already stored at the destination (written by a pass over
        // another root that holds the same folder) would break the path's
        // uniqueness and fail this batch on every pass: the move replaces it.
        if (move.from != move.to) deleteFiles(db, {move.to});
        db.run("UPDATE files SET path = ?, mtime = ? WHERE path = ?", move.to, move.mtime, move.from);
    }
    for (const auto& touch : change.touches)
        db.run("UPDATE files SET mtime = ? WHERE path = ?", touch.mtime, touch.path);
    deleteFiles(db, late);

    RecordWriter writer(db);
    std::vector<std::int64_t> leftHeadings;
    const auto write = [&](EncodedRecord record, StoredRows stored) {
        if (!rewriteFile(db, record, std::move(stored), leftHeadings)) writer.write(std::move(record));
    };
    for (std::size_t i = 0; i < change.records.size(); ++i)
        if (stands(i)) write(encode(change.records[i]), readStoredRows(db, change.records[i].path));
    // While a record is still being made, the stored rows of its path and of
    // the next ones are read: the wait for the first records of a pass over
    // a few changed files otherwise leaves the writer idle, and then the
    // reads of every file follow one another.
    constexpr std::size_t readAhead = 16; // paths read ahead at most, bounding memory
    std::vector<std::optional<StoredRows>> storedAhead(stream.paths.size());
    std::size_t nextRead = 0;
    for (std::size_t i = 0; i < stream.paths.size(); ++i) {
        nextRead = std::max(nextRead, i);
        while (nextRead < stream.paths.size() && nextRead < i + readAhead && !encoder.ready(i)) {
            if (wanted[nextRead]) storedAhead[nextRead] = readStoredRows(db, stream.paths[nextRead]);
            ++nextRead;
        }
        auto record = encoder.take(i);
        if (!record) continue;
        auto stored = storedAhead[i] && storedAhead[i]->path == record->path
                          ? std::move(*storedAhead[i])
                          : readStoredRows(db, record->path);
        storedAhead[i].reset();
        write(std::move(*record), std::move(stored));
    }
    writer.finish();
    deleteHeadings(db, leftHeadings);
    searchTerms_->batchWritten();
    transaction.commit();
    searchTerms_->batchCommitted();
    ++commits_;
}

// Reading stored files.

namespace {

FileState fileState(const Sqlite::Query& q) {
    return FileState{fileKindFromRawValue(q.text("kind")).value_or(FileKind::org), q.integer("size"),
                     q.real("mtime"), q.text("hash"), q.integer("settings_version")};
}

} // namespace

std::unordered_map<std::string, FileState> IndexStore::fileStates(std::string_view root) {
    return read([&](Sqlite::Connection& db) {
        std::unordered_map<std::string, FileState> states;
        auto q = db.query("SELECT path, kind, size, mtime, hash, settings_version FROM files WHERE root = ?");
        q.bind(root);
        while (q.next())
            states.insert_or_assign(q.text("path"), fileState(q));
        return states;
    });
}

std::unordered_map<std::string, FileState> IndexStore::fileStates(std::string_view root,
                                                                  const std::vector<std::string>& paths) {
    return read([&](Sqlite::Connection& db) {
        std::unordered_map<std::string, FileState> states;
        const auto add = [&](Sqlite::Query& q) {
            while (q.next())
                if (q.text("root") == root) states.insert_or_assign(q.text("path"), fileState(q));
        };
        for (const auto& path : paths) {
            if (path.empty()) continue;
            {
                auto q = db.query("SELECT path, root, kind, size, mtime, hash, settings_version FROM files\n"
                                  "WHERE path = ?");
                q.bind(path);
                add(q);
            }
            // The paths that begin with the folder and a slash ("0" follows
            // "/" in byte order). The root is compared here, so that the
            // search goes by the paths' index and not by the root's, which
            // would read every file of the root.
            auto q = db.query("SELECT path, root, kind, size, mtime, hash, settings_version FROM files\n"
                              "WHERE path > ? AND path < ?");
            q.bind(path + "/", path + "0");
            add(q);
        }
        return states;
    });
}

std::vector<std::pair<std::string, FileKind>> IndexStore::files() {
    return read([&](Sqlite::Connection& db) {
        std::vector<std::pair<std::string, FileKind>> out;
        auto q = db.query("SELECT path, kind FROM files ORDER BY path");
        while (q.next())
            out.emplace_back(q.text("path"), fileKindFromRawValue(q.text("kind")).value_or(FileKind::org));
        return out;
    });
}

} // namespace quivane
