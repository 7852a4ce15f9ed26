/*
 * Checks how board entries become sorted rows, how header clicks reshape the sort order, and how
 * typed text and dropped ids are parsed. Entries are built in memory and passed with a keyword
 * list and a sort order to BoardRows, which is called without an object, so no state carries over
 * between tests. Rows and lookups point back into the caller's vector, which must therefore
 * outlive them. That is why results are compared by title or by the address of an element.
 */
#include <gtest/gtest.h>

#include "OrgApp/Board/BoardRows.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

// Fields not listed here keep their defaults; a test that needs a priority or deadline sets it on
// the finished entry.
BoardEntry entry(std::u16string path, std::int64_t offset, std::u16string title,
                 std::optional<std::u16string> todo = std::nullopt) {
    BoardEntry e;
    e.path = std::move(path);
    e.headingOffset = offset;
    e.title = std::move(title);
    e.todo = std::move(todo);
    return e;
}

// Converts to UTF-8 so that a failed comparison prints readable titles instead of lists of code
// units.
std::vector<std::string> titles(const std::vector<BoardRow>& rows) {
    std::vector<std::string> out;
    for (const BoardRow& r : rows)
        out.push_back(utf16ToUtf8(r.entry->title));
    return out;
}

using Titles = std::vector<std::string>;

TEST(BoardRows, SortByKeywordPositionNotAlphabetAndKeepFileOrderOnTies) {
    std::vector<BoardEntry> entries = {
        entry(u"/n/a.org", 0, u"b", u"DONE"),    entry(u"/n/a.org", 10, u"plain"),
        entry(u"/n/a.org", 20, u"a", u"NEXT"),   entry(u"/n/b.org", 0, u"z", u"TODO"),
        entry(u"/n/b.org", 9, u"same", u"TODO"), entry(u"/n/a.org", 30, u"same", u"TODO"),
        entry(u"/n/b.org", 40, u"odd", u"ZZZ"),
    };
    // Rank is the position in this list, so DONE sorts after NEXT although D precedes N. ZZZ is
    // not listed and ranks with the entry that has no keyword; the title then puts "odd" before
    // "plain", against their input order.
    const std::vector<std::u16string> keywords = {u"TODO", u"NEXT", u"DONE"};
    // Headings without a listed keyword come after every keyword; the two
    // "same" TODO rows keep engine order.
    EXPECT_EQ(titles(BoardRows::rows(entries, keywords, BoardRows::initialOrder())),
              (Titles{"same", "same", "z", "a", "b", "odd", "plain"}));
    // Both rows tie on keyword and title. The b.org one was passed in first and stays first, which
    // sorting by path would reverse.
    const std::vector<BoardRow> rows = BoardRows::rows(entries, keywords, BoardRows::initialOrder());
    EXPECT_EQ(rows[0].entry->path, u"/n/b.org");
    EXPECT_EQ(rows[1].entry->path, u"/n/a.org");

    // The flag is true for ascending. Descending by file puts b.org's odd, same, z ahead of
    // a.org's a, b, plain, same.
    const BoardSortOrder byFileDescThenTitle = {{BoardKey::file, false}, {BoardKey::title, true}};
    EXPECT_EQ(titles(BoardRows::rows(entries, keywords, byFileDescThenTitle)),
              (Titles{"odd", "same", "z", "a", "b", "plain", "same"}));
    // With no comparators every pair ties, so the input order comes back unchanged.
    EXPECT_EQ(titles(BoardRows::rows(entries, keywords, {})),
              (Titles{"b", "plain", "a", "z", "same", "same", "odd"}));
}

TEST(BoardRows, TextOrderIsByCodePointWithMissingValuesFirst) {
    // U+1F600 is stored as a surrogate pair starting with 0xD83D, which is below 0xFF21. Comparing
    // UTF-16 units would put it before U+FF21; comparing code points puts it after.
    std::vector<BoardEntry> entries = {entry(u"/a.org", 0, u"b"), entry(u"/a.org", 1, u"B"),
                                       entry(u"/a.org", 2, u"\U0001F600"), entry(u"/a.org", 3, u"\uFF21"),
                                       entry(u"/a.org", 4, u"")};
    // One entry gets a priority and another a deadline. The four without a priority tie and keep
    // their input order ahead of "b".
    entries[0].priority = u"A";
    entries[1].deadline = u"2024-03-01 Fri";
    EXPECT_EQ(titles(BoardRows::rows(entries, {}, {{BoardKey::title, true}})),
              (Titles{"", "B", "b", "\uFF21", "\U0001F600"}));
    EXPECT_EQ(titles(BoardRows::rows(entries, {}, {{BoardKey::priority, true}})),
              (Titles{"B", "\U0001F600", "\uFF21", "", "b"}));
    // Descending order moves missing values to the end, so the one entry with a deadline leads.
    EXPECT_EQ(titles(BoardRows::rows(entries, {}, {{BoardKey::deadline, false}}))[0], "B");
}

