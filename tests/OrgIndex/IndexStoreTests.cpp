/*
 * Checks what the index store keeps in its SQLite database when Org files are written, rewritten,
 * moved, touched, removed or streamed in, and how it recovers from a damaged database file. The
 * tests drive the store through `write` and `apply`, then look at the result through the store's
 * own queries or through a second plain connection to the same file. Rewrites are judged by
 * comparison: a store that took a detour through older content must end with the same rows as one
 * that saw only the final content. The damage tests depend on order, because the index is filled
 * first, its bytes are overwritten next, and only then is it opened, checked or read again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Syntax/SourceText.h"
#include "OrgIndex/IndexStore.h"
#include "tests/OrgIndex/IndexTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// A snapshot of the row count of each table, compared as a whole by the defaulted equality. Both
// `counts` and the literals in the tests fill it by position, so a new field needs a value at the
// same place in all of them.
struct Counts {
    std::int64_t files, headings, tags, properties, timestamps, clocks, links, fileLinks, headingsFts,
        filesFts;
    bool operator==(const Counts&) const = default;
};

// Reads through the connection it is given, so it sees only what the store has committed. A rolled
// back batch must therefore leave two snapshots equal.
Counts counts(Sqlite::Connection& db) {
    return {rowCount(db, "SELECT count(*) AS n FROM files"),
            rowCount(db, "SELECT count(*) AS n FROM headings"),
            rowCount(db, "SELECT count(*) AS n FROM tags"),
            rowCount(db, "SELECT count(*) AS n FROM properties"),
            rowCount(db, "SELECT count(*) AS n FROM timestamps"),
            rowCount(db, "SELECT count(*) AS n FROM clocks"),
            rowCount(db, "SELECT count(*) AS n FROM links"),
            rowCount(db, "SELECT count(*) AS n FROM file_links"),
            rowCount(db, "SELECT count(*) AS n FROM headings_fts"),
            rowCount(db, "SELECT count(*) AS n FROM files_fts")};
}

// One file that puts at least one row into each counted table. The tag `t` is written once but
// stored three times, because B and C inherit it from A; the ID property stays with A alone. The
// text before the first heading supplies the file link and the full-text row of the file.
const char* const richFile =
    "#+TITLE: Rich\nSee [[file:x.org]].\n"
    "* TODO A :t:\nSCHEDULED: <2024-01-02 Tue>\n:PROPERTIES:\n:ID: a1\n:END:\n"
    ":LOGBOOK:\nCLOCK: [2024-01-01 Mon 10:00]--[2024-01-01 Mon 11:00] =>  1:00\n:END:\n"
    "[[id:b]]\n** B\n*** C\n";

// Row ids in heading order, so that position i is the i-th heading of the file. Comparing two such
// lists shows whether a change kept the rows or deleted and inserted them anew, which row counts
// cannot show.
std::vector<std::int64_t> headingIDs(Sqlite::Connection& db, const std::string& path) {
    auto q = db.query(
        "SELECT h.id FROM headings h JOIN files f ON f.id = h.file_id WHERE f.path = ? ORDER BY h.ordinal");
    q.bind(path);
    std::vector<std::int64_t> ids;
    while (q.next())
        ids.push_back(q.integer("id"));
    return ids;
}

} // namespace

TEST(IndexStore, MigrationsRunOnceEach) {
    TempDir dir;
    const auto path = dir / "index.sqlite";
    {
        // The inner scopes close one store before the next opens the same path, so the second
        // opening meets a finished database and has to recognise the migrations already recorded.
        IndexStore store(path);
        store.write(record("/w/a.org", richFile));
        EXPECT_FALSE(store.setAsideNotice());
    }
    {
        IndexStore again(path);
        EXPECT_EQ(again.files().size(), 1u);
    }
    Sqlite::Connection db(path);
    // A migration run again would add to these four rows or fail on its already existing tables.
    EXPECT_EQ(rowCount(db, "SELECT count(*) AS n FROM schema_migrations"), 4);
    auto q = db.query("SELECT settings_version FROM files");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.integer("settings_version"), settings().version);
}

TEST(IndexStore, OlderSchemaIsUpgradedAndMarkedStale) {
    TempDir dir;
    const auto path = dir / "index.sqlite";
    {
        // Builds by hand a database that has had only the first migration: the files table lacks
        // the `org_id` and `title` columns, and there is no `files_fts` table. The store has to
        // add these while keeping the two rows.
        Sqlite::Connection db(path);
        db.script("CREATE TABLE files (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, root TEXT NOT NULL,"
                  " kind TEXT NOT NULL, size INTEGER NOT NULL, mtime REAL NOT NULL, hash TEXT NOT NULL,"
                  " settings_version INTEGER NOT NULL, parsed_at REAL NOT NULL);"
                  "CREATE VIRTUAL TABLE headings_fts USING fts5(title, body, tokenize = 'unicode61 "
                  "remove_diacritics 2');"
                  "CREATE TABLE schema_migrations (identifier TEXT NOT NULL PRIMARY KEY);"
                  "INSERT INTO schema_migrations VALUES ('v1');"
                  "INSERT INTO files VALUES (1, '/w/a.org', '/w', 'org', 1, 2.5, 'h', 7, 0);"
                  "INSERT INTO files VALUES (2, '/w/b.org', '/w', 'weird', 1, 2.5, 'h', 8, 0);");
    }
    IndexStore store(path);
    const auto states = store.fileStates("/w");
    ASSERT_EQ(states.size(), 2u);
    // The row went in with settings version 7 and comes back with -1, while kind, size, time and
    // hash are unchanged. The upgrade thus keeps the file listed but marks what was parsed from it
    // as out of date.
    EXPECT_EQ(states.at("/w/a.org"), (FileState{FileKind::org, 1, 2.5, "h", -1}));
    // A kind the store does not know reads as org.
    EXPECT_EQ(states.at("/w/b.org").kind, FileKind::org);
    Sqlite::Connection db(path);
    EXPECT_EQ(rowCount(db, "SELECT count(*) AS n FROM schema_migrations"), 4);
    // The added columns start as NULL in both old rows, since their values can only come from
    // parsing the files again.
    EXPECT_EQ(rowCount(db, "SELECT count(*) AS n FROM files WHERE org_id IS NULL AND title IS NULL"), 2);
    // The old rows hold no text from which the new full-text table could be filled, so it starts
    // empty.
    EXPECT_EQ(rowCount(db, "SELECT count(*) AS n FROM files_fts"), 0);
}

TEST(IndexStore, RewriteLeavesNoOrphans) {
    TempDir dir;
    const auto path = dir / "index.sqlite";
    IndexStore store(path);
    // Opened after the store, which has created the tables by then.
    Sqlite::Connection db(path);
    store.write(record("/w/a.org", richFile));
    const Counts once = counts(db);
    // In field order: one file, three headings, three tags from the single inherited one, then one
    // each of property, timestamp, clock, link and file link, three heading texts and one file
    // text.
    EXPECT_EQ(once, (Counts{1, 3, 3, 1, 1, 1, 1, 1, 3, 1}));
    // A file without headings adds just a row in `files` and one in `files_fts`, so the snapshot
    // becomes 2, 3, 3, 1, 1, 1, 1, 1, 3, 2.
    store.write(record("/w/b.org", "x"));
    const Counts two = counts(db);
    // Shrinks the file to a single bare heading and grows it back. Rows left behind by either step
    // would push a count above the earlier snapshot.
    store.write(record("/w/a.org", "* Other\n"));
    store.write(record("/w/a.org", richFile));
    EXPECT_EQ(counts(db), two);

    // Both files go in one batch, and every table must end empty, the full-text ones included,
    // since their rows hang on the same ids.
    IndexChange removal;
    removal.removals = {"/w/a.org", "/w/b.org"};
    store.apply(removal);
    EXPECT_EQ(counts(db), (Counts{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// A file written over its stored rows ends with the rows a first write
// stores, whatever changed: headings added, removed or moved, attributes and
// inherited rows, the text before the first heading, the kind.
TEST(IndexStore, RewriteStoresWhatAFirstWriteStores) {
    // The kind applies to the second write only; the first one uses the default kind of `record`.
    // A case can therefore change the kind while the text stays the same, as the last one does.
    struct Case {
        const char* before;
        const char* after;
        FileKind kind = FileKind::org;
    };
    // The cases with repeated titles matter most for matching old headings to new ones: with three
    // equal headings and the middle one renamed, the outer two must still end up at ordinals 0 and
    // 2.
    const Case cases[] = {
        {richFile, richFile},
        {richFile, "* Other\nbody\n"},
        {"* A\ntext\n* B\n", "* A\ntext\n* B\n\n* Appended\nmore\n"},
        {"* A\ntext\n* B\n** C\n", "* A\ntext\n* New\n* B\n** C\n"},
        {"* A\n* B\n* C\n", "* A\n* C\n"},
        {"* A :x:\n** B\n*** C [[id:q]]\n", "* A :y:z:\n** B\n*** C [[id:r]]\n"},
        {"* TODO A\n** B\n", "* DONE A\n** B\n"},
        {"* Same\n* Same\n* Same\n", "* Same\n* Other\n* Same\n"},
        {"#+TITLE: T\nSee [[file:x.org]].\n* H\n", "\n  \n* H\n"},
        {"* H\n", "#+TITLE: T\nSee [[https://a.b]] [[file:y.org]].\n* H\n"},
        {richFile, ""},
        {"", richFile},
        {richFile, richFile, FileKind::conflict},
    };
    const auto rows = [](Sqlite::Connection& db) { return storedRows(db, "/w/a.org"); };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
        // A new folder for each case, so that no database carries rows over from the case before.
        TempDir dir;
        IndexStore rewritten(dir / "rewritten.sqlite"), first(dir / "first.sqlite");
        Sqlite::Connection rewrittenDB(dir / "rewritten.sqlite"), firstDB(dir / "first.sqlite");
        rewritten.write(record("/w/a.org", c.before));
        // A bystander written between the two writes of a.org. Its rows must survive the rewrite,
        // and the comparison store gets the same file so that the total counts can match.
        rewritten.write(record("/w/b.org", richFile));
        rewritten.write(record("/w/a.org", c.after, c.kind));
        first.write(record("/w/b.org", richFile));
        first.write(record("/w/a.org", c.after, c.kind));
        EXPECT_EQ(rows(rewrittenDB), rows(firstDB));
        EXPECT_EQ(counts(rewrittenDB), counts(firstDB));
        // Streamed records that take a while: the writer reads the stored
        // rows of their paths while it waits, before it writes anything.
        IndexStore streamed(dir / "streamed.sqlite");
        Sqlite::Connection streamedDB(dir / "streamed.sqlite");
        streamed.write(record("/w/a.org", c.before));
        streamed.write(record("/w/b.org", richFile));
        // The change itself is empty; the work comes from the stream, which names its paths up
        // front and makes record i only when asked. The delay of 20 ms for each record gives the
        // writer time to read ahead the stored rows of both paths.
        streamed.apply({}, {{"/w/a.org", "/w/b.org"}, [&](std::size_t i) {
                                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                return i == 0 ? record("/w/a.org", c.after, c.kind)
                                              : record("/w/b.org", richFile);
                            }});
        EXPECT_EQ(rows(streamedDB), rows(firstDB));
        EXPECT_EQ(counts(streamedDB), counts(firstDB));
        // The full-text indexes hold the words of their rows and no others.
        EXPECT_NO_THROW(rewrittenDB.script("INSERT INTO headings_fts(headings_fts) VALUES('integrity-check');"
                                           "INSERT INTO files_fts(files_fts) VALUES('integrity-check');"));
    }
}

// A rewrite keeps the row of each heading whose title and body stay, the
// first in the file for the first of the same text, and changes only the
// rows that hang on it: a tag added or gone.
TEST(IndexStore, HeadingsWhoseTextStaysKeepTheirRowsInOrder) {
    TempDir dir;
    IndexStore store(dir / "index.sqlite"), first(dir / "first.sqlite");
    Sqlite::Connection db(dir / "index.sqlite"), firstDB(dir / "first.sqlite");
    // Three headings share one text, so only their order can tell them apart. The tag on the first
    // is not part of that text.
    store.write(record("/w/a.org", "* Same :t:\n* Same\n* Same\n* Gone\n"));
    const std::vector<std::int64_t> before = headingIDs(db, "/w/a.org");
    ASSERT_EQ(before.size(), 4u);
    // The old rows 0, 1 and 2 must become headings 1, 2 and 3. The first Same loses its tag and
    // the second gains one, yet both keep their rows, because tags live in rows of their own.
    const char* after = "* New\n* Same\n* Same :u:\n* Same\n";
    store.write(record("/w/a.org", after));
    first.write(record("/w/a.org", after));
    const std::vector<std::int64_t> ids = headingIDs(db, "/w/a.org");
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(std::vector<std::int64_t>(ids.begin() + 1, ids.end()),
              std::vector<std::int64_t>(before.begin(), before.begin() + 3));
    // The inserted heading must get an id of its own and not take over one of the earlier four,
    // that of Gone included.
    EXPECT_EQ(std::count(before.begin(), before.end(), ids[0]), 0);
    // Keeping rows must not change what they say: apart from the way it got there, the content
    // equals that of a store that saw only the later text.
    EXPECT_EQ(storedRows(db, "/w/a.org"), storedRows(firstDB, "/w/a.org"));
    EXPECT_EQ(counts(db), counts(firstDB));
}

// A file of `count` headings with a mark and CR LF line ends: nested
// headings with tags, planning, properties, clocks, links, stamps and text
// beyond the Basic Multilingual Plane. The heading numbered `changed` has
// another title.
std::string manyHeadings(int count, int changed = -1) {
    // The three leading bytes are the UTF-8 byte order mark. The emoji takes four bytes in UTF-8
    // and two units in UTF-16, so an offset counted in the wrong unit would shift everything after
    // it.
    std::string out = "\xEF\xBB\xBF#+TITLE: Many\r\nBefore [[file:x.org]] \xF0\x9F\x98\x80.\r\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        out += std::string(static_cast<std::size_t>(1 + i % 3), '*') + (i % 4 == 0 ? " TODO" : "") +
               " Heading " + n + (i == changed ? " changed" : "") +
               (i % 5 == 0 ? " :t" + std::to_string(i % 3) + ":" : "") + "\r\n";
        // Org recognises planning only on the line right after the headline and a property drawer
        // only right after that, so these blocks have to be added in this order.
        if (i % 6 == 0) out += "SCHEDULED: <2024-01-02 Tue +1w>\r\n";
        if (i % 7 == 0) out += ":PROPERTIES:\r\n:ID: h" + n + "\r\n:CATEGORY: c\r\n:END:\r\n";
        if (i % 8 == 0)
            out += ":LOGBOOK:\r\nCLOCK: [2024-01-01 Mon 10:00]--[2024-01-01 Mon 11:00] =>  1:00\r\n:END:\r\n";
        // The day runs from 1 to 9, so that the fixed zero before it makes a valid two-digit day.
        // The link names the next heading's number whether or not a heading has that ID.
        out += "Body \xC3\xA9 \xF0\x9F\x98\x80 " + n + " [[id:h" + std::to_string(i + 1) + "]] <2024-02-0" +
               std::to_string(1 + i % 9) + " Thu>\r\n";
        // A blank line after every third heading, so that some bodies end with an empty line and
        // others do not.
        if (i % 3 == 2) out += "\r\n";
    }
    return out;
}

// A record whose headings are made a batch at a time while it is written
// stores the rows of the record made whole from the same bytes, whether it
// is written first or over the rows of another version, where the headings
// kept are the same ones.
TEST(IndexStore, ARecordWrittenInBatchesStoresWhatAWholeRecordStores) {
    // Enough top-level sections for the model to be read in several parts,
    // and a file ID and file tags given at the end, which every part reads.
    const std::string text =
        manyHeadings(200) +
        "* Last\r\n#+FILETAGS: :late:\r\n#+PROPERTY: ID file-1\r\n#+PROPERTY: COLOR red\r\n";
    const SourceText source(bytes(text));
    // Whether the mark was there is passed to `treeBytes` below, so the comparison with the whole
    // record, which is made from the marked bytes, needs it to be seen here.
    ASSERT_TRUE(source.hasBOM);
    const OrgTree tree = OrgParser::parse(source.text, settings().org);
    const auto made = FileRecord::treeBytes(*tree.green(), source.hasBOM);
    // The starting points are no stored file at all, an unrelated one, and the first 37 headings
    // of the new text with the title of heading 5 changed. In the last one most headings match the
    // new text and can keep their rows.
    const std::string befores[] = {"", richFile, manyHeadings(37, 5)};
    // The text has 201 headings, so the sizes run from a single one to more than the whole file.
    for (const std::size_t batch : {1, 3, 64, 4096}) {
        for (const auto& before : befores) {
            SCOPED_TRACE("batch " + std::to_string(batch) + " over " + before.substr(0, 20));
            TempDir dir;
            IndexStore batched(dir / "batched.sqlite"), whole(dir / "whole.sqlite");
            Sqlite::Connection batchedDB(dir / "batched.sqlite"), wholeDB(dir / "whole.sqlite");
            // Both stores go through the same history. Without that, the heading ids could not be
            // compared below, as they depend on the rows inserted before.
            for (IndexStore* store : {&batched, &whole}) {
                store->write(record("/w/b.org", richFile));
                if (!before.empty()) store->write(record("/w/a.org", before));
            }
            auto inBatches = FileRecord::ofTreeInBatches("/w/a.org", "/w", FileKind::org, tree, made, 100,
                                                         settings(), batch);
            // The record carries no headings of its own, since they are made only while it is
            // written. Code that reads this list directly would find a file without headings.
            EXPECT_TRUE(inBatches.headings.empty());
            batched.write(inBatches);
            whole.write(record("/w/a.org", text));
            EXPECT_EQ(storedRows(batchedDB, "/w/a.org"), storedRows(wholeDB, "/w/a.org"));
            // Stricter than comparing content: writing in batches must also match old headings to
            // new ones in the same way and hand out new ids in the same order.
            EXPECT_EQ(headingIDs(batchedDB, "/w/a.org"), headingIDs(wholeDB, "/w/a.org"));
            EXPECT_EQ(counts(batchedDB), counts(wholeDB));
            EXPECT_NO_THROW(
                batchedDB.script("INSERT INTO headings_fts(headings_fts) VALUES('integrity-check');"));
        }
    }
}

TEST(IndexStore, StoredColumns) {
    TempDir dir;
    const auto path = dir / "index.sqlite";
    IndexStore store(path);
    Sqlite::Connection db(path);
    store.write(record("/w/a.org", richFile));
    // The text before the heading is only spaces, a tab and line ends, in contrast to the single
    // letter in the next file.
    store.write(record("/w/blank.org", "\n  \n\t\n* H\n"));
    store.write(record("/w/letter.org", "x\n* H\n"));
    auto q =
        db.query("SELECT h.ordinal, h.parent_ordinal, h.outline_path, h.org_id, h.is_done, h.archived, h.todo"
                 " FROM headings h JOIN files f ON f.id = h.file_id WHERE f.path = ? ORDER BY h.ordinal");
    q.bind(std::string("/w/a.org"));
    ASSERT_TRUE(q.next());
    // A top-level heading has no parent, which is stored as NULL and not as 0, because 0 is the
    // ordinal of the first heading.
    EXPECT_TRUE(q.isNull("parent_ordinal"));
    EXPECT_EQ(q.optionalText16("org_id"), u"a1");
    EXPECT_EQ(q.text16("todo"), u"TODO");
    EXPECT_EQ(q.integer("is_done"), 0);
    // Steps over B to reach C. Ordinals count from 0, so A is 0, B is 1 and C is 2, which makes 1
    // the parent of C.
    ASSERT_TRUE(q.next());
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.integer("parent_ordinal"), 1);
    // The outline path includes the heading itself and joins the titles with the control character
    // U+001F, which keeps a slash or a space in a title from looking like a separator.
    EXPECT_EQ(q.text16("outline_path"), u"A\u001FB\u001FC");
    EXPECT_TRUE(q.isNull("org_id"));
    EXPECT_TRUE(q.isNull("todo"));
    // Only a preamble with something besides white space gets a full-text row.
    auto fts =
        db.query("SELECT f.path FROM files_fts JOIN files f ON f.id = files_fts.rowid ORDER BY f.path");
    std::vector<std::string> withText;
    while (fts.next())
        withText.push_back(fts.text("path"));
    EXPECT_EQ(withText, (std::vector<std::string>{"/w/a.org", "/w/letter.org"}));
    auto file = db.query("SELECT kind, title, org_id FROM files WHERE path = '/w/a.org'");
    ASSERT_TRUE(file.next());
    EXPECT_EQ(file.text("kind"), "org");
    EXPECT_EQ(file.optionalText16("title"), u"Rich");
    // The ID in the drawer of A belongs to that heading and does not become the ID of the file.
    EXPECT_TRUE(file.isNull("org_id"));
}

TEST(IndexStore, MovesAndTouchesKeepRows) {
    TempDir dir;
    const auto path = dir / "index.sqlite";
    IndexStore store(path);
    Sqlite::Connection db(path);
    store.write(record("/w/a.org", richFile));
    const auto ids = headingIDs(db, "/w/a.org");
    IndexChange change;
    change.moves.push_back({"/w/a.org", "/w/b.org", 50});
    // The touch names the path that exists only after the move, so the store has to apply moves
    // before touches. The time goes from 50 to 60, and 60 must be what remains.
    change.touches.push_back({"/w/b.org", 60});
    store.apply(change);
    // Equal ids show that the move only renamed the file's row and did not parse or insert its
    // headings again.
    EXPECT_EQ(headingIDs(db, "/w/b.org"), ids);
    const auto states = store.fileStates("/w");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states.at("/w/b.org").mtime, 60);
    // Neither step brings new content, so the hash is still the one of the bytes first written.
    EXPECT_EQ(states.at("/w/b.org").hash, FileRecord::contentHash(bytes(richFile)));
}

// The path is unique across all roots, so the move has to clear the file of the other root out of
// the way first. The moved row keeps its own root, `/n/w`, and nothing is left under `/n`.
TEST(IndexStore, MoveOntoAPathOfAnotherRootReplacesIt) {
    IndexStore store;
    store.write(record("/n/w/y.org", "* New\n", FileKind::org, "/n"));
    store.write(record("/n/w/x.org", "* Old\n", FileKind::org, "/n/w"));
    IndexChange change;
    change.moves.push_back({"/n/w/x.org", "/n/w/y.org", 9});
    store.apply(change);
    EXPECT_EQ(store.files(), (std::vector<std::pair<std::string, FileKind>>{{"/n/w/y.org", FileKind::org}}));
    EXPECT_TRUE(store.fileStates("/n").empty());
    EXPECT_EQ(store.fileStates("/n/w").size(), 1u);
}

TEST(IndexStore, FailingBatchRollsBackWhole) {
    TempDir dir;
    const auto path = dir / "index.sqlite";
    IndexStore store(path);
    store.write(record("/w/keep.org", "* Keep\n"));
    {
        Sqlite::Connection db(path);
        // The trigger makes SQLite refuse one particular path. Since that is the last record of
        // the batch, there is a removal and a complete file to undo when the error comes.
        db.script("CREATE TRIGGER refuse BEFORE INSERT ON files WHEN new.path = '/w/bad.org'"
                  " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    Sqlite::Connection db(path);
    const Counts before = counts(db);
    IndexChange change;
    change.removals.push_back("/w/keep.org");
    change.records.push_back(record("/w/first.org", richFile));
    change.records.push_back(record("/w/bad.org", "* Bad\n"));
    // Caught by hand and not with a throw assertion, so that the message can be examined: it must
    // carry the text given by the trigger.
    try {
        store.apply(change);
        FAIL() << "the batch should fail";
    } catch (const IndexError& error) {
        EXPECT_NE(std::string(error.what()).find("refused"), std::string::npos) << error.what();
    }
    EXPECT_EQ(counts(db), before);
    EXPECT_EQ(store.files(), (std::vector<std::pair<std::string, FileKind>>{{"/w/keep.org", FileKind::org}}));
    // The store goes on working after the failure.
    change.records.pop_back();
    // The same change without the refused record now goes through, which shows that the failed
    // transaction was closed and the change left intact for another try.
    store.apply(change);
    EXPECT_EQ(store.files(),
              (std::vector<std::pair<std::string, FileKind>>{{"/w/first.org", FileKind::org}}));
}

TEST(IndexStore, FilesInByteOrderAndStatesPerRoot) {
    IndexStore store;
    // Written out of order on purpose. Compared by bytes, `B` (0x42) comes before `a` (0x61),
    // which a listing that ignores case would turn around.
    store.write(record("/w/b.org", "x"));
    store.write(record("/w/a.org", "x", FileKind::archive));
    store.write(record("/w/B.org", "x"));
    store.write(FileRecord::unread("/v/z.png", "/v", 3, 4.25, settings()));
    EXPECT_EQ(store.files(), (std::vector<std::pair<std::string, FileKind>>{{"/v/z.png", FileKind::other},
                                                                            {"/w/B.org", FileKind::org},
                                                                            {"/w/a.org", FileKind::archive},
                                                                            {"/w/b.org", FileKind::org}}));
    const auto states = store.fileStates("/v");
    ASSERT_EQ(states.size(), 1u);
    // A file recorded without being read has no content hash. Its hash text is built from size and
    // time instead, here 3 and 4.25, so that it changes when either of them does.
    EXPECT_EQ(states.at("/v/z.png"),
              (FileState{FileKind::other, 3, 4.25, "unread:3:4.25", settings().version}));
    EXPECT_EQ(store.fileStates("/w").size(), 3u);
    EXPECT_TRUE(store.fileStates("/x").empty());
}

// The states of a root's files at changed paths or below them, as folders by
// whole components: a sibling that only shares the beginning of a name, a
// folder that only shares its beginning, another root's file and a path that
// sorts between a folder and its files stay out.
TEST(IndexStore, StatesAtPathsAndBelowThem) {
    IndexStore store;
    // The hyphen sorts before the slash, so `/w/a-b/e.org` lies between `/w/a` and `/w/a/b.org`. A
    // plain range of paths starting at the folder's name would wrongly take it in.
    for (const char* path : {"/w/a.org", "/w/a", "/w/a/b.org", "/w/a/c/d.org", "/w/ab.org", "/w/a-b/e.org",
                             "/w/a.org/f.org", "/w/b/g.org"})
        store.write(record(path, "* H\n"));
    // Lies below `/w/a` by its path but belongs to the root `/v`, so only a query for that root
    // may return it.
    store.write(record("/w/a/x.org", "* H\n", FileKind::org, "/v"));
    struct Case {
        std::vector<std::string> paths;
        std::vector<std::string> expected;
    };
    // A path may name a file, a folder or both at once, as `/w/a.org` does. Overlapping paths give
    // each file once, a path without files adds nothing, and an empty path selects nothing instead
    // of everything.
    const Case cases[] = {
        {{"/w/a.org"}, {"/w/a.org", "/w/a.org/f.org"}},
        {{"/w/a"}, {"/w/a", "/w/a/b.org", "/w/a/c/d.org"}},
        {{"/w/a/c"}, {"/w/a/c/d.org"}},
        {{"/w/a/b.org", "/w/b", "/w/gone.org"}, {"/w/a/b.org", "/w/b/g.org"}},
        {{"/w/a", "/w/a/b.org"}, {"/w/a", "/w/a/b.org", "/w/a/c/d.org"}},
        {{"/w/zz", ""}, {}},
    };
    const auto all = store.fileStates("/w");
    for (const auto& c : cases) {
        const auto states = store.fileStates("/w", c.paths);
        std::vector<std::string> found;
        for (const auto& [path, state] : states) {
            found.push_back(path);
            // Narrowing by path must not alter the state itself, so each one is compared with its
            // entry in the full listing.
            EXPECT_EQ(state, all.at(path)) << path;
        }
        // The expected lists are sorted, so the check does not depend on the order in which the
        // map yields its entries.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected) << c.paths.front();
    }
    // The root counts as a folder like any other and selects all of its files.
    EXPECT_EQ(store.fileStates("/w", {"/w"}).size(), all.size());
    EXPECT_EQ(store.fileStates("/v", {"/w/a"}).size(), 1u);
}

TEST(IndexStore, DamagedDatabaseIsSetAsideAndRebuilt) {
    TempDir dir;
    const auto path = dir / "index.sqlite";
    // Bytes without the SQLite header, so the file is rejected as not being a database as soon as
    // it is read.
    std::ofstream(path, std::ios::binary) << std::string(8192, 'z');
    IndexStore store(path);
    // Must hold before the next line looks into the notice, hence an assertion that ends the test.
    ASSERT_TRUE(store.setAsideNotice());
    EXPECT_NE(store.setAsideNotice()->find("set aside as index.sqlite.damaged-"), std::string::npos)
        << *store.setAsideNotice();
    store.write(record("/w/a.org", "* A\n"));
    EXPECT_EQ(store.files().size(), 1u);
    int asideFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with("index.sqlite.damaged-")) ++asideFiles;
    EXPECT_EQ(asideFiles, 1);
}

// The store closes when the function returns, so the rows are in the database file itself before a
// test damages it.
void writeSmallIndex(const std::string& path) {
    IndexStore store(path);
    for (int i = 0; i < 5; ++i)
        store.write(record("/w/" + std::to_string(i) + ".org", "* Plan\n"));
}

// Overwrites the page that holds the rows of the files table, which opening
// never reads.
void damageFilesTable(const std::string& path) {
    // Stays 0 unless the lookup succeeds, and the assertion below then stops the function before
    // it writes anywhere.
    std::int64_t page = 0;
    {
        Sqlite::Connection::Options options;
        options.readOnly = true;
        Sqlite::Connection db(path, options);
        // `rootpage` is the page where the table's tree begins. In a small table it holds the
        // rows; in a larger one it leads to them, so overwriting it makes them unreachable in both
        // cases.
        page = rowCount(db, "SELECT rootpage AS n FROM sqlite_master WHERE name = 'files'");
    }
    // Page 1 holds the file header and the schema. Damage there would already be met on opening,
    // which is not what the callers want to test.
    ASSERT_GT(page, 1);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[18] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    // The header stores the page size in bytes 16 and 17, high byte first, so 0x10 0x00 gives 16 *
    // 256 + 0 = 4096. The largest size, 65536, does not fit in two bytes and is stored as 1.
    const std::int64_t pageSize = header[16] * 256 + header[17] == 1 ? 65536 : header[16] * 256 + header[17];
    // Pages count from 1, so with a size of 4096 page 2 starts at byte 4096. The seek is also what
    // allows a file stream to change from reading to writing.
    file.seekp((page - 1) * pageSize);
    // A page of 0xff bytes has no valid page type, so SQLite reports corruption when it reads it,
    // without the file changing its length.
    file << std::string(static_cast<std::size_t>(pageSize), '\xff');
}

// Tests expect exactly one such file after damage; a second would mean that the fresh database was
// set aside too.
int setAsideFiles(const TempDir& dir) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with("index.sqlite.damaged-")) ++count;
    return count;
}

TEST(IndexStore, DamageThatOpeningDoesNotReadIsFoundByTheIntegrityCheck) {
    TempDir dir;
    const std::string path = dir / "index.sqlite";
    writeSmallIndex(path);
    damageFilesTable(path);
    // Without a second argument the check runs during construction, so the notice is already there
    // when the constructor returns.
    IndexStore store(path);
    ASSERT_TRUE(store.setAsideNotice());
    EXPECT_TRUE(store.setAsideNotice()->starts_with("The index database could not be read ("));
    EXPECT_EQ(setAsideFiles(dir), 1);
    // The fresh database starts empty; nothing is carried over from the damaged one, and the files
    // have to be written again.
    EXPECT_TRUE(store.files().empty());

    // Put off, the check finds the same damage when it runs, and an intact
    // index passes it.
    TempDir other;
    const std::string deferredPath = other / "index.sqlite";
    writeSmallIndex(deferredPath);
    {
        IndexStore intact(deferredPath, IndexStore::Check::later);
        // `check` returns false for an intact database and true when it found damage and replaced
        // the file.
        EXPECT_FALSE(intact.check());
        EXPECT_FALSE(intact.setAsideNotice());
    }
    damageFilesTable(deferredPath);
    IndexStore deferred(deferredPath, IndexStore::Check::later);
    // Opening with the check put off reads nothing of the damaged page, so there is neither a
    // notice nor a renamed file until `check` runs.
    EXPECT_FALSE(deferred.setAsideNotice());
    EXPECT_EQ(setAsideFiles(other), 0);
    EXPECT_TRUE(deferred.check());
    ASSERT_TRUE(deferred.setAsideNotice());
    EXPECT_TRUE(deferred.setAsideNotice()->starts_with("The index database could not be read ("));
    EXPECT_EQ(setAsideFiles(other), 1);
    EXPECT_TRUE(deferred.files().empty());
}

// Whether a descriptor of this process names a file set aside in the folder.
bool setAsideFileHeld(const TempDir& dir) {
    // On Linux this folder has a link for each open descriptor. A link follows a renamed file, so
    // a connection opened on `index.sqlite` shows up here under the set-aside name.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // Another thread may close a descriptor between the listing and this call. The error code
        // turns that into a skipped entry instead of an exception.
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        // The links give resolved paths, so the folder is resolved as well; a temporary folder
        // reached through a symbolic link would otherwise never match.
        if (!error && target.parent_path() == std::filesystem::weakly_canonical(dir.path()) &&
            target.filename().string().starts_with("index.sqlite.damaged-"))
            return true;
    }
    return false;
}

// The check sets the damaged file aside while the terms are still being
// built from it. The build's connection of the old file must be closed
// before the fresh database is made at its path: closing it later works on
// the log and shared-memory files by name, which are the fresh database's
// by then, and the fresh database then fails with a disk I/O error.
TEST(IndexStore, DamageSetAsideWhileTheTermsAreBuiltLeavesNoConnectionOfTheOldFile) {
    TempDir dir;
    const std::string path = dir / "index.sqlite";
    {
        IndexStore store(path);
        // Terms enough that their build is still reading when the check
        // has found the damage.
        std::string text;
        for (int h = 0; h < 20; ++h)
            text += "* Plan " + std::to_string(h) + " of many words to build terms\nSome body text.\n";
        // All files go in one batch: 3000 files of 21 headings each, 63,000 headings in all.
        IndexChange change;
        for (int i = 0; i < 3000; ++i)
            change.records.push_back(record("/w/" + std::to_string(i) + ".org", "* File " + std::to_string(i) + "\n" + text));
        store.apply(change);
    }
    damageFilesTable(path);
    // Opening starts the build of the terms in the background, and the check is put off so that it
    // can be run while that build is still reading.
    IndexStore store(path, IndexStore::Check::later);
    ASSERT_TRUE(store.check());
    // Has to come before waiting for the terms. Once the build has ended, its connection could be
    // gone anyway, and the test would no longer show that the check closed it in time.
    EXPECT_FALSE(setAsideFileHeld(dir));
    store.awaitSearchTerms();
    EXPECT_TRUE(store.files().empty());
    store.write(record("/w/b.org", "* Plan\n"));
    EXPECT_EQ(store.files().size(), 1u);
    // A write and a search on the fresh database would fail if the old connection had disturbed
    // its log files.
    EXPECT_EQ(store.search(u"plan", {}, 10).size(), 1u);
}

TEST(IndexStore, DamageFoundByALaterReadSetsTheFileAsideOnce) {
    TempDir dir;
    const std::string path = dir / "index.sqlite";
    writeSmallIndex(path);
    IndexStore store(path);
    // The file is still intact here, so the check made on opening passes and only a later read can
    // meet the damage.
    EXPECT_FALSE(store.setAsideNotice());
    // The terms are built from the file in the background on open: damaged
    // under that read, the build could meet the damage first.
    store.awaitSearchTerms();
    damageFilesTable(path);
    // The read answers from the fresh database instead of failing, and says so once.
    EXPECT_TRUE(store.files().empty());
    // Taking the notice also clears it, so that a caller who polls reports the damage once; the
    // second call below must come back empty.
    const auto notice = store.takeSetAsideNotice();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find("and was set aside as index.sqlite.damaged-"), std::string::npos) << *notice;
    // Part of SQLite's own message for a corrupt database, which shows that the notice passes on
    // the cause.
    EXPECT_NE(notice->find("malformed"), std::string::npos) << *notice;
    EXPECT_FALSE(store.takeSetAsideNotice());
    EXPECT_EQ(setAsideFiles(dir), 1);
    // Writes and searches work on the fresh database.
    store.write(record("/w/b.org", "* Plan\n"));
    EXPECT_EQ(store.files().size(), 1u);
    EXPECT_EQ(store.search(u"plan", {}, 10).size(), 1u);
}

TEST(IndexStore, UnopenableLocationFails) {
    // SQLite creates a missing file but not the folders above it. There is no damaged file to set
    // aside here, so the constructor throws.
    EXPECT_THROW(IndexStore(std::string("/nonexistent-folder/deeper/index.sqlite")), IndexError);
}

TEST(IndexStore, TextSurvivesExactly) {
    IndexStore store;
    // A NUL and a character outside the BMP are stored and read back.
    std::string text = "* Caf\xc3\xa9 \xf0\x9f\x98\x80 ";
    // Appended as a character, because inside the literal a NUL would end the text.
    text += '\0';
    text += " end\n";
    store.write(record("/w/a.org", text));
    const auto outline = store.outline(10);
    ASSERT_EQ(outline.size(), 1u);
    // Cuts off the two characters of the heading mark and the final line end: the text has 19
    // bytes, so 16 are taken from position 2. The NUL must be among what comes back.
    EXPECT_EQ(outline[0].location.title, utf8ToUtf16(text.substr(2, text.size() - 3)));
}

TEST(IndexStore, BatchOrderWithMovesAndRepeatedPaths) {
    IndexStore store;
    store.write(record("/w/a.org", "* A\n"));
    store.write(record("/w/gone.org", "* G\n"));
    IndexChange change;
    change.removals.push_back("/w/gone.org");
    // a.org moves to b.org; a new a.org is written, and b.org is written
    // twice: the later record stands.
    change.moves.push_back({"/w/a.org", "/w/b.org", 5});
    // This record relies on the move being done first. Written before it, the new a.org would
    // itself be moved to b.org.
    change.records.push_back(record("/w/a.org", "* New A\n"));
    change.records.push_back(record("/w/b.org", "* First B\n"));
    change.records.push_back(record("/w/b.org", "* Second B\n"));
    store.apply(change);
    std::vector<std::u16string> titles;
    for (const auto& heading : store.outline(10))
        titles.push_back(heading.location.title);
    // b.org in turn held the moved A, then First B, then Second B, and only the last remains.
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"New A", u"Second B"}));
    EXPECT_EQ(store.files().size(), 2u);
}

TEST(IndexStore, StreamedRecordsJoinTheBatch) {
    IndexStore store;
    store.write(record("/w/a.org", "* Old\n"));
    IndexChange change;
    change.records.push_back(record("/w/b.org", "* B\n"));
    std::vector<std::size_t> asked;
    // Combines an ordinary record with two streamed ones, one of which replaces a stored file and
    // one of which is new.
    store.apply(change, {{"/w/a.org", "/w/c.org"}, [&](std::size_t i) {
                             asked.push_back(i);
                             return record(i == 0 ? "/w/a.org" : "/w/c.org", i == 0 ? "* New\n" : "* C\n");
                         }});
    // The record for each path is asked for once and in the order of the paths, so a maker may
    // produce them one after the other.
    EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1}));
    std::vector<std::u16string> titles;
    for (const auto& heading : store.outline(10))
        titles.push_back(heading.location.title);
    // The outline goes by path, although b.org was given as a plain record and the files around it
    // were streamed.
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"New", u"B", u"C"}));
    // A failure while the stream is written rolls the whole batch back.
    EXPECT_THROW(
        store.apply({}, {{"/w/a.org"}, [](std::size_t) -> FileRecord { throw IndexError(1, "stop"); }}),
        IndexError);
    // The error comes from the maker and not from the database, yet the three files stored before
    // must all still be there.
    EXPECT_EQ(store.files().size(), 3u);
}

TEST(IndexStore, ManyRowsStayWithTheirHeadingsInOrder) {
    // Enough headings that the rows hanging on them are written several to
    // a statement: records of a batch and a streamed one, each row of every
    // table with its own heading, in the order of the records.
    const auto text = [](const std::string& name) {
        // Every value contains the file's name and the heading's number, so a row attached to the
        // wrong heading shows up as a wrong value and not just as a wrong count.
        std::string out = "#+TITLE: " + name + "\n[[file:" + name + "-top.org]]\n";
        for (int i = 0; i < 23; ++i) {
            const auto n = name + std::to_string(i);
            out += "* H" + n + " :t" + n + ":\nSCHEDULED: <2024-01-02 Tue>\n:PROPERTIES:\n:P: v" + n +
                   "\n:END:\n:LOGBOOK:\nCLOCK: [2024-01-01 Mon 10:00]--[2024-01-01 Mon 11:00] =>  1:00\n"
                   ":END:\n[[id:x" + n + "]] word" + n + "\n";
        }
        return out;
    };
    // Kept aside because they serve twice, as the input to the store and as the source of the
    // expected rows.
    const std::vector<FileRecord> records{record("/w/a.org", text("a")), record("/w/b.org", text("b")),
                                          record("/w/c.org", text("c"))};
    TempDir dir;
    const auto path = dir / "index.sqlite";
    IndexStore store(path);
    IndexChange change;
    change.records = {records[0], records[1]};
    store.apply(change, {{"/w/c.org"}, [&](std::size_t) { return records[2]; }});

    using Row = std::tuple<std::string, std::int64_t, std::u16string>;
    // Expected rows, gathered by walking the records in the order they are written: path, ordinal
    // and one telling value for each.
    std::vector<Row> tags, properties, stamps, clocks, links, fileLinks;
    for (const auto& r : records) {
        // Links before the first heading have no heading, so 0 stands in for the ordinal here and
        // in the query that reads them back.
        for (const auto& link : r.links)
            fileLinks.emplace_back(r.path, 0, link.target);
        for (const auto& h : r.headings) {
            for (const auto& tag : h.tags)
                tags.emplace_back(r.path, h.ordinal, tag.name);
            for (const auto& property : h.properties)
                properties.emplace_back(r.path, h.ordinal, property.value);
            for (const auto& stamp : h.timestamps)
                stamps.emplace_back(r.path, h.ordinal, stamp.start);
            for (const auto& clock : h.clocks)
                clocks.emplace_back(r.path, h.ordinal, clock.start);
            for (const auto& link : h.links)
                links.emplace_back(r.path, h.ordinal, link.target);
        }
    }
    // Three files of 23 headings make 69. The headings are all top-level, so no tag is inherited.
    // Without these counts, two empty lists would also compare as equal.
    ASSERT_EQ(tags.size(), 69u);
    ASSERT_EQ(fileLinks.size(), 3u);
    ASSERT_EQ(links.size(), 69u);
    Sqlite::Connection db(path);
    // Each query must name its columns `path`, `ordinal` and `value`. Ordering by rowid gives the
    // order of insertion in this new database, so rows swapped within a statement of several rows
    // would be noticed.
    const auto stored = [&](Sqlite::Sql sql) {
        std::vector<Row> rows;
        auto q = db.query(sql);
        while (q.next())
            rows.emplace_back(q.text("path"), q.integer("ordinal"), q.text16("value"));
        return rows;
    };
    EXPECT_EQ(stored("SELECT f.path, h.ordinal, t.tag AS value FROM tags t JOIN headings h ON h.id = t.heading_id"
                     " JOIN files f ON f.id = h.file_id ORDER BY t.rowid"),
              tags);
    EXPECT_EQ(stored("SELECT f.path, h.ordinal, p.value FROM properties p JOIN headings h ON h.id = p.heading_id"
                     " JOIN files f ON f.id = h.file_id ORDER BY p.rowid"),
              properties);
    EXPECT_EQ(stored("SELECT f.path, h.ordinal, t.start_at AS value FROM timestamps t JOIN headings h"
                     " ON h.id = t.heading_id JOIN files f ON f.id = h.file_id ORDER BY t.rowid"),
              stamps);
    EXPECT_EQ(stored("SELECT f.path, h.ordinal, c.start_at AS value FROM clocks c JOIN headings h"
                     " ON h.id = c.heading_id JOIN files f ON f.id = h.file_id ORDER BY c.rowid"),
              clocks);
    EXPECT_EQ(stored("SELECT f.path, h.ordinal, l.target AS value FROM links l JOIN headings h ON h.id = l.heading_id"
                     " JOIN files f ON f.id = h.file_id ORDER BY l.rowid"),
              links);
    EXPECT_EQ(stored("SELECT f.path, 0 AS ordinal, l.target AS value FROM file_links l JOIN files f"
                     " ON f.id = l.file_id ORDER BY l.rowid"),
              fileLinks);
    // Every heading's text is found under its own heading.
    const auto hits = store.search(u"wordb17", {}, 10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].path, "/w/b.org");
    // Ordinals count from 0 like the loop that made the text, so the word with number 17 belongs
    // to ordinal 17.
    EXPECT_EQ(hits[0].ordinal, 17);
}
