/*
 * Runs the agenda's text search over small parsed notes and compares the titles it lists, joined
 * in order, so that a missing, extra or misplaced hit fails the same check. The first test sends a
 * table of queries, then some option changes, through one shared set of notes. The second reads
 * query strings without searching. The last two build their own sources to check item fields,
 * several files and a skipped subtree.
 */
#include <gtest/gtest.h>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Support/Utf.h"
#include "tests/LineEndTesting.h"

namespace quivane {
namespace {

AgendaSource source(std::u16string text, std::u16string path = u"/n/notes.org") {
    return AgendaSource(std::move(path), testing::fixtureText(text), OrgSettings::defaults());
}

// The heading titles listed, in order.
std::u16string found(const std::vector<AgendaSource>& sources, std::u16string_view query, const AgendaOptions& o = {},
                     bool todoOnly = false) {
    // Each title ends in a bar, so an empty string means no hit at all.
    std::u16string out;
    for (const auto& i : Agenda::textSearch(sources, query, todoOnly, o)) out += i.title() + u"|";
    return out;
}

const std::vector<AgendaSource>& notes() {
    // Built once and shared, so an added entry can change the expected titles of many rows. The
    // intro has no heading to be listed under, and the archived entry, its child and the COMMENT
    // entry must stay out although they contain "meeting".
    static const std::vector<AgendaSource> s{source(
        u"Intro: a meeting before any heading.\n"
        u"* Team meeting notes\nDiscuss the project plan.\n"
        u"* TODO Budget review\nThe Meeting about money.\n"
        u"* DONE Old meeting\n"
        u"* Project\n  plan next steps\n"
        u"* Plan a project\n"
        u"* New York trip\nWe go to new  york soon.\n"
        u"* Archived meeting :ARCHIVE:\nmeeting in the archive\n** Child meeting\n"
        u"* COMMENT hidden meeting\n"
        u"* Alpha only\nalpha here\n"
        u"* Alpha and beta\nalpha beta\n")};
    return s;
}

// A query without a leading sign is one phrase: "project plan" finds the Project entry across its
// line break and indentation, but not "Plan a project". With signs, each word is looked for by
// itself, which brings that entry in.
TEST(AgendaTextSearch, QueriesWordsPhrasesAndRegexps) {
    struct Case {
        std::u16string query;
        std::u16string titles;
    } cases[] = {
        {u"", u"Team meeting notes|Budget review|Old meeting|Project|Plan a project|New York trip|Alpha only|Alpha and beta|"},
        {u"*meeting", u"Team meeting notes|Old meeting|"},
        {u"meeting", u"Team meeting notes|Budget review|Old meeting|"},
        {u"!meeting", u"Budget review|"},
        // Plain words in order with white space between; boolean words anywhere.
        {u"project plan", u"Team meeting notes|Project|"},
        {u"+project +plan", u"Team meeting notes|Project|Plan a project|"},
        {u"+alpha -beta", u"Alpha only|"},
        {u"+\"new york\"", u"New York trip|"},
        {u"\"new york\"", u""},
        {u"new\\ york", u"New York trip|"},
        {u"{^\\*+ TODO}", u"Budget review|"},
        {u"+budget {mon[e]y}", u"Budget review|"},
        {u"{ab\\(}", u""},
        {u"+meeting {ab\\(}", u""},
        // Full words only in boolean mode.
        {u":meet", u"Team meeting notes|Budget review|Old meeting|"},
        {u":+meet", u""},
        {u"-", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(found(notes(), c.query), c.titles) << utf16ToUtf8(c.query);

    AgendaOptions o;
    o.searchForceFullWords = true;
    EXPECT_EQ(found(notes(), u"+meet", o), u"");
    EXPECT_EQ(found(notes(), u"+meeting", o), u"Team meeting notes|Budget review|Old meeting|");
    o = AgendaOptions();
    // The unsigned query now gives what "+project +plan" gives in the table.
    o.searchAlwaysBoolean = true;
    EXPECT_EQ(found(notes(), u"project plan", o), u"Team meeting notes|Project|Plan a project|");
    o = AgendaOptions();
    // Budget review has "money" in its body, so the skip takes away the one hit that the same
    // query finds there.
    o.skip = std::get<AgendaSkip>(AgendaSkip::parse(u"regexp \"money\"", false));
    EXPECT_EQ(found(notes(), u"meeting", o), u"Team meeting notes|Old meeting|");
    EXPECT_EQ(found(notes(), u"meeting", {}, true), u"Budget review|");
}

TEST(AgendaTextSearch, QueryReading) {
    const Agenda::SearchQuery q(u"*!:+Big -\"small world\" +{a b} +x", false, AgendaOptions());
    EXPECT_TRUE(q.headlinesOnly);
    EXPECT_TRUE(q.todoOnly);
    EXPECT_TRUE(q.boolean);
    ASSERT_EQ(q.positive.size(), 3u);
    EXPECT_EQ(q.positive[0].emacs, u"\\<big\\>"); // longest first, lower-cased
    EXPECT_EQ(q.positive[1].emacs, u"\\<x\\>");
    EXPECT_EQ(q.positive[2].emacs, u"a b");
    ASSERT_EQ(q.negative.size(), 1u);
    EXPECT_EQ(q.negative[0].emacs, u"\\<small world\\>");
    EXPECT_EQ(Agenda::SearchQuery::quote(u"a[*.\\?+^$]b"), u"a\\[\\*\\.\\\\\\?\\+\\^\\$]b");
    // Without its closing brace the text is kept as a literal word, brace and trailing blank
    // included.
    const Agenda::SearchQuery open(u"{unclosed", false, AgendaOptions());
    ASSERT_EQ(open.positive.size(), 1u);
    EXPECT_EQ(open.positive[0].emacs, u"{unclosed ");
    // A pattern that does not compile stays in the query with no regex, and the search then finds
    // nothing, as the "ab\(" rows above expect.
    EXPECT_FALSE(Agenda::SearchQuery(u"+{ab\\(}", false, AgendaOptions()).positive[0].regex);
}

TEST(AgendaTextSearch, ItemFieldsAndSources) {
    const std::vector<AgendaSource> sources{
        source(u"* TODO [#A] Call at 10:00 :work:\n:PROPERTIES:\n:Effort: 0:30\n:END:\nabout money\n", u"/n/a.org"),
        source(u"#+TODO: | DONE\n* DONE money\n", u"/n/b.org"), source(u"no headings, money\n", u"/n/c.org")};
    const auto items = Agenda::textSearch(sources, u"money", false, AgendaOptions());
    ASSERT_EQ(items.size(), 2u);
    const auto& i = items[0];
    EXPECT_EQ(i.kind, AgendaItem::Kind::search);
    EXPECT_EQ(i.path, u"/n/a.org");
    EXPECT_EQ(i.markerOffset, 0);
    EXPECT_EQ(i.headingOffset, 0);
    EXPECT_EQ(i.priority, 1000);
    EXPECT_EQ(i.urgency, 1000);
    // The time comes from "10:00" in the heading, as hours times 100 plus minutes.
    EXPECT_EQ(i.timeOfDay, 1000);
    EXPECT_EQ(i.tsType, u"search");
    EXPECT_EQ(i.effort, u"0:30");
    // The text search passes the effort on as text and leaves the minutes unset.
    EXPECT_EQ(i.effortMinutes, std::nullopt);
    EXPECT_EQ(i.tags, std::vector<std::u16string>{u"work"});
    // A file without open keywords has nothing for a TODO-only search.
    EXPECT_EQ(Agenda::textSearch(sources, u"!money", false, AgendaOptions()).size(), 1u);
}

TEST(AgendaTextSearch, EndsWhereASkippedSubtreeEndsBeforeTheSearch) {
    // An empty-line pattern matches in the blank lines of an archived entry,
    // whose subtree end lies before the search position.
    const std::vector<AgendaSource> sources{
        source(u"* A\nx\n* S :ARCHIVE:\n\n\n* B\n* C\n\nz\n")};
    // A and B have no blank line of their own, and those under S belong to the skipped entry, so C
    // is the one hit.
    EXPECT_EQ(found(sources, u"{^$}"), u"C|");
}

} // namespace
} // namespace quivane