TEST(BoardRows, HeaderClickMovesItsComparatorFirstAndFlipsIt) {
    BoardSortOrder order = BoardRows::initialOrder();
    // Title was already in the initial order, ascending, so the click moves it to the front and
    // reverses it instead of adding it twice.
    order = BoardRows::clicked(order, BoardKey::title);
    EXPECT_EQ(order, (BoardSortOrder{{BoardKey::title, false}, {BoardKey::todoOrder, true}}));
    order = BoardRows::clicked(order, BoardKey::title);
    EXPECT_EQ(order, (BoardSortOrder{{BoardKey::title, true}, {BoardKey::todoOrder, true}}));
    // A key not yet in the order enters at the front ascending, and the earlier keys stay behind
    // it as tie-breakers.
    order = BoardRows::clicked(order, BoardKey::file);
    EXPECT_EQ(order,
              (BoardSortOrder{{BoardKey::file, true}, {BoardKey::title, true}, {BoardKey::todoOrder, true}}));
}

TEST(BoardRows, PropertyColumnsAndTheirTitles) {
    // Names are split at commas, trimmed and upper-cased. Blank pieces vanish but duplicates stay,
    // and ß grows to SS, so a name can become longer than what was typed.
    const struct {
        std::u16string text;
        std::vector<std::u16string> names;
    } cases[] = {
        {u", effort ,,Owner ", {u"EFFORT", u"OWNER"}},
        {u"", {}},
        {u" \t, ,", {}},
        {u"Effort,effort,\tstraße", {u"EFFORT", u"EFFORT", u"STRASSE"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoardRows::propertyColumns(c.text), c.names) << utf16ToUtf8(c.text);
    EXPECT_EQ(BoardRows::columnTitle(u"EFFORT"), u"Effort");
    // An underscore does not start a new word: just the first letter stays upper case.
    EXPECT_EQ(BoardRows::columnTitle(u"LAST_SEEN"), u"Last_seen");
    EXPECT_EQ(BoardRows::columnTitle(u"IJSSEL"), u"Ijssel"); // the root locale, not Dutch
}

TEST(BoardRows, PropertyAnswerSplitsAtTheFirstSpace) {
    using Answer = std::optional<std::pair<std::u16string, std::u16string>>;
    // The split comes before trimming, so a leading space yields an empty name. The value loses
    // blanks at both ends but keeps inner ones, and a tab does not count as the separator.
    const struct {
        std::u16string answer;
        Answer parsed;
    } cases[] = {
        {u"EFFORT 1:30", std::pair{u"EFFORT", u"1:30"}},
        {u" EFFORT 1:30", std::pair{u"", u"EFFORT 1:30"}},
        {u"Owner  \tAnn Lee \t", std::pair{u"Owner", u"Ann Lee"}},
        {u"todo DONE", std::pair{u"todo", u"DONE"}},
        {u"EFFORT", std::nullopt},
        {u"EFFORT\t1:30", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoardRows::propertyAnswer(c.answer), c.parsed) << utf16ToUtf8(c.answer);
}

TEST(BoardRows, FirstAndDroppedFollowEngineOrder) {
    // An id is the path, a '#' and the heading offset. The third path itself contains '#', so its
    // id "/n/a.org#1#0" reads correctly only when the offset is taken from the last '#'.
    const std::vector<BoardEntry> entries = {entry(u"/n/a.org", 0, u"One", u"TODO"),
                                             entry(u"/n/a.org", 12, u"Two", u"DONE"),
                                             entry(u"/n/a.org#1", 0, u"Odd path", u"TODO")};
    // The order of the entries decides, not the order of the ids: offset 12 is asked for first,
    // yet the entry at offset 0 is returned.
    EXPECT_EQ(BoardRows::first(entries, {u"/n/a.org#12", u"/n/a.org#0"}), &entries[0]);
    EXPECT_EQ(BoardRows::first(entries, {u"/n/x.org#0"}), nullptr);
    EXPECT_EQ(BoardRows::first(entries, {}), nullptr);

    // Unknown ids, an entry already in the column and a repeat are skipped;
    // CR LF separated ids read like LF ones.
    const std::vector<const BoardEntry*> moved = BoardRows::dropped(
        entries, u"/n/a.org#12\r\n/n/x.org#5\n/n/a.org#0\n\n/n/a.org#1#0\n/n/a.org#12", u"TODO");
    EXPECT_EQ(moved, (std::vector<const BoardEntry*>{&entries[1]}));
    EXPECT_EQ(BoardRows::dropped(entries, u"/n/a.org#1#0", u"DONE"),
              (std::vector<const BoardEntry*>{&entries[2]}));
    EXPECT_TRUE(BoardRows::dropped(entries, u"", u"DONE").empty());
}

} // namespace
} // namespace quivane
