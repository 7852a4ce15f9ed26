/*
 * Checks how an Emacs regexp is turned into a pattern for another regex notation, and how the
 * result then searches text. The ElispRegex constructor translates the pattern with a syntax
 * table, counts its groups and sets flags, or throws Elisp::Unsupported for a construct it does
 * not take. The tests look at the translated text first, then at the flags, then at firstMatch,
 * which can still refuse a particular pairing of pattern, text and case folding. Ranges and start
 * positions count Unicode scalars.
 */
#include <gtest/gtest.h>

#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Config/ElispRegex.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

namespace {

// The Org table's word set, written out as the translation writes it.
std::string wordSet() { return utf16ToUtf8(ElispRegex::set(ElispSyntax::org().codes(u'w'), false)); }

// The search resumes behind the inserted text, so a replacement that itself contains the sought
// string is not expanded again. The sought string must not be empty, since an empty one is found
// at every position and the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string refusal(const std::u16string& pattern, const ElispSyntax& syntax = ElispSyntax::org()) {
    try {
        ElispRegex r(pattern, syntax);
        // The prefix makes a pattern that was accepted by mistake differ from the expected
        // message, and the failure output then shows what it was translated to.
        return "translated:" + utf16ToUtf8(r.translation);
    } catch (const Elisp::Unsupported& e) {
        return utf16ToUtf8(e.whatText);
    }
}

using Groups = ElispRegex::Groups;
using Range = ElispRegex::Range;

} // namespace

