// Writing a changed file over its stored rows. A save usually changes a few
// headings of a file; deleting all of its rows and inserting them again made
// the full-text table tokenize the whole text twice (once to take the old
// rows out of its index, once to add the new ones) and ran the cascades of
// every heading. Here the stored rows are read back and compared with the
// record's, and only what differs is written.

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OrgIndex/IndexStore.h"
#include "OrgIndex/IndexStoreAccess.h"

#include <openssl/evp.h>

namespace quivane {

namespace {

// The values of one row as one comparable string: each value is absent or
// text with its length. Stored values are read as text and numbers are
// written as their decimal text, which is what the columns' types give back.
class Row {
  public:
    Row& text(std::string_view value) {
        bytes_ += std::to_string(value.size());
        bytes_ += ':';
        bytes_ += value;
        return *this;
    }
    Row& text(const std::optional<std::string_view>& value) { return value ? text(*value) : absent(); }
    Row& number(std::int64_t value) { return text(std::string_view(std::to_string(value))); }
    Row& number(const std::optional<std::int64_t>& value) { return value ? number(*value) : absent(); }
    Row& absent() {
        bytes_ += 'n';
        return *this;
    }
    // A stored column, in the same form.
    Row& column(const Sqlite::Query& q, std::string_view name) { return text(q.textView(name)); }

    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

  private:
    std::string bytes_;
};

using Heading = EncodedRecord::Heading;

using Key = StoredRows::Key;

// The keys of rows in the form of Row, one digest context used again for
// all the rows of a file.
class Keys {
  public:
    Keys() : context_(EVP_MD_CTX_new()) {
        if (!context_) throw std::runtime_error("The system could not compute a SHA-256 digest.");
    }
    ~Keys() { EVP_MD_CTX_free(context_); }
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;

    Key of(std::string_view row) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestInit_ex(context_, EVP_sha256(), nullptr);
        EVP_DigestUpdate(context_, row.data(), row.size());
        EVP_DigestFinal_ex(context_, digest, &length);
        Key key;
        std::memcpy(key.data(), digest, key.size());
        return key;
    }
    // What finds a stored heading by its title and body.
    Key text(std::optional<std::string_view> title, std::optional<std::string_view> body) {
        buffer_.clear();
        appendText(title);
        appendText(body);
        return of(buffer_);
    }

  private:
    void appendText(std::optional<std::string_view> value) {
        if (!value) {
            buffer_ += 'n';
            return;
        }
        buffer_ += std::to_string(value->size());
        buffer_ += ':';
        buffer_ += *value;
    }

