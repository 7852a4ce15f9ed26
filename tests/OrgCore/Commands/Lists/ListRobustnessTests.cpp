#include "tests/OrgCore/Commands/CommandTesting.h"

#include <random>

#include "OrgCore/Commands/Lists/ListCommands.h"
#include "OrgCore/Commands/Lists/ToggleCommands.h"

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