// Ordinary punctuation comes out as a hexadecimal escape, so it can't act as an operator in the
// target notation: the $ in x$y is \x{24}. Whether a character is special depends on its place. A
// star at the start, after a group opens, after \| or after ^ is literal, and so ** means a
// literal star repeated.
TEST(ElispRegex, Translations) {
    struct Case {
        const char16_t* pattern;
        // Each capital W is replaced before the comparison, so an expected translation can't use
        // that letter for itself.
        std::string translation; // W stands for the word set
        std::int64_t groups;
    };
    // Holds at a position with no character before it or with a newline just before it. Spelling
    // this out with lookbehinds means the result doesn't hang on a multiline option of the engine.
    const std::string bol = "(?:(?<![\\s\\S])|(?<=\\n))";
    // The mirror image of the line start: a newline follows, or nothing follows at all.
    const std::string eol = "(?=\\n|(?![\\s\\S]))";
    // In the row for \w\W, substr(1) cuts the opening bracket from the word set so that "[^" can
    // take its place and form the complement. The group count covers capturing groups, so
    // \(?:x\)\(y\) counts 1 and a later \1 would mean y. Back-references stand in a group of their
    // own, which keeps a digit that follows from joining the number.
    const Case cases[] = {
        {u"", "(?:)", 0},
        {u"abc", "abc", 0},
        {u"a.b", "a[^\\n]b", 0},
        {u"a*b+c?", "a*b+c?", 0},
        {u"a*?b+?", "a*?b+?", 0},
        // A repetition operator with nothing to repeat is an ordinary character.
        {u"*a", "\\x{2a}a", 0},
        {u"\\(*a\\)", "(\\x{2a}a)", 1},
        {u"a\\|*", "a|\\x{2a}", 0},
        {u"^*", bol + "\\x{2a}", 0},
        {u"**", "\\x{2a}*", 0},
        // Anchors only where Emacs reads them as anchors.
        {u"^a", bol + "a", 0},
        {u"a^", "a\\x{5e}", 0},
        {u"a$", "a" + eol, 0},
        {u"x$y", "x\\x{24}y", 0},
        {u"x$\\|y", "x" + eol + "|y", 0},
        {u"\\(x$\\)", "(x" + eol + ")", 1},
        {u"\\`a\\'", "(?<![\\s\\S])a(?![\\s\\S])", 0},
        // Intervals.
        {u"a\\{2,\\}", "a{2,}", 0},
        {u"a\\{,3\\}", "a{0,3}", 0},
        {u"a\\{3\\}", "a{3}", 0},
        {u"a{2}", "a\\x{7b}2\\x{7d}", 0},
        // Groups and back-references.
        {u"\\(a\\)\\1", "(a)(?:\\1)", 1},
        {u"\\(?:x\\)\\(y\\)", "(?:x)(y)", 1},
        {u"\\(a\\|b\\)\\(c\\)\\2", "(a|b)(c)(?:\\2)", 2},
        // Brackets: every member is an escape.
        {u"[]a]", "[\\x{5d}\\x{61}]", 0},
        {u"[^]]", "[^\\x{5d}]", 0},
        {u"[a-]", "[\\x{61}\\x{2d}]", 0},
        {u"[a-z0]", "[\\x{61}-\\x{7a}\\x{30}]", 0},
        {u"[\\.^]", "[\\x{5c}\\x{2e}\\x{5e}]", 0},
        {u"[[:digit:][:xdigit:]]", "[0-90-9A-Fa-f]", 0},
        {u"[[:alpha:][:upper:]]", "[A-Za-zA-Z]", 0},
        {u"[^[:space:]]", "[^\\x{9}\\x{a}\\x{c}\\x{d}\\x{20}]", 0},
        {u"[[:nonascii:][:cntrl:]]", "[\\x{80}-\\x{10ffff}\\x{0}-\\x{1f}]", 0},
        {u"[[a]", "[\\x{5b}\\x{61}]", 0},
        // Syntax classes from the table.
        {u"\\w\\W", "W[^" + wordSet().substr(1), 0},
        {u"\\s-\\S ", "[\\x{9}\\x{a}\\x{c}\\x{d}\\x{20}][^\\x{9}\\x{a}\\x{c}\\x{d}\\x{20}]", 0},
        {u"\\s\"", "[\\x{22}]", 0},
        {u"\\bx", "(?:(?<=W)(?!W)|(?<!W)(?=W))x", 0},
        {u"\\Bx", "(?:(?<=W)(?=W)|(?<!W)(?!W))x", 0},
        {u"\\<x\\>", "(?<!W)(?=W)x(?<=W)(?!W)", 0},
        // Quoted and other ordinary scalars.
        {u"\\.\\*\\[\\]\\^\\$\\\\\\=", "\\x{2e}\\x{2a}\\x{5b}\\x{5d}\\x{5e}\\x{24}\\x{5c}\\x{3d}", 0},
        {u"(x)|{}]", "\\x{28}x\\x{29}\\x{7c}\\x{7b}\\x{7d}\\x{5d}", 0},
        {u"\u00e9\t\U0001F600", "\\x{e9}\\x{9}\\x{1f600}", 0},
    };
    for (const auto& c : cases) {
        ElispRegex r(c.pattern, ElispSyntax::org());
        EXPECT_EQ(utf16ToUtf8(r.translation), replaceAll(c.translation, "W", wordSet())) << utf16ToUtf8(c.pattern);
        EXPECT_EQ(r.groups, c.groups) << utf16ToUtf8(c.pattern);
    }
    const auto symbols = ElispSyntax::org().codes(u'_');
    auto symbolCodes = ElispSyntax::org().codes(u'w');
    // Symbol boundaries treat word and symbol constituents as one set: \_< needs no such character
    // before it and one after it, and \_> the reverse.
    symbolCodes.insert(symbolCodes.end(), symbols.begin(), symbols.end());
    const auto s = ElispRegex::set(symbolCodes, false);
    EXPECT_EQ(ElispRegex(u"\\_<x\\_>", ElispSyntax::org()).translation,
              u"(?<!" + s + u")(?=" + s + u")x(?<=" + s + u")(?!" + s + u")");
    // The Emacs-Lisp table has no punctuation class.
    EXPECT_EQ(ElispRegex(u"\\s.\\S.", ElispSyntax::emacsLisp()).translation, u"[^\\s\\S][\\s\\S]");
}

