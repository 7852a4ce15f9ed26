/*
 * Answers questions about headings, tags, IDs, links and body text from the SQLite index. Each
 * query runs in a lambda given to read, which supplies the connection and hands back what the
 * lambda builds. Where a method takes an Overlay, the in-memory FileRecord of a path replaces the
 * stored rows of that path completely, even if the record yields no rows. List queries leave that
 * to mergeOverlay, while nodeSections, text and duplicateIDs apply the rule themselves. Methods
 * without that parameter, such as compactOutline and linkTable, reflect stored rows alone.
 */
#include <algorithm>
#include <unordered_map>

#include "OrgCore/Links/Denote.h"
#include "OrgCore/Support/Utf.h"
#include "OrgIndex/IndexStore.h"
#include "OrgIndex/IndexStoreAccess.h"

namespace quivane {

namespace {

// Empty pieces are kept, so n separators give n + 1 pieces: an empty text gives one empty piece,
// and a text ending in the separator gives an empty last one.
std::vector<std::u16string> splitOutlinePath(std::u16string_view text) {
    std::vector<std::u16string> pieces;
    std::size_t begin = 0;
    for (;;) {
        const auto separator = text.find(u'\u001F', begin);
        if (separator == std::u16string_view::npos) {
            pieces.emplace_back(text.substr(begin));
            return pieces;
        }
        pieces.emplace_back(text.substr(begin, separator - begin));
        begin = separator + 1;
    }
}

// Reads the current row by column name, so the caller must have had true from next() and its
// SELECT must expose path, ordinal, title, start_offset and hash under these names.
HeadingLocation headingLocation(const Sqlite::Query& q) {
    return HeadingLocation(q.text("path"), q.integer("ordinal"), q.text16("title"), q.integer("start_offset"),
                           q.text("hash"));
}

// Fills the same five fields as the row version, so overlay and stored locations have the same
// shape.
HeadingLocation headingLocation(const FileRecord& record, const HeadingRecord& heading) {
    return HeadingLocation(record.path, heading.ordinal, heading.title, heading.start, record.hash);
}

// Falls back to the file name only when there is no title at all; a title that is present but
// empty is returned as it is.
std::u16string titleOrFileName(const std::optional<std::u16string>& title, std::string_view path) {
    return title ? *title : fileNameWithoutExtension(path);
}

// Stored rows of overlay paths dropped, then the overlay's rows in path order.
template <typename Row, typename PathOf, typename RowsOf>
std::vector<Row> mergeOverlay(std::vector<Row> stored, const Overlay& overlay, PathOf pathOf, RowsOf rowsOf) {
    // Overlay rows follow all the stored ones, so the result as a whole need not be in path order:
    // stored a, b, c with b in the overlay gives a, c, b.
    std::vector<Row> out;
    out.reserve(stored.size());
    // The path is looked up before the row is moved from; pathOf may therefore return a reference
    // into the row.
    for (auto& row : stored)
        if (!overlay.contains(pathOf(row))) out.push_back(std::move(row));
    // rowsOf appends to the list directly, so one record can add no row, one or several. A path
    // that has no stored rows is added in the same way.
    for (const auto* record : overlayOrder(overlay))
        rowsOf(*record, out);
    return out;
}

} // namespace

// Heading queries.

std::vector<IndexedHeading> IndexStore::outline(std::int64_t maxLevel) {
    return read([&](Sqlite::Connection& db) {
        std::vector<IndexedHeading> out;
        auto q =
            db.query("SELECT f.path, f.hash, h.ordinal, h.title, h.start_offset, h.level, h.outline_path\n"
                     "FROM headings h JOIN files f ON f.id = h.file_id\n"
                     "WHERE h.level <= ? AND f.kind = 'org' ORDER BY f.path, h.ordinal");
        // The limit is inclusive: 2 gives the headings of levels 1 and 2.
        q.bind(maxLevel);
        while (q.next())
            out.push_back(
                {headingLocation(q), q.integer("level"), splitOutlinePath(q.text16("outline_path"))});
        return out;
    });
}

// Packs the outline into three flat arrays: a file holds the first index and count of its
// headings, and a heading holds the offset and length of its outline path in the one titles
// string. The path stays joined by its separators here, where outline splits it.
CompactOutline IndexStore::compactOutline(std::int64_t maxLevel) {
    return read([&](Sqlite::Connection& db) {
        CompactOutline out;
        // Two plain scans joined here: sorting the joined rows by path in
        // SQLite cost more than everything else the query does.
        std::unordered_map<std::int64_t, std::size_t> slots;
        {
            // Read in table order and sorted here: walking the path index
            // costs a lookup of the row for every file.
            std::vector<std::pair<std::int64_t, CompactOutline::File>> files;
            auto q = db.query("SELECT id, path, hash FROM files WHERE kind = 'org'");
            while (q.next())
                files.push_back({q.integer("id"), {q.text("path"), q.text("hash"), 0, 0}});
            // Paths compare byte by byte, so "B.org" sorts before "a.org".
            std::sort(files.begin(), files.end(),
                      [](const auto& a, const auto& b) { return a.second.path < b.second.path; });
            slots.reserve(files.size());
            out.files.reserve(files.size());
            for (auto& [id, file] : files) {
                // The slot is the size before the push, so this must come before the push_back
                // below.
                slots.emplace(id, out.files.size());
                out.files.push_back(std::move(file));
            }
        }
        // Holds a heading until the count of every file is known and its final position can be
        // worked out. The ordinal is needed for ordering only and does not go into the result.
        struct Row {
            std::size_t file;
            std::int64_t ordinal;
            CompactOutline::Heading heading;
        };
        std::vector<Row> rows;
        {
            auto q = db.query("SELECT file_id, ordinal, start_offset, level, outline_path FROM headings\n"
                              "WHERE level <= ?");
            q.bind(maxLevel);
            // Column numbers are looked up once here instead of by name for every heading.
            const int fileColumn = q.column("file_id"), ordinalColumn = q.column("ordinal"),
                      startColumn = q.column("start_offset"), levelColumn = q.column("level"),
                      pathColumn = q.column("outline_path");
            while (q.next()) {
                const auto slot = slots.find(q.integer(fileColumn));
                // The heading query does not filter by kind, so headings of files that are not
                // 'org' arrive here and are dropped for want of a slot.
                if (slot == slots.end()) continue;
                // A NULL outline path is treated as empty: the heading is kept, with a length of
                // 0.
                const std::string_view path = q.textView(pathColumn).value_or(std::string_view());
                // Taken before the append, so that the growth of titles afterwards is the length.
                // Both count UTF-16 units, not bytes of the stored UTF-8.
                const std::size_t offset = out.titles.size();
                // A byte below 0x80 is the same character in UTF-8 and UTF-16, so a pure ASCII
                // path is copied unit by unit without conversion. One higher byte sends the whole
                // path through utf8ToUtf16.
                if (std::all_of(path.begin(), path.end(), [](char c) { return (c & 0x80) == 0; }))
                    out.titles.append(path.begin(), path.end());
                else
                    out.titles += utf8ToUtf16(path);
                rows.push_back(
                    {slot->second,
                     q.integer(ordinalColumn),
                     {q.integer(startColumn), q.integer(levelColumn), offset, out.titles.size() - offset}});
            }
        }
        // Placed by file (files are in path order), then each file's rows
        // by ordinal: they come in the order they were written, which is
        // already document order unless a file's rows were rewritten.
        for (const Row& row : rows)
            ++out.files[row.file].count;
        // Running sum of the counts: files with 2, 0 and 3 headings get first 0, 2 and 2.
        std::size_t first = 0;
        for (CompactOutline::File& file : out.files) {
            file.first = first;
            first += file.count;
        }
        // Sized rather than reserved, because the rows below are written by index and not in
        // ascending order.
        out.headings.resize(rows.size());
        std::vector<std::int64_t> ordinals(rows.size());
        {
            // Counts the rows already put down for each file. With first at 2, a file's third row
            // finds 2 here and goes to index 4.
            std::vector<std::size_t> placed(out.files.size(), 0);
            for (const Row& row : rows) {
                const std::size_t at = out.files[row.file].first + placed[row.file]++;
                out.headings[at] = row.heading;
                ordinals[at] = row.ordinal;
            }
        }
        for (const CompactOutline::File& file : out.files) {
            // The ordinals lie parallel to out.headings, so the same first and count pick out this
            // file's part of both.
            const auto begin = ordinals.begin() + static_cast<std::ptrdiff_t>(file.first);
            const auto end = begin + static_cast<std::ptrdiff_t>(file.count);
            if (std::is_sorted(begin, end)) continue;
            // Indices are sorted instead of the ordinals themselves, so that the headings can
            // follow: ordinals 3, 1, 2 give the order 1, 2, 0.
            std::vector<std::size_t> order(file.count);
            for (std::size_t i = 0; i < file.count; ++i)
                order[i] = i;
            std::sort(order.begin(), order.end(),
                      [&](std::size_t a, std::size_t b) { return begin[a] < begin[b]; });
            // Gathered in a separate vector because writing straight into the slice would
            // overwrite headings still to be read.
            std::vector<CompactOutline::Heading> sorted;
            sorted.reserve(file.count);
            for (const std::size_t i : order)
                sorted.push_back(out.headings[file.first + i]);
            std::copy(sorted.begin(), sorted.end(),
                      out.headings.begin() + static_cast<std::ptrdiff_t>(file.first));
        }
        // This has to wait until the end, since rows refer to files by position. The remaining
        // first values stay right, because a file without headings takes up no place in
        // out.headings.
        std::erase_if(out.files, [](const CompactOutline::File& f) { return f.count == 0; });
        return out;
    });
}

std::vector<std::u16string> IndexStore::tags() {
    return read([&](Sqlite::Connection& db) {
        std::vector<std::u16string> out;
        // Each tag comes once, the most frequent first and equal counts by tag. Rows marked as
        // inherited do not count, so a tag with no other rows is left out.
        auto q =
            db.query("SELECT tag FROM tags WHERE inherited = 0 GROUP BY tag ORDER BY count(*) DESC, tag");
        while (q.next())
            out.push_back(q.text16("tag"));
        return out;
    });
}

std::vector<HeadingLocation> IndexStore::headings(std::u16string_view id, const Overlay& overlay) {
    // Stored IDs are matched in UTF-8, while the overlay's IDs are compared with the UTF-16 id as
    // given.
    const std::string key = utf16ToUtf8(id);
    auto headingRows = read([&](Sqlite::Connection& db) {
        std::vector<HeadingLocation> out;
        auto q = db.query("SELECT f.path, f.hash, h.ordinal, h.title, h.start_offset\n"
                          "FROM headings h JOIN files f ON f.id = h.file_id\n"
                          "WHERE h.org_id = ? ORDER BY f.path, h.ordinal");
        q.bind(key);
        while (q.next())
            out.push_back(headingLocation(q));
        return out;
    });
    auto stored = read([&](Sqlite::Connection& db) {
        std::vector<HeadingLocation> out;
        auto q = db.query("SELECT path, hash FROM files WHERE org_id = ? ORDER BY path");
        q.bind(key);
        while (q.next())
            out.push_back(HeadingLocation::file(q.text("path"), q.text("hash")));
        return out;
    });
    // Files that carry the ID come before headings that carry it, whatever their paths; each of
    // the two groups is in path order.
    for (auto& row : headingRows)
        stored.push_back(std::move(row));
    // The overlay part goes record by record: the file itself if its ID matches, then its matching
    // headings.
    return mergeOverlay(
        std::move(stored), overlay, [](const HeadingLocation& l) -> const std::string& { return l.path; },
        [&](const FileRecord& record, std::vector<HeadingLocation>& out) {
            if (record.fileID && *record.fileID == id)
                out.push_back(HeadingLocation::file(record.path, record.hash));
            for (const auto& heading : record.headings)
                if (heading.orgID && *heading.orgID == id) out.push_back(headingLocation(record, heading));
        });
}

// Notes and links.

std::vector<IndexStore::Node> IndexStore::nodes(const Overlay& overlay) {
    // Stored file nodes come first, then stored heading nodes. Rows without an ID are no nodes and
    // are left out by both queries.
    auto stored = read([&](Sqlite::Connection& db) {
        std::vector<Node> out;
        {
            auto q = db.query(
                "SELECT path, hash, org_id, title FROM files WHERE org_id IS NOT NULL AND kind = 'org' "
                "ORDER BY path");
            while (q.next()) {
                // Kept in a variable because it serves twice, as the fallback for the title and as
                // the location.
                const auto path = q.text("path");
                out.push_back({q.text16("org_id"), titleOrFileName(q.optionalText16("title"), path),
                               HeadingLocation::file(path, q.text("hash"))});
            }
        }
        {
            auto q = db.query("SELECT f.path, f.hash, h.ordinal, h.title, h.start_offset, h.org_id\n"
                              "FROM headings h JOIN files f ON f.id = h.file_id\n"
                              "WHERE h.org_id IS NOT NULL AND f.kind = 'org' ORDER BY f.path, h.ordinal");
            while (q.next())
                out.push_back({q.text16("org_id"), q.text16("title"), headingLocation(q)});
        }
        return out;
    });
    return mergeOverlay(
        std::move(stored), overlay, [](const Node& n) -> const std::string& { return n.location.path; },
        [](const FileRecord& record, std::vector<Node>& out) {
            if (record.fileID)
                out.push_back({*record.fileID, titleOrFileName(record.title, record.path),
                               HeadingLocation::file(record.path, record.hash)});
            // A heading's title is taken as it is; the file name stands in for missing file titles
            // only.
            for (const auto& heading : record.headings)
                if (heading.orgID)
                    out.push_back({*heading.orgID, heading.title, headingLocation(record, heading)});
        });
}

std::vector<IndexStore::Node> IndexStore::denoteNodes(const Overlay& overlay) {
    // The ID is derived from the path, not read from org_id, so files are nodes here even without
    // a stored ID. A path for which identifier gives nothing is skipped.
    auto stored = read([&](Sqlite::Connection& db) {
        std::vector<Node> out;
        auto q = db.query("SELECT path, hash, title FROM files WHERE kind = 'org' ORDER BY path");
        while (q.next()) {
            const auto path = q.text("path");
            if (auto id = Denote::identifier(utf8ToUtf16(path)))
                out.push_back({std::move(*id), titleOrFileName(q.optionalText16("title"), path),
                               HeadingLocation::file(path, q.text("hash"))});
        }
        return out;
    });
    return mergeOverlay(
        std::move(stored), overlay, [](const Node& n) -> const std::string& { return n.location.path; },
        [](const FileRecord& record, std::vector<Node>& out) {
            if (auto id = Denote::identifier(utf8ToUtf16(record.path)))
                out.push_back({std::move(*id), titleOrFileName(record.title, record.path),
                               HeadingLocation::file(record.path, record.hash)});
        });
}

// Maps a path to the ID and the start and end offsets of its headings that have an ID, in document
// order.
std::map<std::string, std::vector<IndexStore::Section>> IndexStore::nodeSections(const Overlay& overlay) {
    auto sections = read([&](Sqlite::Connection& db) {
        std::map<std::string, std::vector<Section>> out;
        auto q = db.query(
            "SELECT f.path, h.org_id, h.start_offset, h.end_offset FROM headings h JOIN files f ON f.id "
            "= h.file_id\n"
            "WHERE h.org_id IS NOT NULL AND f.kind = 'org' ORDER BY f.path, h.ordinal");
        while (q.next()) {
            auto path = q.text("path");
            // Skipped here because the overlay's record supplies this path's sections below. The
            // check must precede the move of path into the map key.
            if (overlay.contains(path)) continue;
            out[std::move(path)].push_back(
                {q.text16("org_id"), {q.integer("start_offset"), q.integer("end_offset")}});
        }
        return out;
    });
    for (const auto& [path, record] : overlay) {
        // The subscript creates the entry, so an overlay path is present in the result even with
        // no headings that have IDs, and its list is then empty. A stored file without such
        // headings has no entry.
        auto& list = sections[path];
        list.clear();
        for (const auto& heading : record.headings)
            if (heading.orgID) list.push_back({*heading.orgID, {heading.start, heading.end}});
    }
    return sections;
}

// Text is stored end to end with the end offsets kept beside it, and a piece begins where the
// previous one ends: targets "ab" and "c" become "abc" with ends 2 and 3. A source is compared
// with the last place only, so the links of one source must arrive one after another to share a
// place.
void IndexStore::LinkTable::add(const HeadingLocation& source, std::u16string_view target) {
    if (files_.empty() || files_.back().path != source.path || files_.back().hash != source.contentHash)
        files_.push_back({source.path, source.contentHash});
    const std::size_t file = files_.size() - 1;
    // Reads the last place, so it may be called only when there is one; the empty() test that
    // opens the condition below guarantees that.
    const auto lastTitle = [&] {
        const std::size_t end = places_.back().titleEnd;
        const std::size_t begin = places_.size() > 1 ? places_[places_.size() - 2].titleEnd : 0;
        return std::u16string_view(titles_).substr(begin, end - begin);
    };
    if (places_.empty() || places_.back().file != file || places_.back().ordinal != source.ordinal ||
        places_.back().start != source.start || lastTitle() != source.title) {
        titles_ += source.title;
        // The title must be appended first, since its end is the size of titles_ at this point.
        // The last field is provisional and is raised at the end of the method to take in the new
        // target.
        places_.push_back({file, source.ordinal, source.start, titles_.size(), targetEnds_.size()});
    }
    targets_ += target;
    targetEnds_.push_back(targets_.size());
    // An index into targetEnds_, not an offset into the text: it is the number of targets up to
    // and including this place's last one.
    places_.back().targetsEnd = targetEnds_.size();
}

// Gives back the spare capacity left by growth, so it is worth calling only once the table is
// complete. The standard makes shrink_to_fit a request, not a guarantee.
void IndexStore::LinkTable::shrink() {
    files_.shrink_to_fit();
    places_.shrink_to_fit();
    titles_.shrink_to_fit();
    targets_.shrink_to_fit();
    targetEnds_.shrink_to_fit();
}

// Copies the places of other in ordinal order, each with its title and targets. other must be a
// different table, because it is read while this one grows.
void IndexStore::LinkTable::appendInOrder(const LinkTable& other) {
    std::vector<std::size_t> order(other.places_.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable, so places with the same ordinal keep the order in which they were added.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return other.places_[a].ordinal < other.places_[b].ordinal;
    });
    // i is a position in other's unsorted arrays. The beginnings of titles and targets therefore
    // come from place i - 1 there, not from the place copied in the previous round.
    for (const std::size_t i : order) {
        const Place& p = other.places_[i];
        const File& file = other.files_[p.file];
        // Path and hash are compared because p.file is an index into other's files and means
        // nothing in this table.
        if (files_.empty() || files_.back().path != file.path || files_.back().hash != file.hash)
            files_.push_back(file);
        const std::size_t titleBegin = i == 0 ? 0 : other.places_[i - 1].titleEnd;
        titles_.append(other.titles_, titleBegin, p.titleEnd - titleBegin);
        // Walks the place's own targets: if the place before ends at 2 and this one at 5, it
        // copies targets 2, 3 and 4. Their ends are taken anew from the size of this table's text.
        for (std::size_t t = i == 0 ? 0 : other.places_[i - 1].targetsEnd; t < p.targetsEnd; ++t) {
            const std::size_t begin = t == 0 ? 0 : other.targetEnds_[t - 1];
            targets_.append(other.targets_, begin, other.targetEnds_[t] - begin);
            targetEnds_.push_back(targets_.size());
        }
        // Comes after the appends because both ends are the sizes they leave behind.
        places_.push_back({files_.size() - 1, p.ordinal, p.start, titles_.size(), targetEnds_.size()});
    }
}

