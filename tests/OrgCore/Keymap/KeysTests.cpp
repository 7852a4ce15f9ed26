/*
 * Checks that chord text and key events come down to one normal form, and that whole sequences are
 * read and written through it. A table of texts goes through KeyChord::parse and back out through
 * description, with refused texts marked by a missing description. Chords built straight from a
 * key and modifiers are then compared with parsed ones. The sequence test puts KeySequence::parse
 * and format through the same round trip, partly by way of keysOf from Printing.h.
 */
#include <gtest/gtest.h>

#include "OrgCore/Keymap/Keys.h"
#include "tests/OrgCore/Keymap/Printing.h"

using namespace quivane;
using M = KeyChord::Modifiers;

TEST(KeyChord, ParsesAndPrintsInNormalForm) {
    struct Case {
        std::u16string text;
        std::optional<std::u16string> description; // none: the text is no chord
    };
    // Modifiers print in the order C-, M-, S-, s-, whatever order they were typed in. Shift is
    // folded into a letter that has a one-character upper case: "s-S-e" becomes "s-E". It stays on
    // named keys, on digits and on a letter that is already upper case.
    const Case cases[] = {
        {u"a", u"a"},
        {u"C-x", u"C-x"},
        {u"M-C-x", u"C-M-x"},
        {u"C-M-x", u"C-M-x"},
        {u"s-S-e", u"s-E"},
        {u"S-s-<up>", u"S-s-<up>"},
        {u"<backtab>", u"S-TAB"},
        {u"S-TAB", u"S-TAB"},
        {u"<tab>", u"TAB"},
        {u"<return>", u"RET"},
        {u"<escape>", u"ESC"},
        {u"M-<backspace>", u"M-DEL"},
        {u"S-a", u"A"},
        {u"S-A", u"S-A"},
        {u"C-S-x", u"C-X"},
        {u"S-é", u"É"},
        {u"S-ß", u"S-ß"}, // the upper-case form is two letters: shift stays
        {u"S-1", u"S-1"},
        {u"C-C-a", u"C-a"},
        {u"-", u"-"},
        {u"C--", u"C--"},
        {u"M-<", u"M-<"},
        {u"<home>", u"<home>"},
        {u"SPC", u"SPC"},
        {u"C-e\u0301", u"C-e\u0301"}, // one user-perceived character
        {u"\U0001F600", u"\U0001F600"},
        {u"C-", std::nullopt},
        {u"", std::nullopt},
        {u"HOME", std::nullopt},
        {u"ab", std::nullopt},
        {u"--", std::nullopt},
        {u"<>", std::nullopt},
        {u"X-a", std::nullopt},
        {u"Ca", std::nullopt},
        {u"C-ab", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto chord = KeyChord::parse(c.text);
        // The assertion ends the test on a mismatch, so the description below is never
        // dereferenced when it is missing.
        ASSERT_EQ(chord.has_value(), c.description.has_value()) << utf16ToUtf8(c.text);
        if (chord) {
            EXPECT_EQ(chord->description(), *c.description) << utf16ToUtf8(c.text);
        }
    }
}

TEST(KeyChord, NormalisesKeyEventsLikeTheirTextForm) {
    EXPECT_EQ(KeyChord(u"a", M::shift), KeyChord(u"A"));
    // The letter is already upper case, so shift has nothing to fold into and remains a
    // difference.
    EXPECT_NE(KeyChord(u"A", M::shift), KeyChord(u"A"));
    EXPECT_EQ(KeyChord(u" "), *KeyChord::parse(u"SPC"));
    EXPECT_EQ(KeyChord(u"<backtab>"), KeyChord(u"TAB", M::shift));
    // The key brings its own shift, which is added to the modifiers passed in.
    EXPECT_EQ(KeyChord(u"<backtab>", M::control).description(), u"C-S-TAB");
    EXPECT_EQ(KeyChord(u"a", M::control | M::meta | M::shift | M::command).description(), u"C-M-s-A");
    EXPECT_EQ(KeyChord(u"<up>", M::control | M::meta | M::shift | M::command).description(), u"C-M-S-s-<up>");
    // The raw values are separate bits, so modifiers combine by or: control with meta is 3.
    EXPECT_EQ(M::control.rawValue, 1);
    EXPECT_EQ(M::meta.rawValue, 2);
    EXPECT_EQ(M::shift.rawValue, 4);
    EXPECT_EQ(M::command.rawValue, 8);
    EXPECT_EQ(*KeyChord::parse(u"s-S-e"), *KeyChord::parse(u"S-s-e"));
}

TEST(KeySequence, ReadsAndFormatsWholeSequences) {
    const auto keys = KeySequence::parse(u"C-x C-s");
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->size(), 2u);
    EXPECT_EQ((*keys)[0], KeyChord(u"x", M::control));
    EXPECT_EQ((*keys)[1], KeyChord(u"s", M::control));
    EXPECT_EQ(KeySequence::format(*keys), u"C-x C-s");
    EXPECT_EQ(KeySequence::parse(u"  C-x  C-s "), keys);
    EXPECT_EQ(KeySequence::format(keysOf(u"C-c C-x C-w")), u"C-c C-x C-w");
    EXPECT_EQ(KeySequence::format(keysOf(u"M-C-x <backtab>")), u"C-M-x S-TAB");
    // Formatting accepts an empty sequence, but parsing empty text gives no sequence, so the round
    // trip does not hold here.
    EXPECT_EQ(KeySequence::format({}), u"");
    EXPECT_FALSE(KeySequence::parse(u""));
    EXPECT_FALSE(KeySequence::parse(u"   "));
    // One bad chord refuses the whole text; the good chord before it is not returned.
    EXPECT_FALSE(KeySequence::parse(u"C-x C-"));
    EXPECT_FALSE(KeySequence::parse(u"C-x\tC-s")); // a tab does not separate

    // Long input is read in one pass.
    std::u16string prefixes;
    // Repeated modifiers collapse into one, as in "C-C-a", and prefixes with no key after them are
    // no chord.
    for (int i = 0; i < 100000; ++i) prefixes += u"C-";
    EXPECT_EQ(KeyChord::parse(prefixes + u"x"), KeyChord(u"x", M::control));
    EXPECT_FALSE(KeyChord::parse(prefixes));
}
