#include <gtest/gtest.h>

#include <limits>

#include "OrgCore/Commands/Editing/ContextAction.h"
#include "OrgCore/Commands/Lists/ListCommands.h"
#include "OrgCore/Commands/Outline/HeadingCommands.h"
#include "OrgCore/Commands/Outline/TagCommands.h"
#include "OrgCore/Commands/Outline/SectionWindow.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "OrgCore/Syntax/LineEnds.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using namespace quivane::testing;

// Entries whose TODO changes read their parents, siblings, children,
// checkboxes, cookies, repeaters and logbooks, under a first top-level
// section of two stars, ending without a line feed.
const std::u16string_view entries =
    u"#+TITLE: t\n"
    u"intro\n"
    u"** Early [0/1]\n"
    u"*** TODO under early\n"
    u"* TODO A [1/2]\n"
    u":PROPERTIES:\n"
    u":ORDERED: t\n"
    u":COOKIE_DATA: todo recursive\n"
    u":END:\n"
    u"** DONE A1\n"
    u"** TODO A2 [50%]   :work:\n"
    u"SCHEDULED: <2027-01-05 Tue +1w>\n"
    u"- [ ] box\n"
    u"- [X] done box\n"
    u"*** NEXT A2a\n"
    u"*** TODO A2b\n"
    u"* B :tag:\n"
    u"body\n"
    u":LOGBOOK:\n"
    u"- State \"DONE\"       from \"TODO\"       [2026-12-01 Tue 09:00]\n"
    u":END:\n"
    u"** TODO B1\n"
    u":PROPERTIES:\n"
    u":LOGGING: logdone\n"
    u":END:\n"
    u"* DONE C\n"
    u"CLOSED: [2027-01-01 Fri 10:00]\n"
    u"* TODO D\n"
    u"DEADLINE: <2027-01-09 Sat .+2d>\n"
    u"last line";

std::u16string withCRLF(std::u16string_view text) {
    std::u16string out;
    for (const char16_t c : text) {
        if (c == u'\n') out += u'\r';
        out += c;
    }
    return out;
}

// Each fixture as it is and after a long first paragraph, which lets a
// window of a few sections be less than half of a short text, with LF and
// CR LF line ends.
std::vector<std::u16string> textsOf(const std::vector<std::u16string_view>& fixtures, std::size_t preamble) {
    std::vector<std::u16string> texts;
    for (const std::u16string_view fixture : fixtures)
        for (const std::u16string& lf :
             {std::u16string(fixture), std::u16string(preamble, u'p') + u"\n" + std::u16string(fixture)}) {
            texts.push_back(lf);
            texts.push_back(withCRLF(lf));
        }
    return texts;
}

EditingOptions logging() {
    EditingOptions o = EditingOptions::org();
    o.logDone = LogHow::time;
    o.logRepeat = true;
    o.logIntoDrawer = u"LOGBOOK";
    o.enforceTodoDependencies = true;
    o.enforceTodoCheckboxDependencies = true;
    return o;
}

// The caret at the start and end of every line and at the end of the text.
std::vector<std::int64_t> lineEnds(const std::u16string& text) {
    std::vector<std::int64_t> carets{static_cast<std::int64_t>(text.size())};
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (at == 0 || text[at - 1] == u'\n') carets.push_back(static_cast<std::int64_t>(at));
        if (text[at] == u'\r' || (text[at] == u'\n' && (at == 0 || text[at - 1] != u'\r')))
            carets.push_back(static_cast<std::int64_t>(at));
    }
    return carets;
}

