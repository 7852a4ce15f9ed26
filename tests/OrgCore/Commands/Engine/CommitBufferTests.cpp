/*
 * Checks how commitBuffer turns a body that edits an EmacsBuffer freely into one step. On success
 * the step carries at most one edit, an empty selection at the final point and, if the body set
 * one, a message effect. An exception from the body becomes a failed or prompt step instead, and
 * its edits are dropped. The last test calls minimalEdit directly, passing how many units are
 * known to be unchanged at each end.
 */
#include "tests/OrgCore/Commands/CommandTesting.h"

#include <random>

using namespace quivane;
using namespace quivane::testing;

namespace {

// A step without an edit result is recorded as a test failure, and an empty result is returned so
// that the caller can go on without a null pointer.
EditResult commitOf(const CommandStep& step) {
    const auto* r = step.editResult();
    EXPECT_NE(r, nullptr);
    return r ? *r : EditResult{};
}

} // namespace

// The edit depends on the old and new text alone, not on the calls made between. Inserting xy and
// deleting it again gives no edit, while changing both ends of a-b-c gives one edit over 0 to 5
// that also rewrites the unchanged middle.
TEST(CommitBuffer, OneMinimalEditPerBody) {
    struct Case {
        const char* name;
        std::u16string fixture;
        std::function<void(EmacsBuffer&)> body;
        std::vector<TextEdit> edits;
        std::int64_t caret;
    };
    // For aXXb to aXYXb the common start aX and the common end Xb are cut off, leaving an
    // insertion of Y at 2. In the case of equal text the caret still moves from 1 to 0, because
    // point lay inside the replaced range.
    const Case cases[] = {
        {"motion only", u"ab|c\ndef", [](EmacsBuffer& b) { b.forwardLine(1); }, {}, 4},
        {"insert then delete", u"ab|c", [](EmacsBuffer& b) { b.insert(u"xy"); b.deleteRegion(2, 4); }, {}, 2},
        {"insert at start", u"|abc", [](EmacsBuffer& b) { b.insert(u"> "); }, {{{0, 0}, u"> "}}, 2},
        {"append at end", u"abc|", [](EmacsBuffer& b) { b.insert(u"!"); }, {{{3, 3}, u"!"}}, 4},
        {"two distant edits make one", u"|a-b-c",
         [](EmacsBuffer& b) { b.replace({0, 1}, u"A"); b.replace({4, 5}, u"C"); }, {{{0, 5}, u"A-b-C"}}, 0},
        {"replace by equal text", u"a|bc", [](EmacsBuffer& b) { b.replace({0, 3}, u"abc"); }, {}, 0},
        {"common stretch trimmed", u"|aXXb",
         [](EmacsBuffer& b) { b.replace({0, 4}, u"aXYXb"); }, {{{2, 2}, u"Y"}}, 0},
        {"deletion", u"ab|cd", [](EmacsBuffer& b) { b.deleteRegion(1, 3); }, {{{1, 3}, u""}}, 1},
        {"same high surrogate", u"|\U0001F600",
         [](EmacsBuffer& b) { b.replace({0, 2}, u"\U0001F601"); }, {{{0, 2}, u"\U0001F601"}}, 0},
        {"pair after a pair", u"\U0001F600|", [](EmacsBuffer& b) { b.insert(u"\U0001F600"); },
         {{{2, 2}, u"\U0001F600"}}, 4},
        {"pair before equal pair", u"|\U0001F600",
         [](EmacsBuffer& b) { b.insert(u"\U0001F680"); }, {{{0, 0}, u"\U0001F680"}}, 2},
        {"empty document", u"|", [](EmacsBuffer& b) { b.insert(u"* A"); }, {{{0, 0}, u"* A"}}, 3},
    };
    for (const auto& c : cases) {
        const auto context = makeContext(c.fixture);
        const auto result = commitOf(commitBuffer(context, c.body));
        EXPECT_EQ(result.edits, c.edits) << c.name;
        EXPECT_EQ(result.selection, (std::vector<TextRange>{{c.caret, c.caret}})) << c.name;
        EXPECT_TRUE(result.effects.empty()) << c.name;
        EXPECT_EQ(result.baseRevision, context.revision()) << c.name;
    }
}

