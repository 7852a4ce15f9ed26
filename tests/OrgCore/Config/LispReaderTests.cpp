/*
 * Checks the Lisp reader from source text to result. Text is converted to UTF-16, read into forms,
 * and the forms are judged by their printed description, line, accessors or equality. Two tables
 * share a helper that turns a result or a read error into one string, while later tests call the
 * reader directly. The last test goes past its nesting bound and then right up to it.
 */
#include <gtest/gtest.h>

#include <limits>

#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

namespace {

// Joins the printed forms with " | " and turns a ReadError into "error:" plus its text, so one
// string also shows how many forms were read.
std::string readOne(const std::string& text) {
    try {
        auto forms = LispReader::read(u16(text));
        std::string out;
        for (const auto& f : forms) out += (out.empty() ? "" : " | ") + utf16ToUtf8(f.sexp.description());
        return out;
    } catch (const LispReader::ReadError& e) {
        return "error:" + std::string(e.what());
    }
}

} // namespace

TEST(LispReader, ReadsAndPrintsForms) {
    struct Case {
        std::string text;
        std::string printed;
    };
    // Several rows pin where a token ends: "#s(a)" is two forms, "?ab" is ?a and then b, and "1e"
    // has no exponent digits and prints unchanged. 9223372036854775808 is one past the signed
    // 64-bit maximum and must still keep its digits.
    const Case cases[] = {
        {"", ""},
        {"  ; only a comment\n", ""},
        {"'(a . b)", "'(a . b)"},
        {"(quote a b)", "(quote a b)"},
        {"(a .b)", "(a .b)"},
        {"#'car", "#'car"},
        {"#x10", "#x10"},
        {"#s(a)", "#s | (a)"},
        {"`(a ,b ,@c)", "`(a ,b ,@c)"},
        {"' ; comment\n x", "'x"},
        {"+5 ++5 +-5 -0 007", "5 | 5 | -5 | 0 | 7"},
        {"1. .5 1e5 -2.5e-3 1E5 1e .", "1.0 | 0.5 | 100000.0 | -0.0025 | 1E5 | 1e | ."},
        {"9223372036854775807 9223372036854775808", "9223372036854775807 | 9223372036854775808"},
        {"1+ 1- + -", "1+ | 1- | + | -"},
        {"a\\ b", "a b"},
        {"?a ?\\n ?\\s ?\\C-a ?\\M-\\C-x ?\\A ?\\( ?\\\\", "?a | ?\n | ?  | ?a | ?x | ?A | ?( | ?\\"},
        {"?ab", "?a | b"},
        {"\"a\\tb\"", "\"a\tb\""},
        {"\"x\ny\"", "\"x\\ny\""},
        {"\"a\\ b\\\nc\\q\\\"\\\\\"", "\"abcq\\\"\\\\\""},
        {"[a (b) \"c\"]", "[a (b) \"c\"]"},
        {"()", "()"},
        {"nil", "nil"},
        {"1.0e20 1e-5 0.0001 -0.0", "1e+20 | 1e-05 | 0.0001 | -0.0"},
        // A dot with no element before it gives the tail; a list tail joins the list.
        {"( . a)", "a"},
        {"(a . (b c))", "(a b c)"},
        {"(a . (b . c))", "(a b . c)"},
        {"(a . nil)", "(a)"},
    };
    for (const auto& c : cases) EXPECT_EQ(readOne(c.text), c.printed) << c.text;
}

TEST(LispReader, ReportsErrorsWithTheirLine) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The line is the one reached when reading failed, not where the form opened. "(a ." stops
    // right at the dot and is an unclosed list, while one more space makes the reader look for a
    // tail.
    const Case cases[] = {
        {"'", "error:line 1: unexpected end of file"},
        {"(a .", "error:line 1: unclosed list"},
        {"(a . ", "error:line 1: unexpected end of file"},
        {")", "error:line 1: unexpected )"},
        {"(a ]", "error:line 1: unexpected ]"},
        {"(a . b c)", "error:line 1: bad dotted list"},
        {"[a . b]", "error:line 1: bad vector"},
        {"(a\n\n", "error:line 3: unclosed list"},
        {"[a", "error:line 1: unclosed list"},
        {"\n\n\n\"abc", "error:line 4: unclosed string"},
        {"\"abc\\", "error:line 1: unclosed string"},
        {"?", "error:line 1: bad character"},
        {"?\\", "error:line 1: bad character"},
        {"?\\C-", "error:line 1: bad character"},
        {"(a) (b", "error:line 1: unclosed list"},
    };
    for (const auto& c : cases) EXPECT_EQ(readOne(c.text), c.error) << c.text;

    const LispReader::ReadError e(4, u"unclosed string");
    EXPECT_EQ(utf16ToUtf8(e.description()), "line 4: unclosed string");
    EXPECT_EQ(std::string(e.what()), "line 4: unclosed string");
    EXPECT_EQ(e, LispReader::ReadError(4, u"unclosed string"));
}