IndexStore::LinkTable IndexStore::linkTable() {
    return read([&](Sqlite::Connection& db) {
        struct File {
            std::int64_t id = 0;
            std::string path;
            std::string hash;
        };
        std::vector<File> files;
        {
            auto q = db.query("SELECT id, path, hash FROM files WHERE kind = 'org' ORDER BY path");
            while (q.next())
                files.push_back({q.integer("id"), q.text("path"), q.text("hash")});
        }
        LinkTable table;
        // Files are taken in path order, and within a file its own links come before those of its
        // headings.
        for (const File& file : files) {
            // Begins as the file's own location, which the first query uses unchanged. The heading
            // loop then overwrites ordinal, start and title and keeps path and hash, so the file's
            // links must be added first.
            HeadingLocation place = HeadingLocation::file(file.path, file.hash);
            {
                auto q = db.query("SELECT target FROM file_links WHERE file_id = ? ORDER BY rowid");
                q.bind(file.id);
                while (q.next())
                    table.add(place, q.text16("target"));
            }
            // The headings' links are read in the order their rows were
            // written, which the indexes give without sorting: an ORDER BY of
            // every link of a large file made SQLite hold a sorted copy of
            // them all. The file's places are put in order here instead.
            LinkTable headings;
            // SQLite does not reorder the tables of a CROSS JOIN, so headings stay the outer loop
            // and the links of one heading arrive together, as add needs. Headings without links
            // give no rows and get no place.
            auto q = db.query("SELECT h.ordinal, h.title, h.start_offset, l.target\n"
                              "FROM headings h CROSS JOIN links l ON l.heading_id = h.id\n"
                              "WHERE h.file_id = ? ORDER BY h.rowid, l.rowid");
            q.bind(file.id);
            const int ordinal = q.column("ordinal"), start = q.column("start_offset");
            while (q.next()) {
                place.ordinal = q.integer(ordinal);
                place.start = q.integer(start);
                place.title = q.text16("title");
                headings.add(place, q.text16("target"));
            }
            table.appendInOrder(headings);
        }
        table.shrink();
        // The read went through the pages of every file's links, which
        // the connection would otherwise keep cached beside the table made
        // of them, as long as the program runs.
        db.releaseMemory();
        return table;
    });
}