    EVP_MD_CTX* context_;
    std::string buffer_;
};

template <typename R> struct Before {
    bool operator()(const R& row, std::size_t heading) const { return row.heading < heading; }
    bool operator()(std::size_t heading, const R& row) const { return heading < row.heading; }
};

// The row of the headings table, without the file and the body.
std::string headingRow(const EncodedRecord& record, const Heading& heading) {
    return Row()
        .number(heading.ordinal)
        .number(heading.parent)
        .number(heading.start)
        .number(heading.end)
        .number(heading.level)
        .text(record.text(heading.todo))
        .number(heading.isDone)
        .text(record.text(heading.priority))
        .text(record.text(heading.title))
        .text(record.text(heading.outlinePath))
        .text(record.text(heading.orgID))
        .number(heading.archived)
        .take();
}

constexpr const char* headingColumns[] = {"ordinal", "parent_ordinal", "start_offset", "end_offset",
                                          "level",   "todo",           "is_done",      "priority",
                                          "title",   "outline_path",   "org_id",       "archived"};

// The tables of rows that hang on headings.
enum Table : std::size_t { tags, properties, timestamps, clocks, links, tableCount };

// Reads a file's stored rows of one table, by heading in the order they were
// written, with the columns compared: the order the indexes give, so that
// no sort of them is made.
struct StoredTable {
    Sqlite::Sql read;
    std::vector<const char*> columns;
};

const StoredTable storedTables[tableCount] = {
    {"SELECT t.heading_id AS heading, t.tag, t.inherited FROM headings h\n"
     "CROSS JOIN tags t ON t.heading_id = h.id WHERE h.file_id = ? ORDER BY h.id, t.rowid",
     {"tag", "inherited"}},
    {"SELECT p.heading_id AS heading, p.key, p.value, p.inherited FROM headings h\n"
     "CROSS JOIN properties p ON p.heading_id = h.id WHERE h.file_id = ? ORDER BY h.id, p.rowid",
     {"key", "value", "inherited"}},
    {"SELECT s.heading_id AS heading, s.kind, s.start_at, s.end_at, s.repeater, s.warning FROM headings h\n"
     "CROSS JOIN timestamps s ON s.heading_id = h.id WHERE h.file_id = ? ORDER BY h.id, s.rowid",
     {"kind", "start_at", "end_at", "repeater", "warning"}},
    {"SELECT c.heading_id AS heading, c.start_at, c.end_at, c.minutes FROM headings h\n"
     "CROSS JOIN clocks c ON c.heading_id = h.id WHERE h.file_id = ? ORDER BY h.id, c.rowid",
     {"start_at", "end_at", "minutes"}},
    {"SELECT l.heading_id AS heading, l.type, l.target FROM headings h\n"
     "CROSS JOIN links l ON l.heading_id = h.id WHERE h.file_id = ? ORDER BY h.id, l.rowid",
     {"type", "target"}},
};

// The record's rows of every table, by heading, in the form of Row.
using ExpectedRows = std::vector<std::string>[tableCount];

void expectedRows(const EncodedRecord& record, ExpectedRows& out) {
    for (auto& table : out)
        table.assign(record.headings.size(), std::string());
    for (const auto& tag : record.tags)
        out[tags][tag.heading] += Row().text(record.text(tag.name)).number(tag.inherited).bytes();
    for (const auto& property : record.properties)
        out[properties][property.heading] += Row()
                                                 .text(record.text(property.key))
                                                 .text(record.text(property.value))
                                                 .number(property.inherited)
                                                 .bytes();
    for (const auto& stamp : record.timestamps)
        out[timestamps][stamp.heading] += Row()
                                              .text(stamp.kind)
                                              .text(record.text(stamp.start))
                                              .text(record.text(stamp.end))
                                              .text(record.text(stamp.repeater))
                                              .text(record.text(stamp.warning))
                                              .bytes();
    for (const auto& clock : record.clocks)
        out[clocks][clock.heading] +=
            Row().text(record.text(clock.start)).text(record.text(clock.end)).number(clock.minutes).bytes();
    for (const auto& link : record.links)
        out[links][link.heading] += Row().text(record.text(link.type)).text(record.text(link.target)).bytes();
}

// The record's rows of one table that hang on one heading: the rows are in
// the order of their headings.
template <typename R> std::span<const R> rowsOf(const std::vector<R>& rows, std::size_t heading) {
    const auto [begin, end] = std::equal_range(rows.begin(), rows.end(), heading, Before<R>{});
    return {begin, end};
}

// Deletes a heading's rows of one table and writes the record's.
void replaceRows(Sqlite::Connection& db, const EncodedRecord& record, std::size_t heading,
                 std::int64_t headingID, Table table, bool deleteStored) {
    switch (table) {
    case tags:
        if (deleteStored) db.run("DELETE FROM tags WHERE heading_id = ?", headingID);
        for (const auto& tag : rowsOf(record.tags, heading))
            db.run("INSERT INTO tags VALUES (?, ?, ?)", headingID, record.text(tag.name), tag.inherited);
        break;
    case properties:
        if (deleteStored) db.run("DELETE FROM properties WHERE heading_id = ?", headingID);
        for (const auto& property : rowsOf(record.properties, heading))
            db.run("INSERT INTO properties VALUES (?, ?, ?, ?)", headingID, record.text(property.key),
                   record.text(property.value), property.inherited);
        break;
    case timestamps:
        if (deleteStored) db.run("DELETE FROM timestamps WHERE heading_id = ?", headingID);
        for (const auto& stamp : rowsOf(record.timestamps, heading))
            db.run("INSERT INTO timestamps VALUES (?, ?, ?, ?, ?, ?)", headingID, stamp.kind,
                   record.text(stamp.start), record.text(stamp.end), record.text(stamp.repeater),
                   record.text(stamp.warning));
        break;
    case clocks:
        if (deleteStored) db.run("DELETE FROM clocks WHERE heading_id = ?", headingID);
        for (const auto& clock : rowsOf(record.clocks, heading))
            db.run("INSERT INTO clocks VALUES (?, ?, ?, ?)", headingID, record.text(clock.start),
                   record.text(clock.end), clock.minutes);
        break;
    case links:
        if (deleteStored) db.run("DELETE FROM links WHERE heading_id = ?", headingID);
        for (const auto& link : rowsOf(record.links, heading))
            db.run("INSERT INTO links VALUES (?, ?, ?)", headingID, record.text(link.type),
                   record.text(link.target));
        break;
    case tableCount:
        break;
    }
}

static_assert(tableCount == StoredRows::tableCount);

} // namespace

