/*
 * Checks which context names KeyContext reports for a caret or selection, since those names decide
 * whether a key binding's when condition is met. Most tests parse a text, wrap it in an
 * EditContext with a fixed time and a UTC calendar, and ask KeyContext::holds about one name. The
 * first test instead collects every name that holds at a caret in one shared document, so a name
 * that should not hold fails too. The last test passes a context through EditContextKeyGate, where
 * the when condition meets a check on the command.
 */
#include "OrgCore/Keymap/WhenContext.h"

#include <set>

#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using namespace quivane::testing;

// Carets are found in this text by searching for a needle, so a change here can move a test to
// another place. The two source blocks differ in their bodies, and the second lies inside a quote
// block.
const std::u16string document =
    u"#+BEGIN: clocktable :scope file\n"
    u"#+END:\n"
    u"* Heading one\n"
    u":PROPERTIES:\n"
    u":ID:       x\n"
    u":END:\n"
    u"- item <2024-01-15 Mon>\n"
    u"  - nested\n"
    u"\n"
    u"| a | b |\n"
    u"| 1 | 2 |\n"
    u"#+TBLFM: $2=$1\n"
    u"\n"
    u"+---+\n"
    u"| x |\n"
    u"+---+\n"
    u"\n"
    u"#+begin_src c\n"
    u"int x;\n"
    u"#+end_src\n"
    u"#+begin_quote\n"
    u"#+begin_src c\n"
    u"int y;\n"
    u"#+end_src\n"
    u"#+end_quote\n"
    u"*bold* text\n"
    u"** Title\n";

// Takes the first occurrence, so a needle must be long enough to tell its place from earlier ones.
// delta counts UTF-16 units from the needle's start. A missing needle is reported but does not
// stop the test.
std::int64_t at(std::u16string_view needle, std::int64_t delta = 0) {
    const auto found = document.find(needle);
    EXPECT_NE(found, std::u16string::npos) << utf8(needle);
    return static_cast<std::int64_t>(found) + delta;
}

EditContext contextAt(std::vector<TextRange> selection, bool speed = true) {
    EditingOptions options = EditingOptions::org();
    options.useSpeedCommands = speed;
    return EditContext(1, std::make_shared<const std::u16string>(document), parseDocument(document),
                       std::move(selection), fixedNow(), CalendarContext::utc(), {}, {}, options);
}

// Asks about the complete list from KeyContext::names(), so a newly added name is tested at each
// caret of the table without a change here.
std::set<std::u16string> holding(const EditContext& context) {
    std::set<std::u16string> out;
    for (const auto& name : KeyContext::names())
        if (KeyContext::holds(name, context)) out.insert(name);
    return out;
}

// Joins the names into UTF-8 text so that a failure can be read. The set is sorted, so equal sets
// always give equal strings.
std::string names(const std::set<std::u16string>& set) {
    std::string out;
    for (const auto& n : set) out += utf8(n) + " ";
    return out;
}

TEST(WhenContext, EveryNameOnATableOfCarets) {
    struct Case {
        std::int64_t caret;
        std::set<std::u16string> expected;
    };
    // Several rows mark borders. speed holds on a heading's first star and is gone one unit later,
    // while heading holds up to the line's end. A dynamic block's #+END: line is a fold-line but
    // no longer dblock. The source block inside the quote gives no src, and "*bold*" is no heading
    // because no blank follows the star.
    const Case cases[] = {
        {at(u"#+BEGIN: clock"), {u"dblock", u"fold-line"}},
        {at(u"#+END:\n*"), {u"fold-line"}},
        {at(u"* Heading"), {u"heading", u"speed"}},
        {at(u"* Heading", 1), {u"heading"}},
        {at(u"\n:PROPERTIES:"), {u"heading"}},
        {at(u":PROPERTIES:"), {u"fold-line"}},
        {at(u":ID:", 2), {u"property"}},
        {at(u"- item", 3), {u"item"}},
        {at(u"<2024-01-15", 3), {u"item", u"timestamp"}},
        {at(u"- nested", 3), {u"item"}},
        {at(u"| a |", 2), {u"table"}},
        {at(u"#+TBLFM:", 3), {u"table", u"tblfm"}},
        {at(u"\n\n+---+", 1), {}},
        {at(u"| x |", 1), {u"table-el"}},
        {at(u"int x;"), {u"src"}},
        {at(u"#+begin_src c\nint x"), {u"src", u"fold-line"}},
        {at(u"int y;"), {}},
        {at(u"*bold*"), {}},
        {at(u"** Title"), {u"heading", u"speed"}},
        {at(u"** Title", 1), {u"heading"}},
        {at(u"** Title", 8), {u"heading"}},
        {0, {u"dblock", u"fold-line"}},
    };
    for (const auto& c : cases) {
        const auto context = contextAt({{c.caret, c.caret}});
        EXPECT_EQ(names(holding(context)), names(c.expected)) << "caret " << c.caret << ": "
                                                              << utf8(document.substr(static_cast<size_t>(c.caret), 12));
        // The same on a text made only when read whole, as a document held
        // in chunks gives it: the names are asked at every prefix key, and
        // only a line that reads as a property's looks at its drawer.
        int made = 0;
        EXPECT_EQ(names(holding(madeOnRead(context, made))), names(c.expected)) << "caret " << c.caret;
        // Looks for the break before the caret, starting one unit back, so a caret on a line break
        // belongs to the line it ends. The row at "\n:PROPERTIES:" therefore counts as the
        // heading's line and not the drawer's, and expects no whole read.
        const std::size_t lineStart = document.rfind(u'\n', c.caret == 0 ? 0 : static_cast<size_t>(c.caret - 1));
        const bool drawerLine = c.caret > 0 && lineStart != std::u16string::npos && document[lineStart + 1] == u':';
        // holding asks about every name, yet the text may be made just once, so the count also
        // shows that the whole text is reused between names.
        EXPECT_EQ(made, drawerLine ? 1 : 0) << "caret " << c.caret;
    }
}