// The flags describe what the pattern could touch. [0-A] is foldable since the range from 0x30 to
// 0x41 ends in a letter, while [{-~] holds none. [[:alpha:]] contains both cases already, so
// folding changes nothing, but [[:upper:]] does depend on it. [[:digit:]] sets no flag, unlike \w,
// which counts as an ASCII class.
TEST(ElispRegex, Flags) {
    struct Case {
        const char16_t* pattern;
        bool foldable, asciiClasses, nonASCIILetters;
    };
    const Case cases[] = {
        {u"123", false, false, false},    {u"a1", true, false, false},      {u"[0-9]", false, false, false},
        {u"[0-A]", true, false, false},   {u"[{-~]", false, false, false},  {u"[\u00e0-\u00ff]", true, false, true},
        {u"[[:upper:]]", true, true, false}, {u"[[:alpha:]]", false, true, false}, {u"\\w", false, true, false},
        {u"[[:digit:]]", false, false, false}, {u"\u00c9", true, false, true}, {u"\u00b5", true, false, true},
        {u"\u2603", false, false, false}, {u"\\`x\\'", true, false, false},
    };
    for (const auto& c : cases) {
        ElispRegex r(c.pattern, ElispSyntax::org());
        EXPECT_EQ(r.foldable, c.foldable) << utf16ToUtf8(c.pattern);
        EXPECT_EQ(r.asciiClasses, c.asciiClasses) << utf16ToUtf8(c.pattern);
        EXPECT_EQ(r.nonASCIILetters, c.nonASCIILetters) << utf16ToUtf8(c.pattern);
    }
    EXPECT_TRUE(ElispRegex::isLetter(U'\u00e9'));
    EXPECT_TRUE(ElispRegex::isLetter(U'\u212a'));
    EXPECT_FALSE(ElispRegex::isLetter(U'1'));
    EXPECT_FALSE(ElispRegex::isLetter(U'\u00b7'));
    // A surrogate and a value beyond 0x10FFFF, the last code point, must give a plain false.
    EXPECT_FALSE(ElispRegex::isLetter(0xD800));
    EXPECT_FALSE(ElispRegex::isLetter(0x110000));
}

// A refusal names the construct and then prints the whole pattern as a Lisp string, with
// backslashes and quotes escaped; the C++ literals double those once more. A complement class is
// reported in its lower-case form, so \S' appears as \s'. A back-reference is refused unless its
// group has already closed: \1 fails both before \(a\) and inside it.
TEST(ElispRegex, Refusals) {
    const std::pair<const char16_t*, std::string> cases[] = {
        {u"a**", "regexp * after a repetition in \"a**\""},
        {u"a+*", "regexp * after a repetition in \"a+*\""},
        {u"a*??", "regexp ? after a repetition in \"a*??\""},
        {u"a\\{2\\}?", "regexp ? after a repetition in \"a\\\\{2\\\\}?\""},
        {u"\\b*", "regexp * in \"\\\\b*\""},
        {u"\\`+", "regexp + in \"\\\\`+\""},
        {u"a\\", "regexp \\ at the end in \"a\\\\\""},
        {u"\\(?1:x\\)", "regexp \\(? in \"\\\\(?1:x\\\\)\""},
        {u"\\(?", "regexp \\(? in \"\\\\(?\""},
        {u"a\\)", "regexp \\) in \"a\\\\)\""},
        {u"\\(a", "regexp \\( in \"\\\\(a\""},
        {u"\\1\\(a\\)", "regexp \\1 in \"\\\\1\\\\(a\\\\)\""},
        {u"\\(a\\1\\)", "regexp \\1 in \"\\\\(a\\\\1\\\\)\""},
        {u"a\\{", "regexp \\{ in \"a\\\\{\""},
        {u"a\\{\\}", "regexp \\{ in \"a\\\\{\\\\}\""},
        {u"\\{2\\}", "regexp \\{ in \"\\\\{2\\\\}\""},
        {u"a\\{2", "regexp \\{ in \"a\\\\{2\""},
        {u"a\\{x\\}", "regexp \\{ in \"a\\\\{x\\\\}\""},
        {u"\\s", "regexp \\s in \"\\\\s\""},
        {u"\\S", "regexp \\s in \"\\\\S\""},
        {u"\\s<", "regexp \\s< in \"\\\\s<\""},
        {u"\\S'", "regexp \\s' in \"\\\\S'\""},
        {u"\\_a", "regexp \\_ in \"\\\\_a\""},
        {u"\\_", "regexp \\_ in \"\\\\_\""},
        {u"\\d", "regexp \\d in \"\\\\d\""},
        {u"\\n", "regexp \\n in \"\\\\n\""},
        {u"\\0", "regexp \\0 in \"\\\\0\""},
        {u"\\}", "regexp \\} in \"\\\\}\""},
        {u"[", "regexp [ in \"[\""},
        {u"[^", "regexp [ in \"[^\""},
        {u"[ab", "regexp [ in \"[ab\""},
        {u"[[:alpha", "regexp [: in \"[[:alpha\""},
        {u"[[:alpha:", "regexp [: in \"[[:alpha:\""},
        {u"[[:foo:]]", "regexp [:foo:] in \"[[:foo:]]\""},
        {u"[[::]]", "regexp [::] in \"[[::]]\""},
        {u"[z-a]", "regexp range in \"[z-a]\""},
        {u"a\\{3,2\\}", "regexp syntax in \"a\\\\{3,2\\\\}\""},
        {u"\"\\d", "regexp \\d in \"\\\"\\\\d\""},
    };
    // The pattern is added to the failure output because the loop gives all rows the same source
    // position.
    for (const auto& [pattern, what] : cases) EXPECT_EQ(refusal(pattern), what) << utf16ToUtf8(pattern);
}