std::vector<IndexStore::Link> IndexStore::links(const Overlay& overlay) {
    auto stored = read([&](Sqlite::Connection& db) {
        std::vector<Link> out;
        // File links get the ordinal -1, which sorts them ahead of the file's headings. ORDER BY
        // goes by position: 1 is the path and 3 the ordinal.
        auto q =
            db.query("SELECT f.path, f.hash, -1 AS ordinal, '' AS title, 0 AS start_offset, l.target\n"
                     "FROM file_links l JOIN files f ON f.id = l.file_id WHERE f.kind = 'org'\n"
                     "UNION ALL\n"
                     "SELECT f.path, f.hash, h.ordinal, h.title, h.start_offset, l.target\n"
                     "FROM links l JOIN headings h ON h.id = l.heading_id JOIN files f ON f.id = h.file_id\n"
                     "WHERE f.kind = 'org' ORDER BY 1, 3");
        while (q.next()) {
            // The literal -1 in the query must equal fileOrdinal, as this is how file links are
            // told from heading links.
            auto source = q.integer("ordinal") == HeadingLocation::fileOrdinal
                              ? HeadingLocation::file(q.text("path"), q.text("hash"))
                              : headingLocation(q);
            out.push_back({std::move(source), q.text16("target")});
        }
        return out;
    });
    // Keeps the same order within a record as the query does: the file's links, then those of its
    // headings.
    return mergeOverlay(
        std::move(stored), overlay, [](const Link& l) -> const std::string& { return l.source.path; },
        [](const FileRecord& record, std::vector<Link>& out) {
            for (const auto& link : record.links)
                out.push_back({HeadingLocation::file(record.path, record.hash), link.target});
            for (const auto& heading : record.headings)
                for (const auto& link : heading.links)
                    out.push_back({headingLocation(record, heading), link.target});
        });
}