// A formula line counts by its own text: without a table above it, in any
// letter case, and at the very end of the text.
TEST(WhenContext, FormulaLinesWithOrWithoutATable) {
    // "^" marks the caret: table rows hold bars of their own.
    auto holdsAt = [](std::u16string_view fixture) {
        // Each fixture must contain the "^": without it, the erase below would get a position past
        // the end and throw.
        const auto caret = static_cast<std::int64_t>(fixture.find(u'^'));
        std::u16string text(fixture);
        text.erase(static_cast<size_t>(caret), 1);
        return KeyContext::holds(u"tblfm", EditContext(1, std::make_shared<const std::u16string>(text),
                                                       parseDocument(text), {{caret, caret}}, fixedNow(),
                                                       CalendarContext::utc(), {}, {}, EditingOptions::org()));
    };
    EXPECT_TRUE(holdsAt(u"Text\n#+TBLFM: $2=$1^\n"));
    EXPECT_TRUE(holdsAt(u"#+tblfm: $2=$1^"));
    EXPECT_TRUE(holdsAt(u"| a |\n  #+TBLFM:^"));
    // The whole line counts, from its first unit on. The caret after the line break in the next
    // check is already on another line.
    EXPECT_TRUE(holdsAt(u"| a |\n^#+TBLFM: x"));
    EXPECT_FALSE(holdsAt(u"#+TBLFM: x\n^"));
    // The keyword must be followed directly by its colon, so a longer word that begins the same
    // way does not count.
    EXPECT_FALSE(holdsAt(u"| a |\n#+TBLFMX: x^"));
    EXPECT_FALSE(holdsAt(u"| a^ |\n#+TBLFM: x"));
}

// The element on the text's last line holds the caret at the text's end
// when no line break follows it, and not once one does; an inline object
// ends before the caret there as it does anywhere.
TEST(WhenContext, TheElementThatEndsTheText) {
    struct Case {
        const char16_t* text; // "|" marks the caret
        const char16_t* name;
        bool holds;
    };
    const Case cases[] = {
        {u"|Item|Cost||", u"table", true},
        {u"* Shed\n| a | b ||", u"table", true},
        {u"| a | b |\n|", u"table", false},
        {u"| a | b |\r\n|", u"table", false},
        {u"- [ ] buy string|", u"item", true},
        {u"- one\n  - two|", u"item", true},
        {u"- [ ] buy string\n|", u"item", false},
        {u"+---+\n| x |\n+---+|", u"table-el", true},
        {u"#+begin_src c\nint x;\n#+end_src|", u"src", true},
        {u"See [[file:x.org]]|", u"item", false},
        {u"|", u"table", false},
    };
    for (const auto& c : cases) {
        std::u16string text(c.text);
        // Takes the last bar, because the earlier ones are table cells. In "|Item|Cost||" the
        // final bar is removed and the caret is 11, the length of the text that remains.
        const auto caret = static_cast<std::int64_t>(text.rfind(u'|'));
        text.erase(static_cast<size_t>(caret), 1);
        const EditContext context(1, std::make_shared<const std::u16string>(text), parseDocument(text),
                                  {{caret, caret}}, fixedNow(), CalendarContext::utc(), {}, {},
                                  EditingOptions::org());
        EXPECT_EQ(KeyContext::holds(c.name, context), c.holds) << utf8(c.text) << " " << utf8(c.name);
    }
    const std::u16string link = u"See [[file:x.org]]";
    const auto end = static_cast<std::int64_t>(link.size());
    // The link covers offsets 4 to 17 and the caret is at 18, so the link has already ended even
    // though the text ends there too.
    EXPECT_FALSE(KeyContext::enclosing(EditContext(1, std::make_shared<const std::u16string>(link),
                                                   parseDocument(link), {{end, end}}, fixedNow(),
                                                   CalendarContext::utc(), {}, {}, EditingOptions::org()),
                                       SyntaxKind::link));
}