// The TODO commands run on the caret's top-level section give what they
// give on the whole text, at the start and end of every line, LF and CR LF,
// with and without logging and dependencies, cycled afresh and repeated.
TEST(SectionWindow, TodoCommandsGiveWhatTheWholeTextGives) {
    const TodoCycle cycle;
    const TodoShift right(true), left(false);
    const SetTodo done(u"DONE"), none(std::nullopt);
    const std::vector<const OrgCommand*> commands{&cycle, &right, &left, &done, &none};
    for (const std::u16string& text : {std::u16string(entries), withCRLF(entries)}) {
        const auto shared = std::make_shared<const std::u16string>(text);
        const OrgTree tree = parseDocument(text);
        const std::vector<std::int64_t> carets = lineEnds(text);
        int windowed = 0;
        for (const EditingOptions& options : {EditingOptions::org(), logging()})
            for (const std::optional<std::u16string>& last : {std::optional<std::u16string>(),
                                                               std::optional<std::u16string>(u"org.todo.cycle")})
                for (const std::int64_t caret : carets) {
                    const EditContext context(1, shared, tree, {TextRange{caret, caret}}, fixedNow(),
                                              CalendarContext::utc(), {}, {}, options, {}, last);
                    for (const OrgCommand* command : commands) {
                        const auto step = runInTopSection(
                            context, [&](const EditContext& c) { return command->run(c); }, 0);
                        if (!step) continue;
                        ++windowed;
                        EXPECT_EQ(*step, command->run(context))
                            << utf8(command->id()) << " at " << caret << (usesCRLF(text) ? " CR LF" : " LF");
                    }
                }
        // Only the lines before the first heading and the refused changes
        // run on the whole text.
        EXPECT_GT(windowed, static_cast<int>(carets.size()) * 10);
    }
}

// Subtree moves run on the caret's top-level section and the one before
// (after) it give what they give on the whole text, LF and CR LF: past
// top-level siblings, among subheadings, at the ends of the text, and where
// the sections before or after have more or fewer stars.
TEST(SectionWindow, SubtreeMovesGiveWhatTheWholeTextGives) {
    const MoveSubtreeUp up;
    const MoveSubtreeDown down;
    const std::vector<std::u16string_view> fixtures{
        entries,
        u"* A :x:\nbody a\n\n** A1\n* B\n** B1\n** B2\n*** B2a\n\n* C\n",
        u"intro\n** x\n* y\nbody\n* z",
        u"** x\n* y\n* z\n",
        u"* a\n*** deep\n** b\n* c\n\n\n"};
    int windowed = 0;
    for (const std::u16string& text : textsOf(fixtures, 200)) {
        const auto shared = std::make_shared<const std::u16string>(text);
        const OrgTree tree = parseDocument(text);
        for (const std::int64_t caret : lineEnds(text)) {
            const EditContext context(1, shared, tree, {TextRange{caret, caret}}, fixedNow(),
                                      CalendarContext::utc(), {}, {}, EditingOptions::org());
            for (const OutlineCommand* command :
                 {static_cast<const OutlineCommand*>(&up), static_cast<const OutlineCommand*>(&down)}) {
                const bool isUp = command == &up;
                const auto step = runInTopSections(
                    context, [&](const EditContext& c) { return command->run(c); }, isUp ? 1 : 0,
                    isUp ? 0 : 1, 0);
                if (!step) continue;
                ++windowed;
                EXPECT_EQ(*step, command->run(context))
                    << utf8(command->id()) << " at " << caret << " in " << utf8(text);
            }
        }
    }
    EXPECT_GT(windowed, 100);
}

// The folds an editor makes of a text: the body of every other heading
// (from the next line to its section's end), and every drawer from its
// second line on.
std::vector<TextRange> foldsOf(const std::u16string& text) {
    std::vector<TextRange> folds;
    std::vector<std::int64_t> headings;
    for (std::size_t at = 0; at < text.size(); at = text.find(u'\n', at) + 1) {
        if (text.compare(at, 2, u"* ") == 0 || text.compare(at, 3, u"** ") == 0)
            headings.push_back(static_cast<std::int64_t>(at));
        if (text.compare(at, 12, u":PROPERTIES:") == 0 || text.compare(at, 9, u":LOGBOOK:") == 0) {
            const std::size_t second = text.find(u'\n', at) + 1;
            folds.push_back(
                {static_cast<std::int64_t>(second), static_cast<std::int64_t>(text.find(u":END:", at) + 5)});
        }
        if (text.find(u'\n', at) == std::u16string::npos) break;
    }
    for (std::size_t i = 0; i < headings.size(); i += 2) {
        const std::size_t lineEnd = text.find(u'\n', static_cast<std::size_t>(headings[i]));
        if (lineEnd == std::u16string::npos) continue;
        const auto end = i + 1 < headings.size() ? headings[i + 1] : static_cast<std::int64_t>(text.size());
        if (static_cast<std::int64_t>(lineEnd) + 1 < end)
            folds.push_back({static_cast<std::int64_t>(lineEnd) + 1, end});
    }
    return folds;
}

