/*
 * Gives the index tests their shared tools: readable failure output, records built from literal
 * text, a temporary folder and a dump of stored rows. The PrintTo overloads stand in the namespace
 * of the types they print because GoogleTest finds them by argument-dependent lookup. `record`
 * passes its text through `bytes` and the single `settings` object. `storedRows` turns what a
 * database holds for one path into strings, so that two databases can be compared with one
 * equality check.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Support/Utf.h"
#include "OrgIndex/FileRecord.h"
#include "OrgIndex/IndexStore.h"

namespace quivane {

// For path /w/a.org, ordinal 0, title First and start 33 this prints `{/w/a.org #0 "First" @33}`;
// the UTF-16 title has to be converted for the narrow stream.
inline void PrintTo(const HeadingLocation& l, std::ostream* os) {
    *os << "{" << l.path << " #" << l.ordinal << " \"" << utf16ToUtf8(l.title) << "\" @" << l.start << "}";
}

inline void PrintTo(const LinkRow& r, std::ostream* os) {
    *os << "{" << utf16ToUtf8(r.type) << ", " << utf16ToUtf8(r.target) << "}";
}

inline void PrintTo(const TagRow& r, std::ostream* os) {
    *os << "{" << utf16ToUtf8(r.name) << (r.inherited ? ", inherited}" : "}");
}

inline void PrintTo(const PropertyRow& r, std::ostream* os) {
    *os << "{" << utf16ToUtf8(r.key) << "=" << utf16ToUtf8(r.value) << (r.inherited ? ", inherited}" : "}");
}

} // namespace quivane

namespace quivane::testing {

inline std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

inline const IndexSettings& settings() {
    static const IndexSettings s = IndexSettings::with(OrgSettings::defaults());
    return s;
}

// The record of a file at `path` whose bytes are `utf8`.
inline FileRecord record(const std::string& path, std::string_view utf8, FileKind kind = FileKind::org,
                         const std::string& root = "/w", double mtime = 100) {
    return FileRecord(path, root, kind, bytes(utf8), mtime, settings());
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
  public:
    TempDir() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("quivane-index-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
        // Needs the folder to exist, so it follows the creation. Resolving links, such as /var on
        // macOS, lets paths built here match resolved ones.
        path_ = std::filesystem::canonical(path_);
    }
    // Uses the error_code overloads, since an exception leaving a destructor would end the
    // program.
    ~TempDir() {
        std::error_code ec;
        // If a test took rights away from the folder, its entries could not be listed or deleted
        // without this.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string operator/(std::string_view relative) const { return (path_ / relative).string(); }

    // Writes a file (folders created as needed) and returns its path.
    std::string write(std::string_view relative, std::string_view content) const {
        const auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        // The unnamed stream closes at the end of this statement, so the content is written out
        // before the path is returned. Binary mode keeps \r\n as given.
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }

  private:
    std::filesystem::path path_;
};

// Row counts of every table, to check that nothing is left behind.
inline std::int64_t rowCount(Sqlite::Connection& db, Sqlite::Sql sql) {
    // The statement must name its number `n`, as in `SELECT count(*) AS n FROM files`. A result of
    // -1 means that no row came back, which cannot be mistaken for a count of 0.
    auto q = db.query(sql);
    return q.next() ? q.integer("n") : -1;
}

// Every stored row of one path, as text: the file, its full-text rows, its
// headings and the rows that hang on them, each table closed by "|".
inline std::vector<std::string> storedRows(Sqlite::Connection& db, const std::string& path) {
    // quote() writes each value as an SQL literal, so NULL becomes the text NULL and does not
    // blank the whole || chain, and 1 differs from '1'. Row ids are left out of the text and
    // headings are named by ordinal, so databases that numbered their rows differently can still
    // compare equal.
    std::vector<std::string> out;
    for (const Sqlite::Sql sql : {
             Sqlite::Sql("SELECT quote(root) || quote(kind) || quote(size) || quote(mtime) || quote(hash) ||"
                         " quote(settings_version) || quote(org_id) || quote(title) AS r FROM files"
                         " WHERE path = ?"),
             Sqlite::Sql("SELECT quote(x.body) AS r FROM files f JOIN files_fts x ON x.rowid = f.id"
                         " WHERE f.path = ?"),
             Sqlite::Sql("SELECT quote(l.type) || quote(l.target) AS r FROM files f JOIN file_links l"
                         " ON l.file_id = f.id WHERE f.path = ? ORDER BY l.rowid"),
             Sqlite::Sql("SELECT quote(h.ordinal) || quote(h.parent_ordinal) || quote(h.start_offset) ||"
                         " quote(h.end_offset) || quote(h.level) || quote(h.todo) || quote(h.is_done) ||"
                         " quote(h.priority) || quote(h.title) || quote(h.outline_path) || quote(h.org_id) ||"
                         " quote(h.archived) || quote(x.title) || quote(x.body) AS r FROM files f"
                         " JOIN headings h ON h.file_id = f.id JOIN headings_fts x ON x.rowid = h.id"
                         " WHERE f.path = ? ORDER BY h.ordinal"),
             Sqlite::Sql("SELECT quote(h.ordinal) || quote(t.tag) || quote(t.inherited) AS r FROM files f"
                         " JOIN headings h ON h.file_id = f.id JOIN tags t ON t.heading_id = h.id"
                         " WHERE f.path = ? ORDER BY h.ordinal, t.rowid"),
             Sqlite::Sql("SELECT quote(h.ordinal) || quote(p.key) || quote(p.value) || quote(p.inherited)"
                         " AS r FROM files f JOIN headings h ON h.file_id = f.id JOIN properties p"
                         " ON p.heading_id = h.id WHERE f.path = ? ORDER BY h.ordinal, p.rowid"),
             Sqlite::Sql("SELECT quote(h.ordinal) || quote(s.kind) || quote(s.start_at) || quote(s.end_at) ||"
                         " quote(s.repeater) || quote(s.warning) AS r FROM files f JOIN headings h"
                         " ON h.file_id = f.id JOIN timestamps s ON s.heading_id = h.id"
                         " WHERE f.path = ? ORDER BY h.ordinal, s.rowid"),
             Sqlite::Sql("SELECT quote(h.ordinal) || quote(c.start_at) || quote(c.end_at) || quote(c.minutes)"
                         " AS r FROM files f JOIN headings h ON h.file_id = f.id JOIN clocks c"
                         " ON c.heading_id = h.id WHERE f.path = ? ORDER BY h.ordinal, c.rowid"),
             Sqlite::Sql("SELECT quote(h.ordinal) || quote(l.type) || quote(l.target) AS r FROM files f"
                         " JOIN headings h ON h.file_id = f.id JOIN links l ON l.heading_id = h.id"
                         " WHERE f.path = ? ORDER BY h.ordinal, l.rowid"),
         }) {
        auto q = db.query(sql);
        q.bind(path);
        while (q.next())
            out.push_back(q.text("r"));
        // Added even when the table gave no row: a path that is not stored yields nine "|" and
        // nothing else. Without it a row could move from one table to the next unnoticed.
        out.push_back("|");
    }
    return out;
}

} // namespace quivane::testing