// The first range is the whole match and the others are the groups in order, with the end
// exclusive. A group that did not take part is an empty optional, whereas a search without a match
// returns an empty optional in place of the whole list.
TEST(ElispRegex, Matching) {
    const auto& org = ElispSyntax::org();
    EXPECT_EQ(ElispRegex(u"", org).firstMatch(u"abc", 2, false), (Groups{Range{2, 2}}));
    EXPECT_EQ(ElispRegex(u"b", org).firstMatch(u"abc", 0, false), (Groups{Range{1, 2}}));
    EXPECT_EQ(ElispRegex(u"b", org).firstMatch(u"abc", 2, false), std::nullopt);
    // The second branch matches at 1, so group 1 is empty and group 2 equals the whole match.
    EXPECT_EQ(ElispRegex(u"\\(a\\)\\|\\(b\\)", org).firstMatch(u"xb", 0, false),
              (Groups{Range{1, 2}, std::nullopt, Range{1, 2}}));
    // Scalars, not UTF-16 units, outside the Basic Multilingual Plane.
    EXPECT_EQ(ElispRegex(u"b", org).firstMatch(u"\U0001F600b", 0, false), (Groups{Range{1, 2}}));
    // Start 1 is the second emoji, which lies at UTF-16 unit 2. The match covers that emoji and
    // the b, units 2 to 5, and must come back as scalars 1 to 3.
    EXPECT_EQ(ElispRegex(u"\\(.\\)b", org).firstMatch(u"\U0001F600\U0001F601b\U0001F602", 1, false),
              (Groups{Range{1, 3}, Range{1, 2}}));
    EXPECT_EQ(ElispRegex(u"\U0001F602", org).firstMatch(u"\U0001F600\U0001F601b\U0001F602", 0, false),
              (Groups{Range{3, 4}}));
    // The text before the start stays visible: no string start there.
    EXPECT_EQ(ElispRegex(u"\\`b", org).firstMatch(u"ab", 1, false), std::nullopt);
    // The newline before position 2 is still seen, so ^ holds at the start of the search.
    EXPECT_EQ(ElispRegex(u"^b", org).firstMatch(u"a\nb", 2, false), (Groups{Range{2, 3}}));
    // Position 1 is a b with an a before it, so it is no word boundary; the search goes on to the
    // b at 3.
    EXPECT_EQ(ElispRegex(u"\\bb", org).firstMatch(u"ab b", 1, false), (Groups{Range{3, 4}}));
    EXPECT_EQ(ElispRegex(u"a$", org).firstMatch(u"a\nb", 0, false), (Groups{Range{0, 1}}));
    EXPECT_EQ(ElispRegex(u"a\\{2\\}", org).firstMatch(u"aaa", 0, false), (Groups{Range{0, 2}}));
    // Syntax classes follow the table: "%" is a word constituent in Org.
    EXPECT_EQ(ElispRegex(u"\\w+", org).firstMatch(u"-%x'-", 0, false), (Groups{Range{1, 4}}));
    EXPECT_EQ(ElispRegex(u"\\s-", org).firstMatch(u"a\nb", 0, false), (Groups{Range{1, 2}}));
    const auto& el = ElispSyntax::emacsLisp();
    // The same text and pattern matched above under the Org table. Here newline belongs to class >
    // and not to whitespace.
    EXPECT_EQ(ElispRegex(u"\\s-", el).firstMatch(u"a\nb", 0, false), std::nullopt);
    EXPECT_EQ(ElispRegex(u"\\s.", el).firstMatch(u"a.b", 0, false), std::nullopt);
    EXPECT_EQ(ElispRegex(u"\\S.", el).firstMatch(u"a.b", 0, false), (Groups{Range{0, 1}}));
    EXPECT_EQ(ElispRegex(u"[]a]+", org).firstMatch(u"x]a]y", 0, false), (Groups{Range{1, 4}}));
    EXPECT_EQ(ElispRegex(u"[^]]", org).firstMatch(u"]]x", 0, false), (Groups{Range{2, 3}}));
    // Case folding of ASCII patterns on ASCII or harmless text.
    EXPECT_EQ(ElispRegex(u"abc", org).firstMatch(u"xABC", 0, true), (Groups{Range{1, 4}}));
    EXPECT_EQ(ElispRegex(u"abc", org).firstMatch(u"xABC", 0, false), std::nullopt);
    // An accented letter in the text does no harm here, as it can't fold to an ASCII letter.
    EXPECT_EQ(ElispRegex(u"abc", org).firstMatch(u"\u00e9ABC", 0, true), (Groups{Range{1, 4}}));
}

