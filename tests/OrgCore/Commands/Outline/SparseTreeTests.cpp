/*
 * Checks the searches behind sparse trees, then the command that offers them. The searches take a
 * text and return points and highlight ranges, both as offsets into that text; SparseTree::hidden
 * takes such points with a parsed document and returns the ranges to fold away. The command tests
 * answer a menu letter and the further prompts it leads to, then read the outcome from the step's
 * effects: a count message and the points to show. Deadlines and relative dates are measured from
 * the fixed test time, so results don't depend on the day of the run.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Outline/SparseTree.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using testing::ContextOptions;
using testing::makeContext;
using Points = std::vector<std::int64_t>;

// The matched texts of a search, for readable expectations.
std::vector<std::u16string> texts(const SparseTree::Matches& m, std::u16string_view text) {
    std::vector<std::u16string> out;
    // Highlights are half-open, so end minus start is the length. The offsets fit only the text
    // that was searched, which is why the caller passes it again.
    for (const auto& r : m.highlights) out.emplace_back(text.substr(static_cast<size_t>(r.start), static_cast<size_t>(r.end - r.start)));
    return out;
}

using Texts = std::vector<std::u16string>;

TEST(SparseTreeTest, RegexpSearch) {
    const std::u16string doc = u"* TODO a\nSome todo text\n";
    // A lower-case pattern finds both spellings, so the search ignores case.
    EXPECT_EQ(texts(SparseTree::occur(u"todo", doc), doc), (Texts{u"TODO", u"todo"}));
    // The pattern matches the empty string at each position. The search must step forward by
    // itself after an empty match, or it would stay at 0 for good; the end of the text, offset 2,
    // counts as well.
    const auto empty = SparseTree::occur(u"x*", u"ab");
    EXPECT_EQ(empty.points, (Points{0, 1, 2}));
}

TEST(SparseTreeTest, RegexpFailures) {
    // Returns the error's message, or a fixed text when nothing was thrown, so a pattern that is
    // wrongly accepted shows up as a plain mismatch.
    auto fails = [](std::u16string_view pattern) {
        try {
            SparseTree::occur(pattern, u"text");
        } catch (const EmacsBuffer::UserError& e) {
            return e.message();
        }
        return std::u16string(u"no failure");
    };
    EXPECT_EQ(fails(u""), u"Regexp cannot be empty");
    EXPECT_EQ(fails(u"[a"), u"Invalid regexp");
    // In Emacs syntax a group opens with a backslash and a parenthesis, so this pattern is an
    // unclosed group. A bare parenthesis would be an ordinary character.
    EXPECT_EQ(fails(u"\\(ab"), u"Invalid regexp");
}

TEST(SparseTreeTest, TodoSearch) {
    const std::u16string doc = u"* TODO a\n* WAIT b\n* DONE c\n* todo d\n* TODO";
    const auto settings = *OrgSettings::defaults().withTodoKeywords(u"TODO WAIT | DONE");
    EXPECT_EQ(texts(SparseTree::todo(std::nullopt, doc, settings), doc), (Texts{u"* TODO ", u"* WAIT "}));
    // With named keywords the end of the text is enough, so the last line matches too, and without
    // a trailing space.
    EXPECT_EQ(texts(SparseTree::todo(u"TODO|WAIT", doc, settings), doc), (Texts{u"* TODO ", u"* WAIT ", u"* TODO"}));
    // A bar alone names no keyword, so nothing matches, rather than everything.
    EXPECT_EQ(SparseTree::todo(u"|", doc, settings).points, Points{});
    EXPECT_EQ(SparseTree::todo(u"todo", doc, OrgSettings::defaults()).points, Points{34});
    // A keyword that ends its line: the match takes the line break.
    const std::u16string bare = u"* TODO\nx\n";
    // The keyword ends at 6 and the line break makes it 7, so the point already lies on the next
    // line.
    EXPECT_EQ(SparseTree::todo(std::nullopt, bare, OrgSettings::defaults()).points, Points{7});
    // With a named keyword the match stops before the line break.
    EXPECT_EQ(SparseTree::todo(u"TODO", bare, OrgSettings::defaults()).points, Points{6});
}

TEST(SparseTreeTest, MatchSearch) {
    const std::u16string doc = u"#+FILETAGS: :proj:\n* TODO Alpha :work:\n** Beta :home:\n:PROPERTIES:\n:my-prop: x\n:END:\n"
                               u"*** DONE Gamma\nDEADLINE: <2024-03-01 Fri>\n";
    const auto now = testing::fixedNow();
    const auto utc = CalendarContext::utc();
    auto titles = [&](std::u16string_view expression) {
        Texts out;
        for (auto p : SparseTree::match(expression, doc, now, utc).points) {
            // Every line of the document ends in a line break, so the find succeeds for each
            // heading and the length can't go wrong.
            auto end = doc.find(u'\n', static_cast<size_t>(p));
            out.emplace_back(doc.substr(static_cast<size_t>(p), end - static_cast<size_t>(p)));
        }
        return out;
    };
    // Tags are inherited: Beta and Gamma match through Alpha's tag.
    EXPECT_EQ(titles(u"work"), (Texts{u"* TODO Alpha :work:", u"** Beta :home:", u"*** DONE Gamma"}));
    // The file tag reaches all three headings. Excluding home removes Beta, and Gamma with it,
    // because Gamma inherits home.
    EXPECT_EQ(titles(u"proj-home"), (Texts{u"* TODO Alpha :work:"}));
    EXPECT_EQ(titles(u"+work/DONE"), (Texts{u"*** DONE Gamma"}));
    EXPECT_EQ(titles(u"LEVEL>1+home"), (Texts{u"** Beta :home:", u"*** DONE Gamma"}));
    // Today is 2024-03-05 in the test time, so the deadline of 2024-03-01 is earlier. Headings
    // without a deadline don't match.
    EXPECT_EQ(titles(u"DEADLINE<\"<today>\""), (Texts{u"*** DONE Gamma"}));
    // The hyphen is escaped because a bare one would start an excluded term, as in proj-home
    // above.
    EXPECT_EQ(titles(u"my\\-prop=\"x\""), (Texts{u"** Beta :home:"}));
    // An entry with no category compares equal to the empty string.
    EXPECT_EQ(titles(u"CATEGORY=\"\""), (Texts{u"* TODO Alpha :work:", u"** Beta :home:", u"*** DONE Gamma"}));
    const std::u16string withCategory = u"#+CATEGORY: inbox \n* A\n* B\n:PROPERTIES:\n:CATEGORY: own\n:END:\n";
    // The keyword line is 19 characters long with its trailing space and line break, so 19 is the
    // start of heading A. The space isn't part of the value, and B is left out because its own
    // property wins.
    EXPECT_EQ(SparseTree::match(u"CATEGORY=\"inbox\"", withCategory, now, utc).points, std::vector<std::int64_t>{19});
    // Without a keyword line, the setup files' CATEGORY comes before the file name.
    OrgSettings shared = OrgSettings::defaults();
    shared.setupKeywords = u"#+CATEGORY: shared\n";
    const std::u16string plain = u"* A\n";
    const DocumentModel model(OrgParser::parse(plain, shared));
    EXPECT_EQ(SparseTree::matchHeadings(model, plain).at(0).category, u"shared");
    const auto m = SparseTree::match(u"home", doc, now, utc);
    ASSERT_EQ(m.highlights.size(), 2u);
    // Two characters is the length of Beta's stars, so the highlight doesn't span the heading
    // line.
    EXPECT_EQ(m.highlights[0].end - m.highlights[0].start, 2);
}

TEST(SparseTreeTest, DeadlinesAndPlanning) {
    const std::u16string doc = u"DEADLINE: <2023-01-01>\n"
                               u"* A\nDEADLINE: <2024-03-19 Tue>\n"   // 14 days after 2024-03-05
                               u"* B\nDEADLINE: <2024-03-20 Wed>\n"   // 15 days after
                               u"* DONE C\nDEADLINE: <2024-03-01 Fri>\n"
                               u"* D\nSCHEDULED: <2024-04-30 Tue 23:00>\n"
                               u"* E\nSCHEDULED: <2024-05-01 Wed>\n"
                               u"* F\nText DEADLINE: <2024-03-10 Sun>\n";
    const auto utc = CalendarContext::utc();
    // The limit is inclusive: 2024-03-19 is exactly 14 days off and is found, 2024-03-20 is not.
    // The overdue date before the first heading counts, the one under DONE doesn't, and a DEADLINE
    // in the middle of a line is found too.
    EXPECT_EQ(texts(SparseTree::deadlines(14, doc, OrgSettings::defaults(), testing::fixedNow(), utc), doc),
              (Texts{u"DEADLINE: <2023-01-01>", u"DEADLINE: <2024-03-19 Tue>", u"DEADLINE: <2024-03-10 Sun>"}));
    auto planned = [&](std::optional<std::u16string> from, std::optional<std::u16string> to) {
        return texts(SparseTree::planning(from, to, doc, utc), doc);
    };
    // An end date means the start of that day, so 2024-04-30 23:00 is in and 2024-05-01 is out.
    // Unlike the deadline search, this one includes done entries and skips F, where other text
    // comes before DEADLINE.
    EXPECT_EQ(planned(std::nullopt, u"2024-05-01"),
              (Texts{u"DEADLINE: <2023-01-01>", u"DEADLINE: <2024-03-19 Tue>", u"DEADLINE: <2024-03-20 Wed>",
                     u"DEADLINE: <2024-03-01 Fri>",
                     u"SCHEDULED: <2024-04-30 Tue 23:00>"}));
    // The start date is inclusive: an entry planned for that very day is found.
    EXPECT_EQ(planned(u"2024-05-01", std::nullopt), (Texts{u"SCHEDULED: <2024-05-01 Wed>"}));
    EXPECT_EQ(planned(u"2024-04-30", u"2024-05-01"), (Texts{u"SCHEDULED: <2024-04-30 Tue 23:00>"}));
}

TEST(SparseTreeTest, HiddenRanges) {
    const std::u16string doc = u"Preamble\n"          // 0
                               u"* One\n"             // 9
                               u"body one\n"          // 15
                               u"** Two\n"            // 24
                               u"body two\n"          // 31
                               u"*** Three\n"         // 40
                               u"body three\n"        // 50
                               u"* Old :ARCHIVE:\n"   // 61
                               u"** Inside\n"         // 77
                               u"match here\n";       // 87
    const auto tree = OrgParser::parse(doc, OrgSettings::defaults());
    auto hiddenTexts = [&](Points points) {
        Texts out;
        for (const auto& r : SparseTree::hidden(points, doc, tree))
            out.emplace_back(doc.substr(static_cast<size_t>(r.start), static_cast<size_t>(r.end - r.start)));
        return out;
    };
    // With no points just the top-level headings stay visible. A range begins after its heading's
    // line, and everything below One is folded as a single range.
    EXPECT_EQ(hiddenTexts({}), (Texts{u"body one\n** Two\nbody two\n*** Three\nbody three\n",
                                      u"** Inside\nmatch here\n"}));
    // A point on a heading line: that line and its ancestors' lines.
    EXPECT_EQ(hiddenTexts({40}), (Texts{u"body one\n", u"body two\n", u"body three\n", u"** Inside\nmatch here\n"}));
    // A point in body text: the entry's own text shows too.
    EXPECT_EQ(hiddenTexts({35}), (Texts{u"body one\n", u"*** Three\nbody three\n", u"** Inside\nmatch here\n"}));
    // Inside an archived subtree nothing shows.
    EXPECT_EQ(hiddenTexts({90}).back(), u"** Inside\nmatch here\n");
    // A point past the end of the text, which is 98 characters long, must not fail; the archived
    // part stays folded.
    EXPECT_EQ(hiddenTexts({1000}).back(), u"** Inside\nmatch here\n");
    const auto plain = OrgParser::parse(u"no headings\n", OrgSettings::defaults());
    EXPECT_TRUE(SparseTree::hidden({3}, u"no headings\n", plain).empty());
    const auto empty = OrgParser::parse(u"", OrgSettings::defaults());
    // Empty text has no heading to fold under, so a point at 0 still gives no ranges.
    EXPECT_TRUE(SparseTree::hidden({0}, u"", empty).empty());
}

std::vector<std::u16string> messages(const CommandStep& step) {
    std::vector<std::u16string> out;
    // A step that fails or prompts has no edit result and gives an empty list, so comparing it
    // with an expected message fails without a null access.
    if (auto r = step.editResult())
        for (const auto& e : r->effects)
            if (auto m = e.as<Effect::Message>()) out.push_back(m->text);
    return out;
}

TEST(SparseTreeCommandTest, MenuPromptsAndCounts) {
    const std::u16string doc = u"* TODO a\n* b\n:PROPERTIES:\n:my-prop: x\n:END:\n* c\n:PROPERTIES:\n:my-prop: {^a}\n:END:\n";
    auto step = [&](std::map<std::u16string, std::u16string> answers) {
        ContextOptions o;
        o.answers = std::move(answers);
        return SparseTreeCommand().run(makeContext(doc, o));
    };
    const auto menu = step({});
    ASSERT_TRUE(menu.isPrompt());
    EXPECT_TRUE(menu.promptValue()->requireMatch);
    EXPECT_EQ(menu.promptValue()->fast, SparseTreeCommand::menu());
    // The step is run twice so that the message is read only when there is one; otherwise the
    // comparison sees an empty string.
    EXPECT_EQ(step({{u"sparse", u"x"}}).failureMessage() ? *step({{u"sparse", u"x"}}).failureMessage() : u"",
              u"No such sparse tree command \"x\"");
    // The slash leads to the same prompt as r and R.
    EXPECT_EQ(step({{u"sparse", u"/"}}).promptValue()->key, u"regexp");
    EXPECT_EQ(messages(step({{u"sparse", u"R"}, {u"regexp", u"todo"}})),
              Texts{u"1 match(es) for regexp todo"});
    EXPECT_EQ(*step({{u"sparse", u"r"}, {u"regexp", u"[z"}}).failureMessage(), u"Invalid regexp");
    EXPECT_EQ(messages(step({{u"sparse", u"t"}})), Texts{u"1 TODO entries found"});
    EXPECT_EQ(messages(step({{u"sparse", u"T"}, {u"keyword", u"|"}})), Texts{u"0 TODO entries found"});
    EXPECT_EQ(step({{u"sparse", u"T"}}).promptValue()->choices, (Texts{u"TODO", u"DONE"}));
    // Two entries carry the property, but its name is offered once.
    EXPECT_EQ(step({{u"sparse", u"P"}}).promptValue()->choices, Texts{u"my-prop"});
    EXPECT_EQ(step({{u"sparse", u"p"}, {u"property", u"my-prop"}}).promptValue()->choices, (Texts{u"x", u"{^a}"}));
    // The effect that opens the tree has to come first in the list, since the front is read
    // without looking further.
    auto shown = [&](std::map<std::u16string, std::u16string> answers) {
        const auto s = step(std::move(answers));
        return s.editResult()->effects.front().as<Effect::SparseTree>()->show;
    };
    EXPECT_EQ(shown({{u"sparse", u"p"}, {u"property", u"my-prop"}, {u"value", u"x"}}),
              Points{testing::crlfOffset(doc, 9)});
    // A braced value is a regular expression of the match syntax.
    EXPECT_EQ(shown({{u"sparse", u"p"}, {u"property", u"my-prop"}, {u"value", u"{^a}"}}), Points{});
    // The braces are syntax and not part of the value: x is found in b, while c, whose value is
    // literally {^a}, has no x in it.
    EXPECT_EQ(shown({{u"sparse", u"p"}, {u"property", u"my-prop"}, {u"value", u"{x}"}}),
              Points{testing::crlfOffset(doc, 9)});
    // A search that finds nothing still succeeds, and it leaves the text alone because a sparse
    // tree changes just the view.
    EXPECT_TRUE(step({{u"sparse", u"m"}, {u"match", u"+work"}}).editResult()->edits.empty());
    EXPECT_EQ(messages(step({{u"sparse", u"d"}})), Texts{u"0 deadlines past-due or due within 14 days"});
    const auto date = step({{u"sparse", u"b"}});
    ASSERT_TRUE(date.promptValue()->date);
    EXPECT_EQ(messages(step({{u"sparse", u"b"}, {u"date", u"2024-05-01"}})), Texts{u"0 entries before 2024-05-01"});
    // The date in the message is written in normal form, so 9:30 comes back as 09:30.
    EXPECT_EQ(messages(step({{u"sparse", u"a"}, {u"date", u"2024-05-01 9:30"}})),
              Texts{u"0 entries after 2024-05-01 09:30"});
    // A range is asked for in two steps: with the start answered, the command stops again for the
    // end.
    EXPECT_EQ(step({{u"sparse", u"D"}, {u"start", u"2024-05-01"}}).promptValue()->message, u"Range end:");
    EXPECT_EQ(messages(step({{u"sparse", u"D"}, {u"start", u"2024-05-01"}, {u"end", u"2024-05-03"}})),
              Texts{u"0 entries between 2024-05-01 and 2024-05-03"});
}

} // namespace
} // namespace quivane