// Only the path and ordinal of the location are used; its hash, title and offset are not compared.
// No match gives nullopt, which differs from a body that is present but empty.
std::optional<std::u16string> IndexStore::text(const HeadingLocation& of, const Overlay& overlay) {
    if (const auto it = overlay.find(of.path); it != overlay.end()) {
        const auto& record = it->second;
        if (of.ordinal == HeadingLocation::fileOrdinal) return record.preamble;
        for (const auto& heading : record.headings)
            if (heading.ordinal == of.ordinal) return heading.body;
        // An ordinal that the record lacks ends the search here, without falling back to the
        // stored text of the same path.
        return std::nullopt;
    }
    return read([&](Sqlite::Connection& db) -> std::optional<std::u16string> {
        if (of.ordinal == HeadingLocation::fileOrdinal) {
            // The rowid of files_fts is the id of the file, as that of headings_fts below is the
            // id of the heading.
            auto q =
                db.query("SELECT files_fts.body FROM files_fts JOIN files f ON f.id = files_fts.rowid WHERE "
                         "f.path = ?");
            q.bind(of.path);
            if (q.next()) return q.text16("body");
            return std::nullopt;
        }
        auto q = db.query(
            "SELECT headings_fts.body FROM headings_fts JOIN headings h ON h.id = headings_fts.rowid\n"
            "JOIN files f ON f.id = h.file_id WHERE f.path = ? AND h.ordinal = ?");
        q.bind(of.path, of.ordinal);
        if (q.next()) return q.text16("body");
        return std::nullopt;
    });
}

