#include "tests/OrgCore/Commands/CommandTesting.h"

#include <random>

#include "OrgCore/Commands/Lists/ListCommands.h"
#include "OrgCore/Commands/Lists/ToggleCommands.h"
#include "OrgCore/Commands/Editing/ContextAction.h"

using namespace quivane;
using namespace quivane::testing;

// Lists written by hand are often malformed: every list command, on any
// mixture of bullets, boxes, cookies, blocks, drawers and headings, ends with
// a commit or one of its own messages, never with an internal fault.
TEST(ListRobustness, CommandsOnRandomListLikeText) {
    std::mt19937 rng(20261217);
    const std::vector<std::u16string> pieces{
        u"- ", u"+ ", u" * ", u"1. ", u"2) ", u"a. ", u"[ ] ", u"[X] ", u"[-] ", u"[@3] ", u"x", u"term :: ",
        u"\n", u"\n", u"\n", u"  ", u"\t", u"* H ", u"** K ", u"[/]", u"[%]", u"#+begin_src\n", u"#+end_src\n",
        u":LOGBOOK:\n", u":END:\n", u"#+attr_org: :radio t\n", u"TODO ", u"#+begin_quote\n", u"#+end_quote\n",
        u"99999999999999999999. ", u"\u00e9", u"\U0001F600"};
    const InsertItem insert;
    const InsertCheckboxItem insertBox;
    const IndentItem indent;
    const OutdentItem outdent;
    const IndentItemTree indentTree;
    const OutdentItemTree outdentTree;
    const MoveItemUp up;
    const MoveItemDown down;
    const ToggleCheckbox box;
    const ToggleComment comment;
    const ToggleHeading heading;
    const ToggleItem item;
    const MarkSubtree markTree;
    const OrgCommand* commands[] = {&insert, &insertBox,  &indent, &outdent, &indentTree, &outdentTree, &up,
                                    &down,   &box,        &comment, &heading, &item,     &markTree};
    for (int round = 0; round < 300; ++round) {
        std::u16string text;
        const int n = 3 + static_cast<int>(rng() % 25);
        for (int p = 0; p < n; ++p) text += pieces[rng() % pieces.size()];
        auto inside = [&](std::int64_t x) {
            if (x > 0 && x < static_cast<std::int64_t>(text.size()) && (text[static_cast<size_t>(x)] & 0xFC00) == 0xDC00)
                --x;
            return x;
        };
        const std::int64_t a = inside(static_cast<std::int64_t>(rng() % (text.size() + 1)));
        const std::int64_t b = rng() % 3 == 0 ? inside(static_cast<std::int64_t>(rng() % (text.size() + 1))) : a;
        EditingOptions options = EditingOptions::org();
        options.listAllowAlphabetical = rng() % 2 == 0;
        const EditContext context(1, std::make_shared<const std::u16string>(text), parseDocument(text),
                                  {{std::min(a, b), std::max(a, b)}}, fixedNow(), CalendarContext::utc(), {}, {},
                                  options);
        for (const auto* command : commands) {
            const auto step = command->run(context);
            if (const auto message = step.failureMessage()) {
                const bool fault = message->find(u"Internal") != std::u16string::npos ||
                                   message->find(u"regular expression") != std::u16string::npos;
                EXPECT_FALSE(fault)
                    << utf8(command->id()) << " on \"" << utf8(text) << "\": " << utf8(*message);
            }
        }
    }
}

namespace {

// The words of three or more letters in a text, with their counts: bullets and
// counters may be renumbered, but no word may go.
std::map<std::u16string, int> words(std::u16string_view text) {
    std::map<std::u16string, int> out;
    std::u16string word;
    auto flush = [&] {
        if (word.size() >= 3) ++out[word];
        word.clear();
    };
    for (char16_t c : text) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            word.push_back(c);
        else
            flush();
    }
    flush();
    return out;
}

} // namespace

