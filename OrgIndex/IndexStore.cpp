#include "OrgIndex/IndexStore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <unordered_set>

#include <sqlite3.h>

#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgIndex/IndexStoreAccess.h"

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

double wallClockSeconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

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

IndexStore::IndexStore(const std::optional<std::string>& path) {
    try {
        open(path);
    } catch (const Sqlite::Error& error) {
        if (!path || !isDamage(error) || !exists(*path)) throw;
        writer_.connection.reset();
        reader_.reset();
        const std::string aside = *path + ".damaged-" + stampNow();
        if (::rename(path->c_str(), aside.c_str()) != 0) throw;
        // The journal files belong to the old database.
        for (const char* suffix : {"-wal", "-shm", "-journal"})
            ::unlink((*path + suffix).c_str());
        open(path);
        setAsideNotice_ = "The index database could not be read (" + std::string(error.what()) +
                          ") and was set aside as " + std::string(lastPathComponent(aside)) +
                          "; the index is being rebuilt.";
    }
}

IndexStore::~IndexStore() = default;

void IndexStore::open(const std::optional<std::string>& path) {
    auto writer = std::make_unique<Sqlite::Connection>(path);
    migrator().migrate(*writer);
    // The full-text tables merge their segments only when a level holds too
    // many ("crisismerge", 16), not a little on every commit: the steady
    // merging of a large index otherwise makes every small commit, such as a
    // pass over a few saved files, pay for rewriting megabytes.
    writer->script("INSERT INTO headings_fts(headings_fts, rank) VALUES('automerge', 0);"
                   "INSERT INTO files_fts(files_fts, rank) VALUES('automerge', 0);");
    writer->script("PRAGMA temp_store = MEMORY;"
                   "CREATE TEMP TABLE doomed (path TEXT NOT NULL);");
    std::unique_ptr<Guarded> reader;
    if (path) {
        reader = std::make_unique<Guarded>();
        Sqlite::Connection::Options options;
        options.readOnly = true;
        reader->connection = std::make_unique<Sqlite::Connection>(path, options);
    }
    writer_.connection = std::move(writer);
    reader_ = std::move(reader);
}

// Writing.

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

} // namespace

void IndexStore::apply(const IndexChange& change) {
    apply(change, RecordStream{});
}

void IndexStore::apply(const IndexChange& change, const RecordStream& stream) {
    if (change.isEmpty() && stream.paths.empty()) return;
    std::lock_guard guard(writer_.lock);
    auto& db = *writer_.connection;
    Sqlite::Transaction transaction(db);

    std::vector<std::string_view> recordPaths;
    for (const auto& record : change.records)
        recordPaths.push_back(record.path);
    for (const auto& path : stream.paths)
        recordPaths.push_back(path);
    // The earlier version of a record's file goes with the removals, before
    // any insert, unless a move of this batch names its path: then it goes
    // after the moves, as the batch's order says.
    std::unordered_set<std::string_view> moved;
    for (const auto& move : change.moves) {
        moved.insert(move.from);
        moved.insert(move.to);
    }
    std::vector<std::string_view> early(change.removals.begin(), change.removals.end()), late;
    for (const auto path : recordPaths)
        (moved.contains(path) ? late : early).push_back(path);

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

    // Of two records of one path the later one stands, as if each replaced
    // the one before.
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < recordPaths.size(); ++i)
        last[recordPaths[i]] = i;
    for (std::size_t i = 0; i < change.records.size(); ++i)
        if (last[recordPaths[i]] == i) insert(db, change.records[i]);
    for (std::size_t i = 0; i < stream.paths.size(); ++i) {
        const FileRecord record = stream.record(i);
        if (last[recordPaths[change.records.size() + i]] == change.records.size() + i) insert(db, record);
    }
    transaction.commit();
}

void IndexStore::insert(Sqlite::Connection& db, const FileRecord& record) {
    db.run("INSERT INTO files (path, root, kind, size, mtime, hash, settings_version, parsed_at, org_id, "
           "title)\n"
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           record.path, record.root, rawValue(record.kind), record.size, record.mtime, record.hash,
           record.settingsVersion, wallClockSeconds(), record.fileID, record.title);
    const std::int64_t fileID = db.lastInsertRowid();
    if (hasNonWhiteSpace(record.preamble))
        db.run("INSERT INTO files_fts (rowid, body) VALUES (?, ?)", fileID, record.preamble);
    for (const auto& link : record.links)
        db.run("INSERT INTO file_links VALUES (?, ?, ?)", fileID, link.type, link.target);
    for (const auto& heading : record.headings) {
        db.run(
            "INSERT INTO headings (file_id, ordinal, parent_ordinal, start_offset, end_offset, level, todo,\n"
            "is_done, priority, title, outline_path, org_id, archived)\n"
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            fileID, heading.ordinal, heading.parent, heading.start, heading.end, heading.level, heading.todo,
            heading.isDone, heading.priority, heading.title, joinedOutlinePath(heading.outlinePath),
            heading.orgID, heading.archived);
        const std::int64_t headingID = db.lastInsertRowid();
        db.run("INSERT INTO headings_fts (rowid, title, body) VALUES (?, ?, ?)", headingID, heading.title,
               heading.body);
        for (const auto& tag : heading.tags)
            db.run("INSERT INTO tags VALUES (?, ?, ?)", headingID, tag.name, tag.inherited);
        for (const auto& property : heading.properties)
            db.run("INSERT INTO properties VALUES (?, ?, ?, ?)", headingID, property.key, property.value,
                   property.inherited);
        for (const auto& stamp : heading.timestamps)
            db.run("INSERT INTO timestamps VALUES (?, ?, ?, ?, ?, ?)", headingID,
                   TimestampRow::rawValue(stamp.kind), stamp.start, stamp.end, stamp.repeater, stamp.warning);
        for (const auto& clock : heading.clocks)
            db.run("INSERT INTO clocks VALUES (?, ?, ?, ?)", headingID, clock.start, clock.end,
                   clock.minutes);
        for (const auto& link : heading.links)
            db.run("INSERT INTO links VALUES (?, ?, ?)", headingID, link.type, link.target);
    }
}

// Reading stored files.

std::unordered_map<std::string, FileState> IndexStore::fileStates(std::string_view root) {
    return read([&](Sqlite::Connection& db) {
        std::unordered_map<std::string, FileState> states;
        auto q = db.query("SELECT path, kind, size, mtime, hash, settings_version FROM files WHERE root = ?");
        q.bind(root);
        while (q.next())
            states.insert_or_assign(q.text("path"),
                                    FileState{fileKindFromRawValue(q.text("kind")).value_or(FileKind::org),
                                              q.integer("size"), q.real("mtime"), q.text("hash"),
                                              q.integer("settings_version")});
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