TEST(LispReader, FormsCarryTheirLines) {
    const auto forms = LispReader::read(u"; comment\nx\n\n(a\n b) \"s\nt\" y");
    ASSERT_EQ(forms.size(), 4u);
    EXPECT_EQ(forms[0].line, 2);
    EXPECT_EQ(forms[1].line, 4);
    EXPECT_EQ(forms[2].line, 5);
    EXPECT_EQ(forms[3].line, 6);
}

TEST(LispReader, ReadFirstCountsCharactersTaken) {
    auto [form, length] = LispReader::readFirst(u"(f \"e\u0301\") rest");
    EXPECT_EQ(utf16ToUtf8(form.description()), "(f \"e\u0301\")");
    EXPECT_EQ(length, 7); // the accented letter is one character
    EXPECT_THROW(LispReader::readFirst(u"   "), LispReader::ReadError);
    // A cursor reads one form and stops after it.
    LispReader::Reader reader(U"abc def");
    // form() must run before index is checked; it leaves the cursor on the space, at 3, without
    // taking it.
    EXPECT_EQ(utf16ToUtf8(reader.form().description()), "abc");
    EXPECT_EQ(reader.index, 3u);
}

TEST(LispReader, AccessorsFollowTheDataModel) {
    const auto value = [](const char* text) { return LispReader::readFirst(u16(text)).first; };
    // nil counts as a list of zero elements but has no head, and the equality test below keeps it
    // apart from ().
    EXPECT_EQ(value("nil").elements()->size(), 0u);
    EXPECT_FALSE(value("[1]").elements());
    EXPECT_FALSE(value("(a . b)").elements());
    EXPECT_EQ(value("(foo 1)").head(), u"foo");
    EXPECT_FALSE(value("((foo))").head());
    EXPECT_FALSE(value("nil").head());
    EXPECT_EQ(value("\"s\"").stringText(), u"s");
    EXPECT_EQ(value("12").integerValue(), 12);
    EXPECT_FALSE(value("?a").integerValue());
}

TEST(LispReader, EqualityIsStructuralAndNeverCrossesKinds) {
    const auto value = [](const char* text) { return LispReader::readFirst(u16(text)).first; };
    // The first string holds e plus a combining accent and the second the single character U+00E9,
    // so strings must compare by canonical equivalence, not unit by unit.
    EXPECT_EQ(value("(a \"e\u0301\" 1 (2 . 3) [x])"), value("(a \"\u00e9\" 1 (2 . 3) [x])"));
    EXPECT_NE(value("1"), value("1.0"));
    EXPECT_NE(value("97"), value("?a"));
    EXPECT_NE(value("()"), value("nil"));
    EXPECT_NE(value("[1]"), value("(1)"));
    EXPECT_EQ(value("0.0"), value("-0.0"));
    EXPECT_EQ(value("(a . (b))"), value("(a b)"));
    // The same object stands on both sides, so a shortcut that treats identical storage as equal
    // would break this.
    const Sexp nan = Sexp::floating(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NE(nan, nan);
    EXPECT_EQ(utf16ToUtf8(Sexp::character(0xD800).description()), "?");
    EXPECT_EQ(utf16ToUtf8(Sexp::floating(std::numeric_limits<double>::infinity()).description()), "inf");
}

TEST(LispReader, DeepInputFailsCleanlyAndDeepValuesAreSafe) {
    // Far past the nesting bound: a read error, not a crash.
    std::u16string deep(200000, u'(');
    deep += std::u16string(200000, u')');
    try {
        LispReader::read(deep);
        FAIL() << "deep text was read";
    } catch (const LispReader::ReadError& e) {
        EXPECT_EQ(e.message, u"too deeply nested");
    }
    // Quote marks nest without brackets, so they have to count towards the bound too.
    std::u16string quotes(200000, u'\'');
    quotes += u"a";
    EXPECT_THROW(LispReader::read(quotes), LispReader::ReadError);

    // Just inside the bound, reading, printing, comparing and dropping work.
    std::u16string ok(LispReader::maxNesting, u'(');
    ok += std::u16string(LispReader::maxNesting, u')');
    const auto forms = LispReader::read(ok);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].sexp.description(), ok);

    // A value built 250,000 levels deep.
    Sexp value = Sexp::integer(1);
    // Sexp::list is called directly, so the reader's bound doesn't apply. Comparing, printing and
    // destroying these values must cope with the full depth.
    for (int i = 0; i < 250000; ++i) value = Sexp::list({value});
    Sexp copy = Sexp::integer(1);
    for (int i = 0; i < 250000; ++i) copy = Sexp::list({copy});
    EXPECT_EQ(value, copy);
    // One digit plus 250,000 pairs of brackets is 500,001 characters.
    EXPECT_EQ(value.description().size(), 500001u);
}