// Inserting an item only adds text: whatever the caret's place in odd
// indentation, continuation lines or trailing blank lines, every word stays.
TEST(ListRobustness, InsertingAnItemKeepsEveryWord) {
    const InsertItem insert;
    const InsertCheckboxItem insertBox;
    // The caret at the end of a continuation line of an item less indented
    // than the one above, and on an empty last line.
    for (const auto* command : {static_cast<const OrgCommand*>(&insert), static_cast<const OrgCommand*>(&insertBox)}) {
        for (std::u16string_view fixture : {u"  - a\n- b\n  cee|", u"  - a\n- b\n  cee\n|", u"- one\n  two|\n\n"}) {
            const auto context = makeContext(fixture);
            const auto step = command->run(context);
            if (const auto message = step.failureMessage()) {
                ADD_FAILURE() << utf8(command->id()) << " on \"" << utf8(fixture) << "\": " << utf8(*message);
                continue;
            }
            const auto after = applyStep(context, step);
            for (const auto& [word, count] : words(context.text()))
                EXPECT_GE(words(after)[word], count)
                    << utf8(command->id()) << " on \"" << utf8(fixture) << "\" lost \"" << utf8(word) << "\": \""
                    << utf8(after) << '"';
        }
    }

    std::mt19937 rng(20261218);
    const std::vector<std::u16string> pieces{u"- ",  u"+ ",  u" * ",   u"1. ",   u"2) ",  u"[ ] ", u"[X] ",
                                             u"\n",  u"\n",  u"\n",    u"  ",    u"    ", u"\t",   u"apple ",
                                             u"pear", u"term :: ", u"* H ", u":LOGBOOK:\n", u":END:\n",
                                             u"#+begin_quote\n", u"#+end_quote\n", u"\u00e9", u"plum\n"};
    for (int round = 0; round < 400; ++round) {
        std::u16string text;
        const int n = 3 + static_cast<int>(rng() % 25);
        for (int p = 0; p < n; ++p) text += pieces[rng() % pieces.size()];
        const auto caret = static_cast<std::int64_t>(rng() % (text.size() + 1));
        const EditContext context(1, std::make_shared<const std::u16string>(text), parseDocument(text),
                                  {{caret, caret}}, fixedNow(), CalendarContext::utc(), {}, {},
                                  EditingOptions::org());
        // The item may split the caret's line there, and with it a word.
        auto split = text;
        split.insert(static_cast<size_t>(caret), u" ");
        const auto whole = words(text);
        const auto pieces = words(split);
        auto keeps = [](const std::map<std::u16string, int>& before, std::map<std::u16string, int> after) {
            for (const auto& [word, count] : before)
                if (after[word] < count) return false;
            return true;
        };
        for (const auto* command :
             {static_cast<const OrgCommand*>(&insert), static_cast<const OrgCommand*>(&insertBox)}) {
            const auto step = command->run(context);
            if (const auto message = step.failureMessage()) {
                EXPECT_EQ(message->find(u"Internal"), std::u16string::npos)
                    << utf8(command->id()) << " on \"" << utf8(mark(text, caret)) << "\": " << utf8(*message);
                continue;
            }
            if (!step.editResult()) continue;
            const auto after = words(applyStep(context, step));
            EXPECT_TRUE(keeps(whole, after) || keeps(pieces, after))
                << utf8(command->id()) << " on \"" << utf8(mark(text, caret)) << "\" lost words: \""
                << utf8(applyStep(context, step)) << '"';
        }
    }
}

// The item commands read the item's lines, its list and its entry's cookies
// line by line: a line of 300,000 units in the entry, in the list, in an
// item's body or as the item's own line runs no pattern out of time, and
// each command gives what it gives with the usual limits.
TEST(ListRobustness, ItemCommandsBesideAHugeLine) {
    const std::u16string huge = wordsLine(300000);
    const std::u16string fixtures[] = {
        u"* Notes [0/2]\n" + huge + u"\n\n- one\n  - [ ] sub|\n  - [X] sub2\n- three\n",
        u"* Notes [1/2]\n:PROPERTIES:\n:COOKIE_DATA: recursive\n:END:\n- one\n  - [ ] sub|\n  - [X] sub2\n\n" +
            huge + u"\n",
        u"* Notes [0/1]\n- one\n  - [ ] sub| " + huge + u"\n  - [X] sub2\n- three\n",
        u"* Notes [50%]\n- one\n  - [ ] sub|\n    " + huge + u"\n  - [X] sub2\n- three\n",
        huge + u"\n\n- one\n  - [ ] sub|\n  - [X] sub2\n- three\n",
    };
    const InsertItem insert;
    const InsertCheckboxItem insertBox;
    const OutdentItem outdent;
    const OutdentItemTree outdentTree;
    const MoveItemDown down;
    const ToggleCheckbox toggle;
    const ToggleItem toggleItem;
    const CtrlCCtrlC action;
    for (const std::u16string& fixture : fixtures)
        for (const OrgCommand* command : std::initializer_list<const OrgCommand*>{
                 &insert, &insertBox, &outdent, &outdentTree, &down, &toggle, &toggleItem, &action}) {
            const CommandStep step = stepInBriefMatches(*command, fixture);
            EXPECT_TRUE(step.editResult()) << utf8(command->id()) << ": " << ::testing::PrintToString(step);
        }
}