StoredRows readStoredRows(Sqlite::Connection& db, std::string_view path) {
    StoredRows out;
    out.path = std::string(path);
    {
        auto q = db.query("SELECT id FROM files WHERE path = ?");
        q.bind(path);
        if (!q.next()) return out;
        out.fileID = q.integer("id");
    }
    const std::int64_t fileID = *out.fileID;

    // The text before the first heading and its links.
    {
        auto q = db.query("SELECT body FROM files_fts WHERE rowid = ?");
        q.bind(fileID);
        if (q.next()) out.preamble = Row().column(q, "body").take();
    }
    {
        Row links;
        auto q = db.query("SELECT type, target FROM file_links WHERE file_id = ? ORDER BY rowid");
        q.bind(fileID);
        while (q.next())
            links.column(q, "type").column(q, "target");
        out.fileLinks = links.take();
    }

    // Stored headings, found by their title and body: a heading whose text
    // is the same keeps its full-text row. The texts are read from the table
    // in which the full-text table keeps them (its columns c0 and c1, by row
    // id): the same values, by a plain lookup of the row instead of a
    // virtual table's search for every heading. Only keys of the rows are
    // held: a large file has hundreds of thousands of headings.
    Keys keys;
    // Heading ids with their place, in the order of the ids. The places are
    // those of the headings from the last in the file to the first (by
    // ordinal, then id, both descending), found from the ids and ordinals
    // alone: every query here reads its rows in the order of the indexes,
    // because an ORDER BY of the headings with their texts made SQLite hold
    // a sorted copy of the whole file's text.
    std::vector<std::pair<std::int64_t, std::uint32_t>> places;
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> order; // (ordinal, id)
        auto q = db.query("SELECT id, ordinal FROM headings WHERE file_id = ?");
        q.bind(fileID);
        while (q.next())
            order.emplace_back(q.integer("ordinal"), q.integer("id"));
        std::sort(order.begin(), order.end(), std::greater<>());
        places.reserve(order.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            places.emplace_back(order[i].second, static_cast<std::uint32_t>(i));
        std::sort(places.begin(), places.end());
        out.headings.resize(order.size());
    }
    const auto placeOf = [&](std::int64_t id) -> std::optional<std::uint32_t> {
        const auto found = std::lower_bound(places.begin(), places.end(), std::pair{id, std::uint32_t{0}});
        if (found == places.end() || found->first != id) return std::nullopt;
        return found->second;
    };
    {
        auto q = db.query("SELECT h.id, h.ordinal, h.parent_ordinal, h.start_offset, h.end_offset, h.level, "
                          "h.todo, h.is_done,\n"
                          "h.priority, h.title, h.outline_path, h.org_id, h.archived, x.c0 AS text_title, "
                          "x.c1 AS text_body\n"
                          "FROM headings h LEFT JOIN headings_fts_content x ON x.id = h.id\n"
                          "WHERE h.file_id = ? ORDER BY h.id");
        q.bind(fileID);
        while (q.next()) {
            const std::int64_t id = q.integer("id");
            const auto place = placeOf(id);
            if (!place) continue;
            StoredRows::Heading& heading = out.headings[*place];
            heading.id = id;
            Row row;
            for (const char* column : headingColumns)
                row.column(q, column);
            heading.row = keys.of(row.bytes());
            // A heading without its full-text row matches nothing and goes.
            if (!q.isNull("text_title") && !q.isNull("text_body"))
                out.byText.add(keys.text(q.textView("text_title"), q.textView("text_body")), *place);
        }
    }
    out.byText.finish();
    for (std::size_t t = 0; t < tableCount; ++t) {
        auto q = db.query(storedTables[t].read);
        q.bind(fileID);
        // The rows come by heading: each heading's are gathered, then keyed.
        std::optional<std::int64_t> current;
        std::string rows;
        const auto keep = [&] {
            if (!current) return;
            const auto place = placeOf(*current);
            if (!place) return;
            StoredRows::Heading& heading = out.headings[*place];
            heading.rows[t] = keys.of(rows);
            heading.filled = static_cast<std::uint8_t>(heading.filled | (1u << t));
        };
        while (q.next()) {
            const std::int64_t id = q.integer("heading");
            if (current != id) {
                keep();
                current = id;
                rows.clear();
            }
            Row row;
            for (const char* column : storedTables[t].columns)
                row.column(q, column);
            rows += row.bytes();
        }
        keep();
    }
    return out;
}

