/*
 * Checks cloning of a subtree, from the prompts for a count and a date shift to the text that
 * results. Every case goes through one helper, which runs the command with given answers and
 * returns either the edited text or a prefixed failure or prompt, so that all outcomes are
 * compared as strings. Identifiers come from a counter instead of random ones, which makes the
 * copies predictable.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Outline/Clone.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using testing::ContextOptions;
using testing::makeContext;

// The counter is held by a shared_ptr so that copies of the lambda go on counting together. Each
// call builds a new counter, so every clone() starts at id-1.
CloneSubtree counting() {
    auto next = std::make_shared<int>(0);
    return CloneSubtree([next] { return u"id-" + utf8ToUtf16(std::to_string(++*next)); });
}

std::u16string clone(std::u16string_view fixture, std::map<std::u16string, std::u16string> answers) {
    ContextOptions o;
    o.answers = std::move(answers);
    const auto context = makeContext(fixture, o);
    const auto step = counting().run(context);
    if (auto m = step.failureMessage()) return u"failed: " + *m;
    if (auto p = step.promptValue()) return u"prompt " + p->key + u": " + p->message;
    return testing::applyStep(context, step);
}

TEST(CloneSubtreeTest, PromptsAndInputErrors) {
    const std::u16string plain = u"* |A\nbody";
    EXPECT_EQ(clone(plain, {}), u"prompt count: Number of clones to produce:");
    // The shift is asked for only when the subtree holds a date; the plain entries below run with
    // a count alone.
    EXPECT_EQ(clone(u"* |A\n<2024-03-04 Mon>\n", {{u"count", u"1"}}),
              u"prompt shift: Date shift per clone (e.g. +1w, empty to copy unchanged):");
    // A count must be a whole number within bounds: 10001 is refused for its size, and the twenty
    // nines would not fit 64 bits. Zero and " +2 " are accepted further down.
    for (auto bad : {u"", u" ", u"x", u"-1", u"10001", u"99999999999999999999"})
        EXPECT_EQ(clone(plain, {{u"count", bad}}), u"failed: Invalid number of replications " + std::u16string(bad));
    // The last two are well formed, but the first number exceeds 64 bits and the second would once
    // weeks become days.
    for (auto bad : {u"1x", u"+1 w", u"99999999999999999999d", u"9000000000000000000w"})
        EXPECT_EQ(clone(u"* |A\n<2024-03-04 Mon>\n", {{u"count", u"2"}, {u"shift", bad}}),
                  u"failed: Invalid shift specification " + std::u16string(bad));
    EXPECT_EQ(clone(u"in|tro\n* A\n", {{u"count", u"1"}}), u"failed: No subtree to clone");
}

TEST(CloneSubtreeTest, CopiesWithoutClocksAndWithFreshIDs) {
    const std::u16string entry = u"* A\n:PROPERTIES:\n:ID:       old\n:END:\n:LOGBOOK:\n"
                                 u"CLOCK: [2024-03-01 Fri 10:00]--[2024-03-01 Fri 11:00] =>  1:00\n:END:\nbody";
    // The original keeps its ID and clock; the copies lose the whole LOGBOOK drawer and get new
    // IDs. The missing final line feed is added so that each copy starts on its own line.
    EXPECT_EQ(clone(u"|" + entry, {{u"count", u" +2 "}, {u"shift", u""}}),
              u"|" + entry + u"\n* A\n:PROPERTIES:\n:ID:       id-1\n:END:\nbody\n"
                             u"* A\n:PROPERTIES:\n:ID:       id-2\n:END:\nbody\n");
    EXPECT_EQ(clone(u"* |A\nbody", {{u"count", u"0"}}), u"* A\nbody\n|");
    EXPECT_EQ(clone(u"* |A\nbody\n* B\n", {{u"count", u"1"}}), u"|* A\nbody\n* A\nbody\n* B\n");
}

TEST(CloneSubtreeTest, ShiftedCopies) {
    // The shift is multiplied by the number of the copy: the second lies two weeks after the
    // original.
    EXPECT_EQ(clone(u"* |A\nSCHEDULED: <2024-03-04 Mon> DEADLINE: <2024-03-05 Tue>\n",
                    {{u"count", u"2"}, {u"shift", u"+1w"}}),
              u"|* A\nSCHEDULED: <2024-03-04 Mon> DEADLINE: <2024-03-05 Tue>\n"
              u"* A\nSCHEDULED: <2024-03-11 Mon> DEADLINE: <2024-03-12 Tue>\n"
              u"* A\nSCHEDULED: <2024-03-18 Mon> DEADLINE: <2024-03-19 Tue>\n");
    EXPECT_EQ(clone(u"* |A <2024-03-04 Mon>\n", {{u"count", u"1"}, {u"shift", u"-2d"}}),
              u"|* A <2024-03-04 Mon>\n* A <2024-03-02 Sat>\n");
    // A blank shift copies the dates unchanged and keeps the repeater.
    EXPECT_EQ(clone(u"* |A <2024-03-04 Mon +1w>\n", {{u"count", u"1"}, {u"shift", u"  "}}),
              u"|* A <2024-03-04 Mon +1w>\n* A <2024-03-04 Mon +1w>\n");
    // A repeating stamp: the subtree becomes a series whose last copy repeats.
    EXPECT_EQ(clone(u"* |A <2024-03-04 Mon +1w>\n", {{u"count", u"2"}, {u"shift", u"+1d"}}),
              u"|* A <2024-03-04 Mon>\n* A <2024-03-05 Tue>\n* A <2024-03-06 Wed>\n* A <2024-03-07 Thu +1w>\n");
    EXPECT_EQ(clone(u"* |A <2024-03-04 Mon +1w>\n", {{u"count", u"0"}, {u"shift", u"+1d"}}),
              u"|* A <2024-03-04 Mon>\n* A <2024-03-05 Tue +1w>\n");
}

// A hyphenated UUID has 36 characters, and the one at index 14 holds the version, 4 for random
// ones.
TEST(CloneSubtreeTest, RandomIDs) {
    const auto id = CloneSubtree::randomUUID();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], u'4');
    EXPECT_NE(id, CloneSubtree::randomUUID());
    for (char16_t c : id) EXPECT_TRUE(c == u'-' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'));
}

} // namespace
} // namespace quivane