// These refusals depend on the text or the fold argument, so the constructor accepts the patterns
// and firstMatch is the one to throw.
TEST(ElispRegex, MatchTimeRefusals) {
    const auto& org = ElispSyntax::org();
    auto what = [&](const char16_t* pattern, const char16_t* text, bool fold) -> std::string {
        try {
            auto m = ElispRegex(pattern, org).firstMatch(text, 0, fold);
            return m ? "match" : "none";
        } catch (const Elisp::Unsupported& e) {
            return utf16ToUtf8(e.whatText);
        }
    };
    const std::string classes = "regexp classes on text past ASCII";
    const std::string folding = "case folding past ASCII";
    EXPECT_EQ(what(u"[[:alpha:]]", u"caf\u00e9", false), classes);
    EXPECT_EQ(what(u"\\w", u"caf\u00e9", false), classes);
    // A single scalar past ASCII anywhere in the text is enough, even an emoji that is no letter,
    // because \b rests on the word set.
    EXPECT_EQ(what(u"\\bx", u"\U0001F600 x", false), classes);
    EXPECT_EQ(what(u"[[:digit:]]", u"caf\u00e9", false), "none");
    EXPECT_EQ(what(u"[[:alpha:]]", u"cafe", false), "match");
    EXPECT_EQ(what(u"\u00c9", u"\u00e9t\u00e9", true), folding);
    EXPECT_EQ(what(u"\u00c9", u"\u00c9t\u00e9", false), "match");
    // A pattern with a letter past ASCII is refused under folding whatever the text, here pure
    // ASCII.
    EXPECT_EQ(what(u"\u00c9", u"abc", true), folding);
    // U+212A folds to k and, in the next check, U+017F folds to s, so ASCII letters could match
    // them. The refusal comes although the pattern has neither letter.
    EXPECT_EQ(what(u"A", u"x\u212ay", true), folding);
    EXPECT_EQ(what(u"A", u"x\u017fy", true), folding);
    EXPECT_EQ(what(u"A", u"x\u017fy", false), "none");
    EXPECT_EQ(what(u"A", u"xyz", true), "none");
    // Digits have no case, so the pattern isn't foldable and the same Kelvin sign no longer
    // matters.
    EXPECT_EQ(what(u"[0-9]", u"x\u212a1", true), "match");
    EXPECT_EQ(what(u"\u2603", u"\u212a\u2603", true), "match");
}

// The nested stars can divide thirty a's among themselves in a number of ways that doubles with
// each further a, and with no b in the text a backtracking engine would try them all. The search
// has to give up with a Lisp signal, not with Unsupported.
TEST(ElispRegex, RunawayPatternSignalsInsteadOfHanging) {
    ElispRegex r(u"\\(a*\\)*b", ElispSyntax::org());
    const std::u16string text(30, u'a');
    try {
        r.firstMatch(text, 0, false);
        // Reached when firstMatch returns normally, which would otherwise let the test pass
        // without checking the message.
        ADD_FAILURE();
    } catch (const Elisp::Signal& s) {
        EXPECT_EQ(s.message, u"Regular expression \"\\\\(a*\\\\)*b\" took too long to match");
    }
}
