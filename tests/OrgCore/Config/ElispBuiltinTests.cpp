/*
 * Checks what an Elisp interpreter's builtins return for numbers, printing, format, lists and
 * strings, and what its guards refuse for closures and in-place changes. Most tests hand
 * expectRows pairs of Lisp source and expected outcome: "ok:" comes before the printed value,
 * "signal:" before a Lisp error message, and "unsupported:" before a reason for declining to
 * evaluate. A row starts from a new interpreter, so its closure numbers and variables do not
 * depend on the rows above it. Where state must last between evaluations, a test keeps an Elisp
 * object and passes it to run, and the order of those calls then matters because output, variables
 * and redefinitions build up. Number reading, printing, normalising and closure detection are also
 * called directly as static functions of Elisp.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "ElispHarness.h"

using namespace quivane;
using quivane::testing::expectRows;
using quivane::testing::run;

// Addition keeps an integer total until it meets a float. So 9223372036854775807 plus 1 leaves the
// integer range before 0.5 is seen, while a leading 0.5 makes the whole sum floating point.
// Division instead looks at all its arguments first: (/ 7 2 2.0) is 3.5 / 2.0 = 1.75, where
// dividing step by step would truncate 7 / 2 to 3 and give 1.5.
TEST(ElispNumbers, Arithmetic) {
    // Integers are signed 64-bit and never wrap. The smallest one is built as (-
    // -9223372036854775807 1), and negating it, taking its abs or dividing it by -1 is unsupported
    // because the positive result would not fit; % and mod by -1 are refused for it as well. The
    // two remainders differ in sign: % follows the dividend, so -7 by 2 gives -1, and mod follows
    // the divisor, giving 1. A zero divisor is noticed before a wrong type, as (% 'a 0) shows. One
    // float among the arguments of max or min makes the result a float.
    expectRows({
        {"(+)", "ok:0"},
        {"(*)", "ok:1"},
        {"(-)", "ok:0"},
        {"(- 5)", "ok:-5"},
        {"(- 0.0)", "ok:-0.0"},
        {"(+ ?a)", "ok:97"},
        {"(+ (car '(?a)))", "ok:97"},
        {"(+ 1 2.0)", "ok:3.0"},
        {"(* 2 3)", "ok:6"},
        {"(- 10 1 2)", "ok:7"},
        {"(+ 1 'a)", "signal:Wrong type argument: number-or-marker-p, a"},
        {"(- 9223372036854775807 -1)", "unsupported:integer size"},
        {"(- -9223372036854775807 1)", "ok:-9223372036854775808"},
        {"(- -9223372036854775807 2)", "unsupported:integer size"},
        {"(- (- -9223372036854775807 1))", "unsupported:integer size"},
        {"(* 4294967296 4294967296)", "unsupported:integer size"},
        {"(+ 9223372036854775807 1 0.5)", "unsupported:integer size"},
        {"(+ 0.5 9223372036854775807 1)", "ok:9.223372036854776e+18"},
        {"(/ 7 2)", "ok:3"},
        {"(/ -7 2)", "ok:-3"},
        {"(/ 7 2.0)", "ok:3.5"},
        {"(/ 7 2 2.0)", "ok:1.75"},
        {"(/ 1.0 0)", "ok:1.0e+INF"},
        {"(/ -1.0 0)", "ok:-1.0e+INF"},
        {"(/ 0.0 0)", "ok:-0.0e+NaN"},
        {"(/ 1 0)", "signal:Arithmetic error"},
        {"(/ 4)", "ok:0"},
        {"(/ -1)", "ok:-1"},
        {"(/ 0)", "signal:Arithmetic error"},
        {"(/ 4.0)", "ok:0.25"},
        {"(/)", "signal:Wrong number of arguments: /, 0"},
        {"(/ (- -9223372036854775807 1) -1)", "unsupported:integer size"},
        {"(% 7 -2)", "ok:1"},
        {"(% -7 2)", "ok:-1"},
        {"(% 1 0)", "signal:Arithmetic error"},
        {"(% 1.5 1)", "signal:Wrong type argument: integerp, 1.5"},
        {"(% 'a 0)", "signal:Arithmetic error"},
        {"(% (- -9223372036854775807 1) -1)", "unsupported:integer size"},
        {"(mod -7 2)", "ok:1"},
        {"(mod 7 -2)", "ok:-1"},
        {"(mod 5.5 2)", "ok:1.5"},
        {"(mod -1 3.0)", "ok:2.0"},
        {"(mod 1 0)", "signal:Arithmetic error"},
        {"(mod (- -9223372036854775807 1) -1)", "unsupported:integer size"},
        {"(1+ 1.5)", "ok:2.5"},
        {"(1+ 9223372036854775807)", "unsupported:integer size"},
        {"(1- (- -9223372036854775807 1))", "unsupported:integer size"},
        {"(abs -0.0)", "ok:0.0"},
        {"(abs -3)", "ok:3"},
        {"(abs (- -9223372036854775807 1))", "unsupported:integer size"},
        {"(max 1 2.0 2)", "ok:2.0"},
        {"(max 3 2.0)", "ok:3.0"},
        {"(min 1 1.0)", "ok:1.0"},
        {"(max 1 3 2)", "ok:3"},
        {"(max)", "signal:Wrong number of arguments: max, 0"},
        {"(float 3)", "ok:3.0"},
    });
}

// Ties in round go to the even neighbour, with or without a divisor: 0.5 gives 0, 1.5 gives 2, 5
// by 2 is 2.5 and gives 2, and 7 by 2 is 3.5 and gives 4. A zero divisor, even -0.0, is an
// arithmetic error, while a NaN or a float too large for an integer is an overflow error with a
// text of its own.
TEST(ElispNumbers, RoundingComparisonAndTests) {
    // Comparisons check the type of every argument even when the answer is already settled: in (<
    // 2 1 'a) the first pair fails, yet the symbol still signals. A character literal turns into
    // an integer only when it is evaluated, so numberp accepts ?a but not the ?a taken out of a
    // quoted list, although arithmetic takes both.
    expectRows({
        {"(floor -1.5)", "ok:-2"},
        {"(ceiling -1.5)", "ok:-1"},
        {"(truncate -1.5)", "ok:-1"},
        {"(round 0.5)", "ok:0"},
        {"(round 1.5)", "ok:2"},
        {"(round 2.5)", "ok:2"},
        {"(round -2.5)", "ok:-2"},
        {"(round 3.5)", "ok:4"},
        {"(floor 5 nil)", "ok:5"},
        {"(floor 7 2)", "ok:3"},
        {"(floor -7 2)", "ok:-4"},
        {"(round 5 2)", "ok:2"},
        {"(round 7 2)", "ok:4"},
        {"(floor 1 0)", "signal:Arithmetic error"},
        {"(floor 1 -0.0)", "signal:Arithmetic error"},
        {"(floor 1.0e30)", "signal:Arithmetic overflow error"},
        {"(floor (/ 0.0 0.0))", "signal:Arithmetic overflow error"},
        {"(= 1 1.0)", "ok:t"},
        {"(= 9007199254740993 9007199254740992)", "ok:nil"},
        {"(< 9007199254740992 9007199254740993)", "ok:nil"},
        {"(< 1 2 2)", "ok:nil"},
        {"(<= 1 2 2)", "ok:t"},
        {"(= 1)", "ok:t"},
        {"(> 3 2 1)", "ok:t"},
        {"(>= 1 2)", "ok:nil"},
        {"(< 2 1 'a)", "signal:Wrong type argument: number-or-marker-p, a"},
        {"(/= 1 1.0)", "ok:nil"},
        {"(/= 1 2)", "ok:t"},
        {"(zerop -0.0)", "ok:t"},
        {"(zerop 'a)", "signal:Wrong type argument: number-or-marker-p, a"},
        {"(numberp (car '(?a)))", "ok:nil"},
        {"(numberp ?a)", "ok:t"},
        {"(numberp \"1\")", "ok:nil"},
        {"(integerp ?a)", "ok:t"},
        {"(integerp (car '(?a)))", "ok:nil"},
        {"(floatp 1.0)", "ok:t"},
        {"(integerp 1 2)", "signal:Wrong number of arguments: integerp, 2"},
        {"(number-to-string 1.5)", "ok:\"1.5\""},
        {"(int-to-string 1.0e20)", "ok:\"1e+20\""},
        {"(number-to-string -7)", "ok:\"-7\""},
    });
}

// Only a numeric prefix counts, after leading spaces, tabs and newlines; a carriage return is not
// skipped, so "\r5" gives 0. An exponent needs digits to belong to the number: "1e" reads as 1,
// while "1.5e+2x" reads as 150.0. A dot with no digits after it leaves an integer. Integer text
// beyond 64 bits turns into a float instead of failing, and text without a number gives 0.
TEST(ElispNumbers, StringToNumber) {
    struct Case {
        std::u16string text;
        std::string printed;
    };
    const Case cases[] = {
        {u"12abc", "12"},    {u" 3", "3"},       {u"\t\n-4", "-4"},  {u"1e3", "1000.0"}, {u"0x10", "0"},
        {u"1.", "1"},        {u"+1.", "1"},      {u".5", "0.5"},     {u"-.5e1", "-5.0"}, {u"abc", "0"},
        {u"", "0"},          {u"99999999999999999999", "1e+20"},     {u"\r5", "0"},      {u"1e", "1"},
        {u"-", "0"},         {u"1.5e+2x", "150.0"}, {u"9223372036854775808.", "9.223372036854776e+18"},
    };
    // The result is compared as printed text, which tells the integer 1 from the float 1.0 and
    // keeps both kinds in one table. The input is added to the failure message to show which case
    // broke.
    for (const auto& c : cases)
        EXPECT_EQ(utf16ToUtf8(Elisp::printed(Elisp::stringToNumber(c.text), true)), c.printed) << utf16ToUtf8(c.text);
    // The second argument does not change how the digits are read: the answer is 12, not the 18
    // that "12" means in base 16.
    EXPECT_EQ(run("(string-to-number \"12\" 16)"), "ok:12");
    EXPECT_EQ(run("(string-to-number 12)"), "signal:Wrong type argument: stringp, 12");
}

// The text must be the shortest that reads back as the same double, so 0.1 + 0.2 needs all of
// 0.30000000000000004 while 0.5 needs one digit. A whole value without an exponent gets ".0", or
// it would read back as an integer.
TEST(ElispNumbers, FloatTextIsShortestAndLocaleFree) {
    struct Case {
        double value;
        std::string text;
    };
    // Signs survive where numeric comparison cannot see them: -0.0 equals 0.0, and a NaN equals
    // nothing, so both are told apart by their text alone.
    const Case cases[] = {
        {1.0, "1.0"},         {0.5, "0.5"},    {1e20, "1e+20"},   {-1e-5, "-1e-05"},  {100.0, "100.0"},
        {-2.25, "-2.25"},     {0.0001, "0.0001"}, {2.5e-7, "2.5e-07"}, {0.1 + 0.2, "0.30000000000000004"},
        {-0.0, "-0.0"},       {std::numeric_limits<double>::infinity(), "1.0e+INF"},
        {-std::numeric_limits<double>::infinity(), "-1.0e+INF"},
        {std::numeric_limits<double>::quiet_NaN(), "0.0e+NaN"},
        {-std::numeric_limits<double>::quiet_NaN(), "-0.0e+NaN"},
        {123456789012345.0, "123456789012345.0"},
    };
    // The pointer that setlocale returns may be overwritten by the next call, so the name is
    // copied into a string before the locale changes.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    // If the locale is missing, setlocale returns null and changes nothing; the checks below then
    // still pass, but they no longer prove anything about the decimal comma.
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // a decimal comma, where installed
    for (const auto& c : cases) EXPECT_EQ(utf16ToUtf8(Elisp::floatText(c.value)), c.text) << c.value;
    // Covers three separate conversions in one go: printing a float, reading one from text, and a
    // %.2f directive. The usual C library routines for each follow the locale's decimal point.
    EXPECT_EQ(run("(list 1.5 (string-to-number \"2.5\") (format \"%.2f\" 3.25))"), "ok:(1.5 2.5 \"3.25\")");
    // The locale belongs to the whole process, so leaving it changed would affect tests that run
    // later. EXPECT checks do not leave the function, so this line is reached after a mismatch
    // too.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(ElispPrint, PrintedForms) {
    // The text is read but not evaluated, so the quote form and dotted pairs print just as the
    // reader built them. The flag true gives the form that can be read back, with quotes and
    // escapes; false gives the plain text that princ writes.
    const auto printedBoth = [](const std::string& text) {
        const Sexp v = LispReader::readFirst(u16(text)).first;
        return utf16ToUtf8(Elisp::printed(v, true)) + " | " + utf16ToUtf8(Elisp::printed(v, false));
    };
    // C++ escaping hides one layer here. The Lisp source is "a\"b\\c", a string holding a"b\c; the
    // readable form puts both backslashes back and the plain form shows the five characters
    // themselves.
    EXPECT_EQ(printedBoth("\"a\\\"b\\\\c\""), "\"a\\\"b\\\\c\" | a\"b\\c");
    EXPECT_EQ(printedBoth("(\"x\")"), "(\"x\") | (x)");
    EXPECT_EQ(printedBoth("(1 . 2)"), "(1 . 2) | (1 . 2)");
    EXPECT_EQ(printedBoth("[]"), "[] | []");
    // The empty list and nil have one printed form, so a printed value does not tell which of them
    // the reader saw.
    EXPECT_EQ(printedBoth("()"), "nil | nil");
    EXPECT_EQ(printedBoth("'x"), "(quote x) | (quote x)");
    EXPECT_EQ(printedBoth("?a"), "97 | 97");
    // A newline inside a string is written as it is, even in the readable form; of the characters
    // tried here, the quote and the backslash are the ones that get an escape.
    EXPECT_EQ(printedBoth("\"l1\nl2\""), "\"l1\nl2\" | l1\nl2");
    // The quoting choice reaches strings at any depth, here one in a dotted tail inside a vector
    // inside a list, and an empty list nested in the value prints as nil.
    EXPECT_EQ(printedBoth("(a [b (c . \"d\")] ())"), "(a [b (c . \"d\")] nil) | (a [b (c . d)] nil)");
}

// Arguments are converted to suit the directive: %d drops the fraction towards zero, so -3.7 gives
// -3, and the floating directives accept integers. A float with no integer value in range signals
// overflow. %x shows a negative number as its 64-bit two's complement, so -1 becomes sixteen f
// digits. Too few arguments signal, while extra ones are ignored.
TEST(ElispPrint, FormatDirectives) {
    // Width includes the sign, so %05d of -42 gives -0042, five characters in all. Padding counts
    // visible characters: an e followed by a combining accent fills one column, and %3s adds two
    // spaces. The # flag keeps what %g would strip, turning 1.5 into 1.50000. %+.1f of 2.25 gives
    // +2.2 because 2.25 is an exact tie and goes to the even digit. In %1$s the 1 is read as a
    // width, which leaves $ as the unknown directive named in the error.
    expectRows({
        {"(format \"%5s\" \"ab\")", "ok:\"   ab\""},
        {"(format \"%-5s|\" \"ab\")", "ok:\"ab   |\""},
        {"(format \"%.2s\" \"abcd\")", "ok:\"ab\""},
        {"(format \"%S\" \"a\")", "ok:\"\\\"a\\\"\""},
        {"(format \"%s\" 'foo)", "ok:\"foo\""},
        {"(format \"%s\" 1.5)", "ok:\"1.5\""},
        {"(format \"%d\" 3.7)", "ok:\"3\""},
        {"(format \"%d\" -3.7)", "ok:\"-3\""},
        {"(format \"%d\" 1e300)", "signal:Arithmetic overflow"},
        {"(format \"%d\" (/ 0.0 0.0))", "signal:Arithmetic overflow"},
        {"(format \"%05.1f\" 2)", "ok:\"002.0\""},
        {"(format \"%x\" 255)", "ok:\"ff\""},
        {"(format \"%X\" 255)", "ok:\"FF\""},
        {"(format \"%x\" -1)", "ok:\"ffffffffffffffff\""},
        {"(format \"%o\" 8)", "ok:\"10\""},
        {"(format \"%#o %#x\" 8 255)", "ok:\"010 0xff\""},
        {"(format \"%+d % d %05d %-4d| %.3d\" 5 5 -42 7 7)", "ok:\"+5  5 -0042 7   | 007\""},
        {"(format \"%c\" 65)", "ok:\"A\""},
        {"(format \"%3c\" ?b)", "ok:\"  b\""},
        {"(format \"%c\" -1)", "signal:Invalid character: -1"},
        {"(format \"%c\" \"a\")", "signal:Wrong type argument: integerp, \"a\""},
        {"(format \"%%\")", "ok:\"%\""},
        {"(format \"100%\")", "signal:Format string ends in middle of format specifier"},
        {"(format \"%-\")", "signal:Format string ends in middle of format specifier"},
        {"(format \"%5.\")", "signal:Format string ends in middle of format specifier"},
        {"(format \"%q\")", "signal:Invalid format operation %q"},
        {"(format \"%s%s\" 1)", "signal:Not enough arguments for format string"},
        {"(format \"%s\" 1 2 3)", "ok:\"1\""},
        {"(format \"%e\" 1234.5)", "ok:\"1.234500e+03\""},
        {"(format \"%.2e\" 0)", "ok:\"0.00e+00\""},
        {"(format \"%g %g\" 0.0001 1e10)", "ok:\"0.0001 1e+10\""},
        {"(format \"%#g|%#.3g|%#g|%#.0f|%#.0e\" 1.5 100 1e-10 3 3)", "ok:\"1.50000|100.|1.00000e-10|3.|3.e+00\""},
        {"(format \"%f\" -0.5)", "ok:\"-0.500000\""},
        {"(format \"%+.1f\" 2.25)", "ok:\"+2.2\""},
        {"(format \"%d\" \"x\")", "signal:Wrong type argument: number-or-marker-p, \"x\""},
        {"(format 5)", "signal:Wrong type argument: stringp, 5"},
        {"(format)", "signal:Wrong number of arguments: format, 0"},
        {"(format \"%s\" '(1 \"a\"))", "ok:\"(1 a)\""},
        {"(format \"%S\" '(1 \"a\"))", "ok:\"(1 \\\"a\\\")\""},
        {"(format \"%%s %s\" 1)", "ok:\"%s 1\""},
        {"(format \"%3s|\" \"e\u0301\")", "ok:\"  e\u0301|\""},
        // Text from the control string never reaches a C format.
        {"(format \"%n%s\" 1)", "signal:Invalid format operation %n"},
        {"(format \"%1$s\" 1)", "signal:Invalid format operation %$"},
        {"(format \"%99999999999999999999s\" 1)", "signal:Too long for format"},
        {"(length (format \"%1000000s\" 1))", "ok:1000000"},
    });
}

// Lists and strings carry no identity, so eq is nil for them even when both arguments are the same
// variable. Numbers, symbols and nil compare by value, which also makes ?a eq to 97. Strings are
// equal under canonical equivalence, so é matches e plus a combining accent, although length still
// counts that pair as 2.
TEST(ElispLists, ListBuiltins) {
    // append copies the elements of its earlier arguments and uses the last as the tail unchanged,
    // which is why a final 2 gives (1 . 2) and a final vector stays whole. Out-of-range access
    // depends on the function: nth treats -1 as 0 and gives nil past the end, elt on a non-empty
    // list gives nil past the end but signals for -1, and aref signals. number-sequence allows
    // 1,000,000 elements, so 0 to 999999 passes and 0 to 1000000 is one too many. A sequence
    // ending at the largest integer must stop without computing a next element, which would
    // overflow.
    expectRows({
        {"(eq 'a 'a)", "ok:t"},
        {"(eq 1 1)", "ok:t"},
        {"(eq 1 1.0)", "ok:nil"},
        {"(eq 0.0 -0.0)", "ok:t"},
        {"(eq \"a\" \"a\")", "ok:nil"},
        {"(eq '(1) '(1))", "ok:nil"},
        {"(let ((x '(1))) (eq x x))", "ok:nil"},
        {"(eq nil '())", "ok:t"},
        {"(eql 1.0 1.0)", "ok:t"},
        {"(eq ?a 97)", "ok:t"},
        {"(equal \"abc\" \"abc\")", "ok:t"},
        {"(equal '(1 (2 . 3)) '(1 (2 . 3)))", "ok:t"},
        {"(equal 1 1.0)", "ok:nil"},
        {"(equal [1 2] '(1 2))", "ok:nil"},
        {"(equal '(?a) '(97))", "ok:t"},
        {"(equal '(a . (b)) '(a b))", "ok:t"},
        {"(equal '(()) '(nil))", "ok:t"},
        {"(equal \"e\u0301\" \"\u00e9\")", "ok:t"},
        {"(not nil)", "ok:t"},
        {"(null '())", "ok:t"},
        {"(not 0)", "ok:nil"},
        {"(listp '(1 . 2))", "ok:t"},
        {"(listp [1])", "ok:nil"},
        {"(consp nil)", "ok:nil"},
        {"(consp '(1))", "ok:t"},
        {"(symbolp nil)", "ok:t"},
        {"(symbolp \"a\")", "ok:nil"},
        {"(car nil)", "ok:nil"},
        {"(cdr nil)", "ok:nil"},
        {"(cdr '(1))", "ok:nil"},
        {"(cdr '(1 . 2))", "ok:2"},
        {"(cdr '(1 2 . 3))", "ok:(2 . 3)"},
        {"(car 5)", "signal:Wrong type argument: listp, 5"},
        {"(condition-case e (car 5) (wrong-type-argument e))", "ok:(wrong-type-argument listp 5)"},
        {"(condition-case e (length 5) (wrong-type-argument e))", "unsupported:the data of this error"},
        {"(car 1 2)", "signal:Wrong number of arguments: car, 2"},
        {"(cadr '(1 2 3))", "ok:2"},
        {"(cddr '(1 2 3))", "ok:(3)"},
        {"(cadr 5)", "signal:Wrong type argument: listp, 5"},
        {"(cons 1 2)", "ok:(1 . 2)"},
        {"(cons 1 nil)", "ok:(1)"},
        {"(cons 1 '(2 . 3))", "ok:(1 2 . 3)"},
        {"(cons 1 [2])", "ok:(1 . [2])"},
        {"(list)", "ok:nil"},
        {"(list 1 'a \"s\")", "ok:(1 a \"s\")"},
        {"(nth 5 '(a b))", "ok:nil"},
        {"(nth -1 '(a b))", "ok:a"},
        {"(nth 1 '(a b))", "ok:b"},
        {"(nth 1 5)", "signal:Wrong type argument: listp, 5"},
        {"(nth 'x '(a))", "signal:Wrong type argument: integerp, x"},
        {"(nthcdr 0 5)", "ok:5"},
        {"(nthcdr 1 5)", "signal:Wrong type argument: listp, 5"},
        {"(nthcdr 2 '(1 2 . 3))", "ok:3"},
        {"(nthcdr 9 '(1 2))", "ok:nil"},
        {"(elt '(a b) 2)", "ok:nil"},
        {"(elt '(a b) -1)", "signal:Args out of range"},
        {"(elt nil 0)", "signal:Args out of range"},
        {"(aref '(a b) 2)", "signal:Args out of range"},
        {"(elt \"abc\" 1)", "ok:98"},
        {"(aref [1 2] 1)", "ok:2"},
        {"(aref \"abc\" 3)", "signal:Args out of range"},
        {"(append)", "ok:nil"},
        {"(append '(1) 2)", "ok:(1 . 2)"},
        {"(append nil 2)", "ok:2"},
        {"(append \"ab\" nil)", "ok:(97 98)"},
        {"(append '(1) [2 3])", "ok:(1 . [2 3])"},
        {"(append '(1 . 2) nil)", "signal:Wrong type argument: listp, (1 . 2)"},
        {"(append [1] '(2 . 3))", "ok:(1 2 . 3)"},
        {"(append '(1) '(2) nil)", "ok:(1 2)"},
        {"(length \"e\u0301\")", "ok:2"},
        {"(length [1 2])", "ok:2"},
        {"(length '(1 . 2))", "signal:Wrong type argument: listp, (1 . 2)"},
        {"(length nil)", "ok:0"},
        {"(reverse [1 2])", "signal:Wrong type argument: listp, [1 2]"},
        {"(reverse \"ab\")", "ok:\"ba\""},
        {"(reverse \"ae\u0301\")", "ok:\"e\u0301a\""},
        {"(reverse '(1 2 3))", "ok:(3 2 1)"},
        {"(reverse nil)", "ok:nil"},
        {"(number-sequence 1)", "ok:(1)"},
        {"(number-sequence 1 nil)", "ok:(1)"},
        {"(number-sequence 1 3)", "ok:(1 2 3)"},
        {"(number-sequence 1 0)", "ok:nil"},
        {"(number-sequence 0 10 3)", "ok:(0 3 6 9)"},
        {"(number-sequence 5 1 -2)", "ok:(5 3 1)"},
        {"(number-sequence 1 2 0)", "signal:The increment can not be zero"},
        {"(number-sequence 0 1000000)", "signal:Too many elements for number-sequence"},
        {"(length (number-sequence 0 999999))", "ok:1000000"},
        {"(number-sequence 9223372036854775806 9223372036854775807)", "ok:(9223372036854775806 9223372036854775807)"},
        {"(memq 'c '(a b c d))", "ok:(c d)"},
        {"(member \"b\" '(\"a\" \"b\"))", "ok:(\"b\")"},
        {"(memq \"b\" '(\"a\" \"b\"))", "ok:nil"},
        {"(memq 'a '(b . a))", "ok:nil"},
        {"(memq 'a 5)", "ok:nil"},
        {"(assq 'b '((a . 1) (b . 2)))", "ok:(b . 2)"},
        {"(assoc \"b\" '((\"a\" . 1) (\"b\" . 2)))", "ok:(\"b\" . 2)"},
        {"(assq 'x '(1 (x . 2)))", "ok:(x . 2)"},
        {"(assoc \"b\" '((\"B\" . 1)) 'ignored-test)", "ok:nil"},
        {"(assq nil '(nil (a)))", "ok:nil"},
        {"(assq 'a 5)", "signal:Wrong type argument: listp, 5"},
        {"(delq 'a '(a b a))", "ok:(b)"},
        {"(delete \"a\" '(\"a\" \"b\"))", "ok:(\"b\")"},
        {"(delete 1 [1 2])", "signal:Wrong type argument: listp, [1 2]"},
        {"(delq 'a '(a))", "ok:nil"},
        {"(identity 3)", "ok:3"},
        {"(ignore 1 2)", "ok:nil"},
        {"(apply '+ 1 2 '(3 4))", "ok:10"},
        {"(apply '+)", "ok:0"},
        {"(apply '+ 1 2)", "signal:Wrong type argument: listp, 2"},
        {"(funcall '+ 1 2)", "ok:3"},
        {"(funcall)", "signal:Wrong number of arguments: funcall, 0"},
        {"(mapcar '1+ \"ab\")", "ok:(98 99)"},
        {"(mapcar '1+ [1 2])", "ok:(2 3)"},
        {"(mapcar '1+ nil)", "ok:nil"},
        {"(mapcar (lambda (x) (* x x)) '(1 2 3))", "ok:(1 4 9)"},
        {"(mapc 'ignore '(1 2))", "ok:(1 2)"},
        {"(mapconcat 'identity '(\"a\" \"b\") \"-\")", "ok:\"a-b\""},
        {"(mapconcat 'identity '(\"a\" \"b\"))", "ok:\"ab\""},
        {"(mapconcat 'identity '(\"a\") nil)", "signal:Wrong type argument: stringp, nil"},
        {"(mapconcat 'identity)", "signal:Wrong number of arguments: mapconcat, 1"},
        {"(mapconcat 'identity '((104 105) nil \"!\") \"\")", "ok:\"hi!\""},
        {"(mapconcat 'identity '(1))", "signal:Wrong type argument: sequencep, 1"},
    });
    // Output written by earlier calls of a mapping function stays when a later call fails.
    Elisp lisp;
    // princ runs before car inside the lambda, so the 1 is written before its own call fails; the
    // elements 2 and 3 are never reached.
    EXPECT_EQ(run(lisp, "(mapc (lambda (x) (princ x) (car x)) '(1 2 3))"),
              "signal:Wrong type argument: listp, 1");
    EXPECT_EQ(utf16ToUtf8(lisp.standardOutput()), "1");
    // Standard output builds up over the life of an interpreter, so a second one is needed to
    // compare the text from an empty start.
    Elisp other;
    // The if lets the calls for 1 and 2 succeed, and the third call fails only after it has
    // printed, so all three digits remain.
    EXPECT_EQ(run(other, "(mapc (lambda (x) (princ x) (if (= x 3) (car x))) '(1 2 3))"),
              "signal:Wrong type argument: listp, 3");
    EXPECT_EQ(utf16ToUtf8(other.standardOutput()), "123");
}

// concat takes strings, lists and vectors of character codes, and nil adds nothing. A code must be
// a real character: -1 is refused, and so is 55296, which is 0xD800, the first surrogate. Symbols
// stand for their names in string= and string<, but the prefix, suffix and stringp functions do
// not treat them as strings.
TEST(ElispStrings, StringBuiltins) {
    // string< orders by code point, not by UTF-16 unit: U+FFFF comes before U+10000, although the
    // latter is stored starting with the smaller unit 0xD800. substring counts code points too, so
    // index 1 steps over an emoji that takes two units, and negative indices count from the end.
    // Upcasing a string may lengthen it, as ß becomes SS, while upcasing a character code yields
    // one code. For capitalize, a digit or an apostrophe does not start a new word, so "1st" is
    // unchanged and "don't" keeps its small t; text beyond ASCII is refused.
    expectRows({
        {"(concat \"ab\" nil '(99) [100])", "ok:\"abcd\""},
        {"(concat)", "ok:\"\""},
        {"(concat 1)", "signal:Wrong type argument: sequencep, 1"},
        {"(concat '(1.5))", "signal:Wrong type argument: integerp, 1.5"},
        {"(concat '(-1))", "signal:Invalid character: -1"},
        {"(concat '(55296))", "signal:Invalid character: 55296"},
        {"(message nil)", "ok:nil"},
        {"(message \"x=%d\" 3)", "ok:\"x=3\""},
        {"(error \"bad %s\" 'thing)", "signal:bad thing"},
        {"(error)", "signal:"},
        {"(prin1-to-string \"a\")", "ok:\"\\\"a\\\"\""},
        {"(prin1-to-string \"a\" t)", "ok:\"a\""},
        {"(prin1-to-string \"a\" nil)", "ok:\"\\\"a\\\"\""},
        {"(string= 'abc \"abc\")", "ok:t"},
        {"(string= nil \"nil\")", "ok:t"},
        {"(string= '() \"nil\")", "ok:t"},
        {"(string= \"e\u0301\" \"\u00e9\")", "ok:t"},
        {"(string= 1 \"1\")", "signal:Wrong type argument: stringp, 1"},
        {"(string-equal \"a\" \"b\")", "ok:nil"},
        {"(string< 'a 'b)", "ok:t"},
        {"(string< \"a\" \"a\")", "ok:nil"},
        {"(string< \"\" \"a\")", "ok:t"},
        {"(string< \"Z\" \"a\")", "ok:t"},
        {"(string< \"\uffff\" \"\U00010000\")", "ok:t"},
        {"(string-lessp 'a 'b)", "ok:t"},
        {"(string-lessp 1 2 3)", "signal:Wrong number of arguments: string<, 3"},
        {"(stringp nil)", "ok:nil"},
        {"(stringp \"\")", "ok:t"},
        {"(stringp 'a)", "ok:nil"},
        {"(string-prefix-p \"ab\" \"abc\")", "ok:t"},
        {"(string-suffix-p \"bc\" \"abc\")", "ok:t"},
        {"(string-prefix-p \"\" \"abc\")", "ok:t"},
        {"(string-prefix-p 'a \"abc\")", "signal:Wrong type argument: stringp, a"},
        {"(string-prefix-p \"a\" 'abc)", "signal:Wrong type argument: stringp, abc"},
        {"(string-prefix-p \"AB\" \"abc\" t)", "ok:nil"},
        // Whole user-perceived characters, under canonical equivalence.
        {"(string-prefix-p \"e\" \"e\u0331x\")", "ok:nil"},
        {"(string-suffix-p \"x\" \"e\u0331x\")", "ok:t"},
        {"(string-prefix-p \"\U0001F44D\" \"\U0001F44D\U0001F3FD\")", "ok:nil"},
        {"(string-suffix-p \"\u0301\" \"e\u0301\")", "ok:nil"},
        {"(string-prefix-p \"\u00e9\" \"e\u0301t\u00e9\")", "ok:t"},
        {"(string-suffix-p \"e\u0301\" \"\u00e9t\u00e9\")", "ok:t"},
        {"(string-empty-p nil)", "ok:nil"},
        {"(string-empty-p \"\")", "ok:t"},
        {"(upcase \"hello\")", "ok:\"HELLO\""},
        {"(upcase 97)", "ok:65"},
        {"(downcase \"\u00c0\")", "ok:\"\u00e0\""},
        {"(upcase \"\u00df\")", "ok:\"SS\""},
        {"(upcase 223)", "ok:83"},
        {"(upcase (car '(?a)))", "signal:Wrong type argument: stringp, ?a"},
        {"(upcase -1)", "signal:Invalid character: -1"},
        {"(capitalize \"hello world\")", "ok:\"Hello World\""},
        {"(capitalize \"HELLO-wORLD\")", "ok:\"Hello-World\""},
        {"(capitalize \"don't stop\")", "ok:\"Don't Stop\""},
        {"(capitalize \"1st\")", "ok:\"1st\""},
        {"(capitalize \"caf\u00e9\")", "unsupported:capitalize past ASCII"},
        {"(capitalize 97)", "signal:Wrong type argument: stringp, 97"},
        {"(substring \"hello\" 1 3)", "ok:\"el\""},
        {"(substring \"hello\" -3)", "ok:\"llo\""},
        {"(substring \"hello\" 0 -1)", "ok:\"hell\""},
        {"(substring \"hello\" nil 2)", "ok:\"he\""},
        {"(substring \"hello\" 2 1)", "signal:Args out of range"},
        {"(substring \"hello\" 0 6)", "signal:Args out of range"},
        {"(substring \"\U0001F600x\" 1)", "ok:\"x\""},
        {"(string-trim \"  a b \n\")", "ok:\"a b\""},
        {"(string-trim \"a\" \"b\")", "signal:Wrong number of arguments: string-trim, 2"},
        {"(string-trim \"\u3000x\u2028\")", "ok:\"x\""},
    });
}

TEST(ElispStrings, OutputAndMessages) {
    // One interpreter serves all the steps below, so the buffers hold the text of every earlier
    // call and the expected strings grow in call order.
    Elisp lisp;
    EXPECT_EQ(run(lisp, "(princ \"a\\\"b\")"), "ok:\"a\\\"b\"");
    EXPECT_EQ(run(lisp, "(prin1 \"q\")"), "ok:\"q\"");
    EXPECT_EQ(run(lisp, "(print 1)"), "ok:1");
    EXPECT_EQ(run(lisp, "(terpri)"), "ok:t");
    // Adds up four calls: princ wrote a"b without quotes, prin1 wrote "q" with them, print put a
    // newline on both sides of 1, and terpri added the last newline.
    EXPECT_EQ(utf16ToUtf8(lisp.standardOutput()), "a\"b\"q\"\n1\n\n");
    EXPECT_EQ(run(lisp, "(message \"x=%d\" 3)"), "ok:\"x=3\"");
    EXPECT_EQ(run(lisp, "(message nil)"), "ok:nil");
    // A nil message returns nil and adds no line, so just the first message is recorded, followed
    // by a newline.
    EXPECT_EQ(utf16ToUtf8(lisp.messages), "x=3\n");
    // The three printing functions write to the temporary buffer that becomes the result, but
    // message has its own destination and must not show up in the captured text.
    EXPECT_EQ(run(lisp, "(with-output-to-string (princ 1) (prin1 \"s\") (print 2) (message \"m\"))"),
              "ok:\"1\\\"s\\\"\n2\n\"");
    // One buffer, the one behind standardOutput, exists at rest; a count above 1 would mean that
    // the capture left its buffer behind and later output would go astray.
    EXPECT_EQ(lisp.outputs.size(), 1u);
    EXPECT_EQ(utf16ToUtf8(lisp.messages), "x=3\nm\n");
    // An error inside with-output-to-string pops its buffer.
    EXPECT_EQ(run(lisp, "(with-output-to-string (princ 1) (car 1))"), "signal:Wrong type argument: listp, 1");
    EXPECT_EQ(lisp.outputs.size(), 1u);
    // A host that redefines string< changes string-lessp too.
    lisp.define(u"string<", [](Elisp&, const std::vector<Sexp>&) { return Sexp::symbol(u"mine"); });
    // The alias is looked up when it is called, so the replacement's symbol comes back where the
    // builtin would have answered nil.
    EXPECT_EQ(run(lisp, "(string-lessp \"b\" \"a\")"), "ok:mine");

    // A new interpreter is used because the other one has been altered by define. The loop proves
    // that each name is registered at construction, not that it behaves correctly; a builtin lost
    // from the table shows up by name in the failure message.
    Elisp fresh;
    for (const auto* name :
         {u"+", u"-", u"*", u"/", u"%", u"mod", u"1+", u"1-", u"abs", u"max", u"min", u"floor", u"ceiling", u"round",
          u"truncate", u"float", u"=", u"<", u">", u"<=", u">=", u"/=", u"zerop", u"not", u"null", u"eq", u"eql",
          u"equal", u"numberp", u"integerp", u"floatp", u"stringp", u"listp", u"consp", u"symbolp", u"car", u"cdr",
          u"cadr", u"cddr", u"cons", u"list", u"nth", u"nthcdr", u"elt", u"aref", u"append", u"length",
          u"reverse", u"number-sequence", u"memq", u"member", u"memql", u"assoc", u"assq", u"identity",
          u"ignore", u"funcall", u"apply", u"mapcar", u"mapc", u"mapconcat", u"delq", u"delete", u"error",
          u"user-error", u"princ", u"prin1", u"print", u"terpri", u"message", u"prin1-to-string", u"concat",
          u"format", u"format-message", u"string=", u"string-equal", u"string<", u"string-lessp", u"upcase",
          u"downcase", u"capitalize", u"substring", u"string-to-number", u"number-to-string", u"int-to-string",
          u"string-prefix-p", u"string-suffix-p", u"string-empty-p", u"string-trim"})
        EXPECT_TRUE(fresh.functions.count(name)) << utf16ToUtf8(name);
}

// A closure is an ordinary list: the symbol closure, its number, its parameters and its body, as
// the row (closure 0 nil 1) shows. List functions could therefore take one apart, so they are
// refused when an argument is such a list and a closure has been made. Calling it through funcall,
// apply or mapcar stays possible.
TEST(ElispSafeguards, ClosureRefusals) {
    // No closure made yet: nothing is refused.
    EXPECT_EQ(run("(equal '(closure 0 (x) x) nil)"), "ok:nil");
    // How deep the check looks depends on the function. length reads only the outer list, so (list
    // f) has length 1 while f itself is refused; equal and format walk the whole value, so a
    // closure nested inside is enough to refuse them. A quoted list that looks like closure 0 is
    // treated as one once a lambda has been made. Functions passed by name to funcall get the same
    // check, and pop reports its refusal under cdr.
    expectRows({
        {"(setq f (lambda (x) x)) (mapcar f '(1 2))", "ok:(1 2)"},
        {"(setq f (lambda (x) x)) (cl-find f '(1))", "unsupported:cl-find on a closure"},
        {"(setq f (lambda (x) x)) (equal (list f) nil)", "unsupported:equal on a closure"},
        {"(setq f (lambda (x) x)) (length (list f))", "ok:1"},
        {"(setq f (lambda (x) x)) (length f)", "unsupported:length on a closure"},
        {"(setq f (lambda (x) x)) (car f)", "unsupported:car on a closure"},
        {"(setq f (lambda (x) x)) (format \"%s\" (list 1 f))", "unsupported:format on a closure"},
        {"(setq f (lambda (x) x)) (funcall 'car f)", "unsupported:car on a closure"},
        {"(setq f (lambda (x) x)) (funcall f 3)", "ok:3"},
        {"(setq f (lambda (x) x)) (apply f '(4))", "ok:4"},
        {"(setq f (lambda () 1)) (elt f 0)", "unsupported:elt on a closure"},
        {"(setq f (lambda () 1)) (nth 0 (list f))", "ok:(closure 0 nil 1)"},
        {"(lambda (x) x) (append '(closure 0 (x) x) nil)", "unsupported:append on a closure"},
        {"(setq f (lambda (x) x)) (dolist (y f))", "unsupported:a closure as a list"},
        {"(setq f (lambda (x) x)) (pop f)", "unsupported:cdr on a closure"},
        {"(lambda (x) x) (cdr '(closure 0 (x) x))", "unsupported:cdr on a closure"},
    });
    // Accepted positions come from the table; defun'd functions accept anything.
    Elisp lisp;
    // The stub returns t whatever it is given, so any other outcome must come from the check made
    // before the call.
    lisp.define(u"cl-find", [](Elisp&, const std::vector<Sexp>&) { return Sexp::t(); });
    EXPECT_EQ(run(lisp, "(setq f (lambda (x) x)) (cl-find f '(1))"), "unsupported:cl-find on a closure");
    // The same kind of value is accepted after :test, where a function is expected, but refused as
    // the item to look for.
    EXPECT_EQ(run(lisp, "(cl-find 1 '(1) :test (lambda (a b) t))"), "ok:t");
    lisp.define(u"mine", [](Elisp&, const std::vector<Sexp>&) { return Sexp::t(); });
    // The variable f is still set, because the setq in the earlier source ran before cl-find was
    // refused.
    EXPECT_EQ(run(lisp, "(mine f)"), "unsupported:mine on a closure");
    // Entering the name in defined marks it as a function written in Lisp, which lifts the refusal
    // for the very same call.
    lisp.defined.insert(u"mine");
    EXPECT_EQ(run(lisp, "(mine f)"), "ok:t");

    // Being static, this check goes by shape alone: no interpreter exists here that could have
    // made closure 3. It has to search through vectors and lists to find it.
    EXPECT_TRUE(Elisp::containsClosure(LispReader::readFirst(u"[1 (a (closure 3 () 1))]").first));
    // With a symbol where the number belongs, the list is plain data and must not be mistaken for
    // a closure.
    EXPECT_FALSE(Elisp::containsClosure(LispReader::readFirst(u"(closure x () 1)").first));
    EXPECT_EQ(Elisp::normalized(Sexp::character(97)), Sexp::integer(97));
    EXPECT_EQ(Elisp::normalized(Sexp::emptyList()), Sexp::nil());
    // Normalising replaces character literals with integers and empty lists with nil all the way
    // down, through lists, vectors and the tail of a dotted pair. Without it, values that are
    // equal in Lisp would differ as C++ objects.
    EXPECT_EQ(Elisp::normalized(LispReader::readFirst(u"(?a () [?b] (c . ?d))").first),
              LispReader::readFirst(u"(97 nil [98] (c . 100))").first);
}

// Lists are values here, so an in-place change reaches a variable only by storing a new value into
// it. Another variable that shared cells in real Lisp would miss the change, and the interpreter
// cannot tell sharing from equality. It therefore refuses when some other live value has an equal
// tail: (1 2) and (3 2) both end in (2) and are refused, while (1 2) and (3 4) have no common tail
// and pass.
TEST(ElispSafeguards, SharedStructureAndInPlaceProtocol) {
    // The search for a shared tail covers nested lists, let variables and arguments already
    // evaluated for an outer call, and it compares normalised values, so ?b matches 98. After
    // nreverse the variable holds (3): it still points at the old first cell, which is now the
    // last. A call that fails, such as sort without a predicate, leaves the variable alone.
    expectRows({
        {"(setq a '(3 1 2)) (sort a '<) a", "ok:(1 2 3)"},
        {"(setq a '(1 2) b '(3 2)) (sort a '<)", "unsupported:sort on a list another value shares"},
        {"(setq a '(1 2) b '(3 4)) (sort a '<)", "ok:(1 2)"},
        {"(setq a '(1 ?b) b (list 3 98)) (sort a '<)", "unsupported:sort on a list another value shares"},
        {"(setq a '(2 1) b '(x (5 1))) (sort a '<)", "unsupported:sort on a list another value shares"},
        {"(setq a '(2 1)) (let ((b '(7 1))) (sort a '<))", "unsupported:sort on a list another value shares"},
        {"(setq a '(2 1)) (list 'x '(9 1) (sort a '<))", "unsupported:sort on a list another value shares"},
        {"(setq a '(3 1 2)) (nreverse a) a", "ok:(3)"},
        {"(setq a nil) (nreverse a) a", "ok:nil"},
        {"(setq s \"ab\" u \"ab\") (nreverse s)", "unsupported:nreverse on a list another value shares"},
        {"(setq a '(3 1 2)) (sort (list 2 1) '<) a", "ok:(3 1 2)"},
        {"(setq a '(3 1 2)) (condition-case nil (sort a) (error 1)) a", "ok:(3 1 2)"},
    });
    // afterInPlace gives the value the variable must hold after the call, or an empty result if
    // the call does not change its argument. For sort with keywords, a true value right after
    // :in-place asks for the change.
    EXPECT_EQ(Elisp::afterInPlace(u"sort", {Sexp::nil(), Sexp::symbol(u":in-place"), Sexp::t()}, Sexp::t()),
              Sexp::t());
    // A t that belongs to another keyword does not count, nor does an :in-place followed by nil in
    // the next check.
    EXPECT_FALSE(Elisp::afterInPlace(u"sort", {Sexp::nil(), Sexp::symbol(u":key"), Sexp::t()}, Sexp::t()));
    EXPECT_FALSE(Elisp::afterInPlace(u"sort", {Sexp::nil(), Sexp::t(), Sexp::symbol(u":in-place"), Sexp::nil()},
                                     Sexp::t()));
    // For a string the whole reversed text is stored back, unlike a list, where the variable ends
    // up with just its old first cell.
    EXPECT_EQ(Elisp::afterInPlace(u"nreverse", {Sexp::string(u"ab")}, Sexp::string(u"ba")), Sexp::string(u"ba"));
    EXPECT_EQ(Elisp::afterInPlace(u"delete-dups", {Sexp::nil()}, Sexp::t()), Sexp::t());
    // reverse builds a new sequence, so there is nothing to store back into the variable.
    EXPECT_FALSE(Elisp::afterInPlace(u"reverse", {Sexp::nil()}, Sexp::t()));
}