std::map<std::u16string, std::vector<HeadingLocation>> IndexStore::duplicateIDs(const Overlay& overlay) {
    auto lists = read([&](Sqlite::Connection& db) {
        std::map<std::u16string, std::vector<HeadingLocation>> out;
        // With an empty overlay, the subquery limits the rows to IDs stored more than once.
        // Otherwise the second condition admits every heading with an ID, because an ID stored
        // once may occur again in the overlay.
        auto q = db.query(
            "SELECT h.org_id, f.path, f.hash, h.ordinal, h.title, h.start_offset\n"
            "FROM headings h JOIN files f ON f.id = h.file_id\n"
            "WHERE h.org_id IN (SELECT org_id FROM headings WHERE org_id IS NOT NULL GROUP BY org_id "
            "HAVING count(*) > 1)\n"
            "   OR (h.org_id IS NOT NULL AND ? > 0)\n"
            "ORDER BY f.path, h.ordinal");
        // Binds the size, which switches on the second condition when it is above 0.
        q.bind(static_cast<std::int64_t>(overlay.size()));
        while (q.next()) {
            auto location = headingLocation(q);
            if (overlay.contains(location.path)) continue;
            out[q.text16("org_id")].push_back(std::move(location));
        }
        return out;
    });
    // Overlay headings are added after the stored ones, so they come last in the list of their ID.
    for (const auto* record : overlayOrder(overlay))
        for (const auto& heading : record->headings)
            if (heading.orgID) lists[*heading.orgID].push_back(headingLocation(*record, heading));
    // The count in the query cannot settle this: an ID stored in a and b drops to one location if
    // the overlay's b no longer has it, and IDs fetched because of the overlay may occur once.
    std::erase_if(lists, [](const auto& entry) { return entry.second.size() < 2; });
    return lists;
}

} // namespace quivane