// A line of tens of thousands of units is read only around the caret and
// from its start: a timestamp far into it, a formula line's caret far from
// its start, and a formula's name in the middle of prose still tell.
TEST(WhenContext, FarIntoALongLine) {
    // Placed on both sides of the caret in several fixtures, so that neither end of the line is
    // near it.
    const std::u16string filler(20000, u'w');
    auto holdsAt = [](const std::u16string& name, std::u16string text) {
        const auto caret = static_cast<std::int64_t>(text.find(u'^'));
        text.erase(static_cast<size_t>(caret), 1);
        return KeyContext::holds(name, EditContext(1, std::make_shared<const std::u16string>(text),
                                                   parseDocument(text), {{caret, caret}}, fixedNow(),
                                                   CalendarContext::utc(), {}, {}, EditingOptions::org()));
    };
    // The timestamp opens at 20006: five units of "Text ", the filler and a blank. In the next
    // check the caret is past the closing bracket and the blank after it, so a timestamp merely
    // nearby must not count.
    EXPECT_TRUE(holdsAt(u"timestamp", u"Text " + filler + u" <2024-01-^15 Mon> " + filler + u"\n"));
    EXPECT_FALSE(holdsAt(u"timestamp", u"Text " + filler + u" <2024-01-15 Mon> ^" + filler + u"\n"));
    EXPECT_TRUE(holdsAt(u"tblfm", u"| a |\n#+TBLFM: $2=" + filler + u"^" + filler + u"\n"));
    // The keyword stands right before the caret but not at the line's start, so closeness alone
    // must not make this a formula line.
    EXPECT_FALSE(holdsAt(u"tblfm", u"Text " + filler + u" #+TBLFM: ^$2=$1\n"));
    EXPECT_TRUE(holdsAt(u"dblock", u"#+BEGIN: clocktable " + filler + u"^\n#+END:\n"));
}

TEST(WhenContext, SelectionsAndSettings) {
    const std::int64_t heading = at(u"* Heading");
    EXPECT_TRUE(KeyContext::holds(u"region", contextAt({{heading, heading + 3}})));
    // Any selection that is not empty makes region hold, even when the first is a plain caret.
    EXPECT_TRUE(KeyContext::holds(u"region", contextAt({{0, 0}, {heading, heading + 3}})));
    EXPECT_FALSE(KeyContext::holds(u"speed", contextAt({{0, 0}, {heading, heading + 3}})));
    EXPECT_FALSE(KeyContext::holds(u"region", contextAt({{heading, heading}})));
    EXPECT_FALSE(KeyContext::holds(u"speed", contextAt({{heading, heading}}, false)));
    // Without a selection the caret is 0.
    EXPECT_TRUE(KeyContext::holds(u"dblock", contextAt({})));
    // Names must match in full: heading holds at this caret, but a longer name that starts with it
    // does not.
    EXPECT_FALSE(KeyContext::holds(u"heading-line", contextAt({{heading, heading}})));
    EXPECT_FALSE(KeyContext::holds(u"", contextAt({{heading, heading}})));

    auto headingFirst = [](std::u16string_view fixture) {
        auto m = unmark(fixture);
        return EditContext(1, std::make_shared<const std::u16string>(m.text), parseDocument(m.text), m.selection,
                           fixedNow(), CalendarContext::utc(), {}, {}, EditingOptions::org());
    };
    EXPECT_TRUE(KeyContext::holds(u"heading", headingFirst(u"* A\nbody")));
    EXPECT_FALSE(KeyContext::holds(u"heading", headingFirst(u"* A\n|body")));
    EXPECT_FALSE(KeyContext::holds(u"heading", headingFirst(u"te|xt\n* A")));
    // An indented, all-lower-case opening line counts even without an end line, but the mixed-case
    // "#+Begin:" does not.
    EXPECT_TRUE(KeyContext::holds(u"dblock", headingFirst(u"  #+begin: columnview|")));
    EXPECT_FALSE(KeyContext::holds(u"dblock", headingFirst(u"#+Begin: x|")));
}

TEST(WhenContext, GateFeedsTheDispatcher) {
    const auto context = contextAt({{at(u"| a |", 2), at(u"| a |", 2)}});
    // Accepts every command but one, so a refusal of any other command has to come from its when
    // condition.
    const EditContextKeyGate gate(context, [](const std::u16string& command, const EditContext&) {
        return command != u"org.never";
    });
    KeyBinding inTable;
    inTable.command = u"org.table.next";
    inTable.when = u"table";
    KeyBinding onHeading;
    onHeading.command = u"org.heading.next";
    onHeading.when = u"heading";
    // Both commands pass the check above; the caret inside the table row is what lets the first
    // run and stops the second.
    EXPECT_TRUE(gate.runs(inTable));
    EXPECT_FALSE(gate.runs(onHeading));
    // No when is set, so this refusal comes from the command check alone.
    KeyBinding never;
    never.command = u"org.never";
    EXPECT_FALSE(gate.runs(never));
}

} // namespace
} // namespace quivane