void StoredRows::ByText::add(const Key& key, std::size_t heading) {
    entries_.push_back({key, static_cast<std::uint32_t>(heading), 0});
}

void StoredRows::ByText::finish() {
    // Headings of one key in the order of their places, however they were added.
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.heading < b.heading;
    });
    for (std::size_t first = 0; first < entries_.size();) {
        std::size_t end = first + 1;
        while (end < entries_.size() && entries_[end].key == entries_[first].key)
            ++end;
        entries_[first].left = static_cast<std::uint32_t>(end - first);
        first = end;
    }
}

std::optional<std::size_t> StoredRows::ByText::take(const Key& key) {
    const auto first = std::lower_bound(entries_.begin(), entries_.end(), key,
                                        [](const Entry& e, const Key& k) { return e.key < k; });
    if (first == entries_.end() || first->key != key || first->left == 0) return std::nullopt;
    // Read the last in the file first: the last of a key left is the first in the file.
    return (first + --first->left)->heading;
}

bool rewriteFile(Sqlite::Connection& db, const EncodedRecord& record, StoredRows stored,
                 std::vector<std::int64_t>& leftHeadings) {
    if (!stored.fileID) return false;
    const std::int64_t fileID = *stored.fileID;
    db.run("UPDATE files SET root = ?, kind = ?, size = ?, mtime = ?, hash = ?, settings_version = ?, "
           "parsed_at = ?, org_id = ?, title = ? WHERE id = ?",
           record.root, rawValue(record.kind), record.size, record.mtime, record.hash, record.settingsVersion,
           wallClockSeconds(), record.text(record.fileID), record.text(record.title), fileID);

    {
        std::optional<std::string> expected;
        if (record.preamble.present) expected = Row().text(record.text(record.preamble)).take();
        if (stored.preamble != expected) {
            if (stored.preamble) db.run("DELETE FROM files_fts WHERE rowid = ?", fileID);
            if (expected)
                db.run("INSERT INTO files_fts (rowid, body) VALUES (?, ?)", fileID,
                       record.text(record.preamble));
        }
    }
    {
        Row expected;
        for (const auto& link : record.fileLinks)
            expected.text(record.text(link.type)).text(record.text(link.target));
        if (stored.fileLinks != expected.bytes()) {
            db.run("DELETE FROM file_links WHERE file_id = ?", fileID);
            for (const auto& link : record.fileLinks)
                db.run("INSERT INTO file_links VALUES (?, ?, ?)", fileID, record.text(link.type),
                       record.text(link.target));
        }
    }

    Keys keys;
    std::vector<bool> kept(stored.headings.size());
    // The record's headings, then those of its later parts, each part
    // compared and written before the next is made.
    const auto writeHeadings = [&](const EncodedRecord& part) {
        ExpectedRows expected;
        expectedRows(part, expected);
        for (std::size_t h = 0; h < part.headings.size(); ++h) {
            const auto& heading = part.headings[h];
            const std::optional<std::size_t> match =
                stored.byText.take(keys.text(part.text(heading.title), part.text(heading.body)));
            if (!match) {
                db.run("INSERT INTO headings (file_id, ordinal, parent_ordinal, start_offset, end_offset, "
                       "level, "
                       "todo,\n"
                       "is_done, priority, title, outline_path, org_id, archived)\n"
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       fileID, heading.ordinal, heading.parent, heading.start, heading.end, heading.level,
                       part.text(heading.todo), heading.isDone, part.text(heading.priority),
                       part.text(heading.title), part.text(heading.outlinePath), part.text(heading.orgID),
                       heading.archived);
                const std::int64_t headingID = db.lastInsertRowid();
                db.run("INSERT INTO headings_fts (rowid, title, body) VALUES (?, ?, ?)", headingID,
                       part.text(heading.title), part.text(heading.body));
                for (std::size_t t = 0; t < tableCount; ++t)
                    if (!expected[t][h].empty())
                        replaceRows(db, part, h, headingID, static_cast<Table>(t), false);
                continue;
            }
            const std::size_t index = *match;
            kept[index] = true;
            const auto& old = stored.headings[index];
            if (keys.of(headingRow(part, heading)) != old.row)
                db.run(
                    "UPDATE headings SET ordinal = ?, parent_ordinal = ?, start_offset = ?, end_offset = ?, "
                    "level = ?, todo = ?,\n"
                    "is_done = ?, priority = ?, title = ?, outline_path = ?, org_id = ?, archived = ? WHERE "
                    "id = ?",
                    heading.ordinal, heading.parent, heading.start, heading.end, heading.level,
                    part.text(heading.todo), heading.isDone, part.text(heading.priority),
                    part.text(heading.title), part.text(heading.outlinePath), part.text(heading.orgID),
                    heading.archived, old.id);
            for (std::size_t t = 0; t < tableCount; ++t) {
                const bool same = expected[t][h].empty() ? !old.has(t)
                                                          : old.has(t) && keys.of(expected[t][h]) == old.rows[t];
                if (!same) replaceRows(db, part, h, old.id, static_cast<Table>(t), old.has(t));
            }
        }
    };
    writeHeadings(record);
    EncodedRecord part;
    while (nextPart(record.later.get(), part))
        writeHeadings(part);
    for (std::size_t i = 0; i < stored.headings.size(); ++i)
        if (!kept[i]) leftHeadings.push_back(stored.headings[i].id);
    return true;
}

void deleteHeadings(Sqlite::Connection& db, const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return;
    // One statement: each statement that deletes headings runs the
    // cascades and makes the full-text table write out what it holds.
    std::string list = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) list += ',';
        list += std::to_string(ids[i]);
    }
    list += ']';
    db.run("DELETE FROM headings WHERE id IN (SELECT value FROM json_each(?))", list);
}

} // namespace quivane