// The body starts with point at the selection's start, 3, and must run exactly once. It takes the
// time from the context, not from the system clock.
TEST(CommitBuffer, SelectionCollapsesAndMessageBecomesAnEffect) {
    const auto context = makeContext(u"abc|defg|hij");
    int calls = 0;
    const auto step = commitBuffer(context, [&](EmacsBuffer& b) {
        ++calls;
        EXPECT_EQ(b.point(), 3);
        EXPECT_EQ(b.now, context.now());
        b.setPoint(5);
        b.message = u"Done";
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(step, CommandStep::commit(EditResult{1, {}, std::vector<TextRange>{{5, 5}}, {Effect::message(u"Done")}}));
}

// Several bodies insert text before they throw, and none of it may reach the step. runBody renders
// a failure as "failed: " with its text and a prompt as "prompt: " with its key. The out-of-range
// message gives length 5 because the four units had already grown by the inserted x.
TEST(CommitBuffer, FailuresLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::function<void(EmacsBuffer&)> body;
        std::u16string expected;
    };
    const Case cases[] = {
        {"user error", [](EmacsBuffer& b) { b.insert(u"x"); throw EmacsBuffer::UserError(u"No way"); },
         u"failed: No way"},
        {"ask", [](EmacsBuffer& b) {
             b.insert(u"x");
             throw EmacsBuffer::Ask(Prompt{u"note", u"Note: "});
         },
         u"prompt: note"},
        {"before first headline", [](EmacsBuffer& b) { b.backToHeading(); },
         u"failed: Before first headline at position 3 in buffer"},
        {"bad pattern", [](EmacsBuffer& b) { b.lookingAt(u"(unclosed"); },
         u"failed: The regular expression \"(unclosed\" is not valid (U_REGEX_MISMATCHED_PAREN)."},
        {"bad pattern with a leading caret", [](EmacsBuffer& b) { b.lookingAt(u"^(unclosed"); },
         u"failed: The regular expression \"^(unclosed\" is not valid (U_REGEX_MISMATCHED_PAREN)."},
        {"position outside the text", [](EmacsBuffer& b) { b.insert(u"x"); b.deleteRegion(0, 99); },
         u"failed: Internal error: region bound 99 lies outside the text (length 5)."},
        {"reversed range", [](EmacsBuffer& b) { b.replace({3, 1}, u""); },
         u"failed: Internal error: a replaced range is reversed."},
        {"any other error", [](EmacsBuffer&) { throw std::runtime_error("disk on fire"); }, u"failed: disk on fire"},
    };
    for (const auto& c : cases) EXPECT_EQ(runBody(u"ab|cd", c.body), c.expected) << c.name;
    // The message of a failing body is not reported.
    const auto step = commitBuffer(makeContext(u"a"), [](EmacsBuffer& b) {
        b.message = u"half-way";
        throw EmacsBuffer::UserError(u"stop");
    });
    EXPECT_EQ(step, CommandStep::failed(u"stop"));
}

TEST(CommitBuffer, MinimalEditReproducesRandomChanges) {
    // Whatever a body does through the primitives, the one edit applied to
    // the old text gives exactly the buffer's final text.
    std::mt19937 random(7);
    const std::u16string alphabet = u"ab\n* \U0001F600\u00e9";
    auto pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n)(random); };
    for (int round = 0; round < 400; ++round) {
        std::u16string text;
        // The alphabet is sliced by code units, so one half of the emoji can be picked without the
        // other.
        for (int i = pick(30); i > 0; --i) text += alphabet.substr(static_cast<size_t>(pick(6)), 1);
        // Keep the fixture well formed: drop lone surrogates made by slicing.
        text = utf8ToUtf16(utf16ToUtf8(text));
        const auto context = makeContext(text);
        std::u16string finalText;
        const auto step = commitBuffer(context, [&](EmacsBuffer& b) {
            // Runs one to five operations. Positions are drawn anew for each, since the one before
            // may have changed the length.
            for (int op = pick(4); op >= 0; --op) {
                const auto at = pick(b.length());
                const auto to = pick(b.length());
                switch (pick(2)) {
                case 0: b.setPoint(at); b.insert(op % 2 ? u"\U0001F680" : u"x"); break;
                // deleteRegion accepts its bounds in either order, while replace rejects a
                // reversed range and so needs the min and max below.
                case 1: b.deleteRegion(at, to); break;
                default: b.replace({std::min(at, to), std::max(at, to)}, u"y\u00e9"); break;
                }
            }
            // The text is copied here because the buffer is reachable only inside the body.
            finalText = std::u16string(b.text());
        });
        const auto result = commitOf(step);
        ASSERT_LE(result.edits.size(), 1u);
        const auto applied = applyEdits(text, result.edits);
        // Edits that split a pair leave lone surrogates, which commits write as U+FFFD.
        EXPECT_EQ(applied, utf8ToUtf16(utf16ToUtf8(finalText))) << round;
    }
}

TEST(CommitBuffer, DiffComparesOnlyBetweenTheUnchangedBounds) {
    // Units outside the bounds are trusted, not compared.
    EXPECT_EQ(minimalEdit(u"abcXdef", u"abcYdef", 3, 3), (TextEdit{{3, 4}, u"Y"}));
    EXPECT_EQ(minimalEdit(u"abc", u"abc", 0, 0), std::nullopt);
    // One a is left between the bounds in the old text and two in the new. The first pair matches,
    // so the insertion lands at 2, not at 1.
    EXPECT_EQ(minimalEdit(u"aaa", u"aaaa", 1, 1), (TextEdit{{2, 2}, u"a"}));
    // A split pair widens the edit into the bounds.
    EXPECT_EQ(minimalEdit(u"*\U0001F600 ", u"*\xD83D ", 2, 1), (TextEdit{{1, 3}, u"\uFFFD"}));
    // Bounds larger than the texts are accepted and cut down to what the shorter text can hold,
    // here nothing.
    EXPECT_EQ(minimalEdit(u"x", u"", 99, 99), (TextEdit{{0, 1}, u""}));
    // A lone surrogate in the new stretch is written as U+FFFD.
    EXPECT_EQ(minimalEdit(u"ab", u"a\xD800" u"b", 1, 1), (TextEdit{{1, 1}, u"\uFFFD"}));
}