// New headings put in on the caret's top-level section and the lines around
// it give what they give on the whole text, LF and CR LF: at the start, in
// the middle and at the end of every line, with blank lines (of spaces too)
// before and after sections, none at the end of the text, folds, the
// heading after the subtree, and a title split or kept.
TEST(SectionWindow, HeadingInsertsGiveWhatTheWholeTextGives) {
    const InsertHeading insert;
    const InsertHeadingAfterSubtree after;
    const std::vector<std::u16string_view> fixtures{
        entries,
        u"* A :x:\nbody a\n\n** A1 title\n\n* B\n** B1\n  \n \n* C\n\n\n",
        u"intro\n\n* one\n* two :t:\n:PROPERTIES:\n:ID: 2\n:END:\n* three\nlast",
        u"** deep\n* top\n\n\n** under\n*** more\n* end"};
    EditingOptions split = EditingOptions::org(), keep = EditingOptions::org(),
                   content = EditingOptions::org();
    keep.metaReturnMaySplitLine = false;
    content.insertHeadingRespectContent = true;
    int windowed = 0;
    for (const std::u16string& text : textsOf(fixtures, 300)) {
        const auto shared = std::make_shared<const std::u16string>(text);
        const OrgTree tree = parseDocument(text);
        std::vector<std::int64_t> carets = lineEnds(text);
        for (std::size_t at = 0; at < text.size(); at = text.find(u'\n', at) + 1) {
            if (text.size() > at + 4) carets.push_back(static_cast<std::int64_t>(at) + 4);
            if (text.find(u'\n', at) == std::u16string::npos) break;
        }
        for (const std::vector<TextRange>& hidden : {std::vector<TextRange>{}, foldsOf(text)})
            for (const EditingOptions& options : {split, keep, content})
                for (const std::int64_t caret : carets) {
                    const EditContext context(1, shared, tree, {TextRange{caret, caret}}, fixedNow(),
                                              CalendarContext::utc(), {}, hidden, options);
                    for (const OrgCommand* command :
                         {static_cast<const OrgCommand*>(&insert), static_cast<const OrgCommand*>(&after)}) {
                        const auto step = runAroundTopSection(
                            context, [&](const EditContext& c) { return command->run(c); }, 0);
                        if (!step) continue;
                        ++windowed;
                        EXPECT_EQ(*step, command->run(context))
                            << utf8(command->id()) << " at " << caret << " in " << utf8(text);
                    }
                }
    }
    EXPECT_GT(windowed, 1000);
}

// Lists whose boxes and moves read their parents, siblings, the entry's
// cookies (counted recursively or not), a radio list, a drawer around them,
// a footnote and a timestamp in an item, under headings of one and two
// stars and before the first one.
const std::u16string_view lists =
    u"- [ ] before the first heading\n"
    u"* Top [1/3]\n"
    u"- [ ] one\n"
    u"  - [X] one.a [fn:1]\n"
    u"  - [ ] one.b <2027-01-05 Tue>\n"
    u"- [X] two [1/2]\n"
    u"  1. [ ] two.1\n"
    u"  2. [X] two.2\n"
    u"\n"
    u"** Sub [50%]\n"
    u":PROPERTIES:\n"
    u":COOKIE_DATA: recursive\n"
    u":END:\n"
    u"+ [ ] plus\n"
    u"  + [X] under plus\n"
    u"+ term :: [ ] not a box\n"
    u"* Radio :x:y:\n"
    u"#+attr_org: :radio t\n"
    u"- [ ] red\n"
    u"- [X] green\n"
    u"* Drawer\n"
    u":NOTES:\n"
    u"- [ ] in a drawer\n"
    u"- [X] also\n"
    u":END:\n"
    u"* Footnotes\n"
    u"[fn:1] the note\n"
    u"- [ ] last";

// The checkbox, item and tag commands run on the caret's top-level section
// give what they give on the whole text, at the start and end of every line,
// LF and CR LF; C-c C-c among them (its other actions run on the whole text).
TEST(SectionWindow, ItemAndTagCommandsGiveWhatTheWholeTextGives) {
    const ToggleCheckbox toggle;
    const ToggleTag tag(u"x", true), untag(u"x", false);
    const IndentItem indent;
    const OutdentItemTree outdent;
    const MoveItemUp up;
    const MoveItemDown down;
    const std::vector<const OrgCommand*> commands{&toggle, &indent, &outdent, &up, &down, &tag, &untag};
    const CtrlCCtrlC windowed(0), whole(std::numeric_limits<std::int64_t>::max());
    for (const std::u16string& text : {std::u16string(lists), withCRLF(lists)}) {
        const auto shared = std::make_shared<const std::u16string>(text);
        const OrgTree tree = parseDocument(text);
        int inWindow = 0;
        for (const std::int64_t caret : lineEnds(text)) {
            const EditContext context(1, shared, tree, {TextRange{caret, caret}}, fixedNow(), CalendarContext::utc(),
                                      {}, {}, EditingOptions::org());
            const std::string where = " at " + std::to_string(caret) + (usesCRLF(text) ? " CR LF" : " LF");
            for (const OrgCommand* command : commands) {
                const auto step =
                    runInTopSection(context, [&](const EditContext& c) { return command->run(c); }, 0);
                if (!step) continue;
                ++inWindow;
                EXPECT_EQ(*step, command->run(context)) << utf8(command->id()) << where;
            }
            EXPECT_EQ(windowed.run(context), whole.run(context)) << "C-c C-c" << where;
        }
        EXPECT_GT(inWindow, 15);
    }
}

// Where the window could not give the same outcome, the whole text runs.
TEST(SectionWindow, RunsOnTheWholeTextWhereTheWindowCouldDiffer) {
    const TodoCycle cycle;
    // Written as it is run, in both runs: "|" marks the selection's ends.
    const auto on = [&](std::u16string_view fixture, std::int64_t fromLength = 0) {
        std::u16string text;
        std::vector<std::int64_t> bars;
        for (const char16_t c : fixture) {
            if (c == u'|') bars.push_back(static_cast<std::int64_t>(text.size()));
            else text.push_back(c);
        }
        const EditContext context(1, std::make_shared<const std::u16string>(text), parseDocument(text),
                                  {TextRange{bars.front(), bars.back()}}, fixedNow(), CalendarContext::utc(), {}, {},
                                  EditingOptions::org());
        return runInTopSection(context, [&](const EditContext& c) { return cycle.run(c); }, fromLength).has_value();
    };
    EXPECT_TRUE(on(u"x\n* A\n* B|\n* C\n"));
    EXPECT_FALSE(on(u"x\n* A\n* B|\n* C\n", 1000)); // a short text
    EXPECT_FALSE(on(u"x|\n* A\n* B\n"));            // before the first heading
    EXPECT_FALSE(on(u"x\n* A|\nlong body text\n")); // the section is most of the text
    EXPECT_FALSE(on(u"x\n* A\n* |B\n* C|\n"));      // a selection past the section
    EXPECT_FALSE(on(u"x\n* A\n* B|\r\n* C\r\n"));   // the first line ends otherwise
}

} // namespace
} // namespace quivane
