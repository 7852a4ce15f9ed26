/*
 * Feeds short Elisp programs to the interpreter through the harness and compares the printed
 * outcome of the last form with an expected string. The prefix tells the kinds of outcome apart:
 * ok: for a value, signal: for a Lisp error, unsupported: for a refusal. Many programs search
 * first and then read the match data that the search left, so the order of forms inside a row
 * matters. Rows don't share that state: a bare (match-beginning 0) still gives nil after earlier
 * rows have matched.
 */
#include <gtest/gtest.h>

#include "ElispHarness.h"

using namespace quivane;
using quivane::testing::expectRows;

namespace {
const std::string invalid = "signal:Invalid use of \u2018\\\u2019 in replacement text";
} // namespace

// A failed string-match keeps the previous match data, and string-match-p leaves it alone even on
// success. A negative start counts from the end: in "abc", -1 means 2, so "a" is not found but "c"
// is, while 4 and -4 signal. A group that took no part in the match, or that the pattern lacks,
// reads as nil; a negative group number signals instead.
TEST(ElispRegexFunctions, StringMatchAndMatchData) {
    expectRows({
        {R"L((list (string-match "b" "abc") (match-beginning 0) (match-end 0) (match-string 0 "abc")))L",
         R"L(ok:(1 1 2 "b"))L"},
        {R"L((string-match "b" "abc") (list (string-match-p "c" "abc") (match-beginning 0)))L", "ok:(2 1)"},
        {R"L((string-match "b" "abc") (string-match "z" "abc") (match-beginning 0))L", "ok:1"},
        {R"L((string-match "a" "abc" -1))L", "ok:nil"},
        {R"L((string-match "c" "abc" -1))L", "ok:2"},
        {R"L((string-match "a" "abc" 4))L", R"L(signal:Args out of range: "abc", 4)L"},
        {R"L((string-match "a" "abc" -4))L", R"L(signal:Args out of range: "abc", -4)L"},
        {R"L((string-match "a" "abc" nil t))L", "ok:0"},
        {R"L((string-match "\\(x\\)\\|\\(b\\)" "abc") (list (match-beginning 1) (match-beginning 2) (match-end 2)))L",
         "ok:(nil 1 2)"},
        {R"L((string-match "\\(b\\)" "abc") (list (match-beginning 5) (match-string 5 "abc") (match-string 1 "abc")))L",
         R"L(ok:(nil nil "b"))L"},
        {R"L((match-beginning -1))L", "signal:Args out of range: -1"},
        {R"L((string-match "b" "abc") (save-match-data (string-match "c" "abc")) (match-beginning 0))L", "ok:1"},
        {R"L((match-beginning 0))L", "ok:nil"},
        {R"L((match-string 0))L", "unsupported:match-string in a buffer"},
        {R"L((match-string-no-properties 0 nil))L", "unsupported:match-string-no-properties in a buffer"},
        {R"L((match-beginning "0"))L", R"L(signal:Wrong type argument: integerp, "0")L"},
        {R"L((string-match 'a "abc"))L", "signal:Wrong type argument: stringp, a"},
        {R"L((string-match "a"))L", "signal:Wrong number of arguments: string-match, 1"},
        {R"L((string-match "a\\{" "abc"))L", R"L(unsupported:regexp \{ in "a\\{")L"},
        // Positions count scalars, also outside the Basic Multilingual Plane.
        {"(list (string-match \"b\" \"\U0001F600b\") (match-end 0))", "ok:(1 2)"},
        {"(string-match \"b\" \"\U0001F600b\" -1)", "ok:1"},
    });
}

// Folding is on unless the program turns it off, by let or by setq. The setq row must not leak:
// the row after it searches for a capital É and is refused just because folding is on again there.
// With folding off the same letter is matched exactly.
TEST(ElispRegexFunctions, CaseFoldSearch) {
    expectRows({
        {R"L(case-fold-search)L", "ok:t"},
        {R"L((string-match "ABC" "xabc"))L", "ok:1"},
        {R"L((let ((case-fold-search nil)) (string-match "ABC" "xabc")))L", "ok:nil"},
        {R"L((setq case-fold-search nil) (string-match "ABC" "xabc"))L", "ok:nil"},
        {"(string-match \"\u00c9\" \"\u00e9\")", "unsupported:case folding past ASCII"},
        {"(let ((case-fold-search nil)) (string-match \"\u00c9\" \"a\u00c9\"))", "ok:1"},
        {"(string-match \"[[:alpha:]]\" \"\u00e9\")", "unsupported:regexp classes on text past ASCII"},
    });
}

// Unless the fourth argument of string-match's partner fixes the case, the replacement copies the
// case of the matched text: FOO gives BAR, Foo gives Bar, a single capital F gives BAR, and "Foo
// bar", with one word in lower case, leaves "bar" as it is. Capitalising goes by word, so bar-baz
// becomes Bar-Baz, but bar%baz becomes Bar%baz because % is a word constituent in the Org table.
TEST(ElispRegexFunctions, ReplaceMatch) {
    auto replaced = [](const std::string& regexp, const std::string& string, const std::string& call) {
        // Both steps sit in one progn because replace-match works from the match data of the
        // search. The arguments are pasted between Lisp quotes without escaping, so callers write
        // backslashes doubled as Lisp source needs them. The call names its string again, which
        // lets one row search "abc" and replace in the shorter "a" to get the range error.
        return "(progn (string-match \"" + regexp + "\" \"" + string + "\") " + call + ")";
    };
    // In the row with \2\1\\\? the groups swap to "cb", the doubled backslash yields one, and \?
    // stays as two characters; the printer then doubles both backslashes. A reference to a missing
    // group inserts nothing, but naming a missing or unmatched group as the part to replace
    // signals.
    expectRows({
        {replaced("foo", "a foo b", R"L((replace-match "bar" nil nil "a foo b"))L"), R"L(ok:"a bar b")L"},
        {replaced("foo", "a FOO b", R"L((replace-match "bar" nil nil "a FOO b"))L"), R"L(ok:"a BAR b")L"},
        {replaced("foo", "a Foo b", R"L((replace-match "bar" nil nil "a Foo b"))L"), R"L(ok:"a Bar b")L"},
        {replaced("F", "a F b", R"L((replace-match "bar" nil nil "a F b"))L"), R"L(ok:"a BAR b")L"},
        {replaced("foo bar", "Foo bar", R"L((replace-match "bar" nil nil "Foo bar"))L"), R"L(ok:"bar")L"},
        {replaced("[0-9]+", "x123", R"L((replace-match "bar" nil nil "x123"))L"), R"L(ok:"xbar")L"},
        {replaced("foo", "a FOO b", R"L((replace-match "bar" t nil "a FOO b"))L"), R"L(ok:"a bar b")L"},
        {replaced("foo", "a Foo b", R"L((replace-match "bar" t nil "a Foo b"))L"), R"L(ok:"a bar b")L"},
        {replaced("foo", "a Foo b", R"L((replace-match "bar-baz" nil nil "a Foo b"))L"), R"L(ok:"a Bar-Baz b")L"},
        {replaced("foo", "a Foo b", R"L((replace-match "bar%baz" nil nil "a Foo b"))L"), R"L(ok:"a Bar%baz b")L"},
        {replaced("b", "abc", R"L((replace-match "x\\&x" nil nil "abc"))L"), R"L(ok:"axbxc")L"},
        {replaced("b", "abc", R"L((replace-match "x\\&x" nil t "abc"))L"), R"L(ok:"ax\\&xc")L"},
        {replaced(R"L(\\(b\\)\\(c\\))L", "abcd", R"L((replace-match "\\2\\1\\\\\\?" nil nil "abcd"))L"),
         R"L(ok:"acb\\\\?d")L"},
        {replaced(R"L(\\(b\\))L", "abc", R"L((replace-match "<\\2>" nil nil "abc"))L"), R"L(ok:"a<>c")L"},
        {replaced(R"L(\\(b\\))L", "abc", R"L((replace-match "x" nil nil "abc" 1))L"), R"L(ok:"axc")L"},
        {replaced("b", "abc", R"L((replace-match "\\0" nil nil "abc"))L"), invalid},
        {replaced("b", "abc", R"L((replace-match "x\\" nil nil "abc"))L"), invalid},
        {replaced(R"L(\\(x\\)\\|b)L", "abc", R"L((replace-match "y" nil nil "abc" 1))L"),
         "signal:replace-match subexpression does not exist"},
        {replaced("b", "abc", R"L((replace-match "y" nil nil "abc" 3))L"),
         "signal:replace-match subexpression does not exist"},
        {replaced("b", "abc", R"L((replace-match "y" nil nil "a"))L"), "signal:Args out of range"},
        {replaced("b", "abc", R"L((replace-match "y"))L"), "unsupported:replace-match in a buffer"},
        {"(let ((case-fold-search nil)) (string-match \"\u00c9\" \"a \u00c9 b\") (replace-match \"x\" nil nil \"a \u00c9 b\"))",
         "unsupported:replace-match case past ASCII"},
        {"(let ((case-fold-search nil)) (string-match \"\u00e9\" \"a \u00e9 b\") (replace-match \"x\" nil nil \"a \u00e9 b\"))",
         "ok:\"a x b\""},
        {"(progn (string-match \"[0-9]+\u2026\" \"a 12\u2026 b\") (replace-match \"x\" nil nil \"a 12\u2026 b\"))",
         "ok:\"a x b\""},
        {replaced("Foo", "Foo", "(replace-match \"\u00e9\" nil nil \"Foo\")"), "unsupported:replace-match case past ASCII"},
    });
}

// An empty match is replaced before each character but not at the end, so x* on "abc" gives
// -a-b-c. Text before the start index is dropped: start 1 on "aaa" gives "xx", start 3 gives "",
// and 4 is out of range. A replacement function sees match data relative to the matched piece,
// which is why both b's report 0 although they stand at 1 and 3. Case is copied for each match
// separately.
TEST(ElispRegexFunctions, ReplaceRegexpInString) {
    expectRows({
        {R"L((replace-regexp-in-string "o" "a" "foo"))L", R"L(ok:"faa")L"},
        {R"L((replace-regexp-in-string "x*" "-" "abc"))L", R"L(ok:"-a-b-c")L"},
        {R"L((replace-regexp-in-string "" "-" "ab"))L", R"L(ok:"-a-b")L"},
        {R"L((replace-regexp-in-string "^" "> " "a\nb"))L", "ok:\"> a\n> b\""},
        {R"L((replace-regexp-in-string "a" "x" "aaa" nil nil nil 1))L", R"L(ok:"xx")L"},
        {R"L((replace-regexp-in-string "a" "x" "aaa" nil nil nil 3))L", R"L(ok:"")L"},
        {R"L((replace-regexp-in-string "a" "x" "aaa" nil nil nil 4))L", "signal:Args out of range"},
        {R"L((replace-regexp-in-string "a" "x" "aaa" nil nil nil -1))L",
         "unsupported:replace-regexp-in-string from the end"},
        {R"L((replace-regexp-in-string "b" 'upcase "abc"))L", R"L(ok:"aBc")L"},
        {R"L((replace-regexp-in-string "b" (lambda (m) (format "%s:%s" m (match-beginning 0))) "abcb"))L",
         R"L(ok:"ab:0cb:0")L"},
        {R"L((replace-regexp-in-string "b" (lambda (m) 5) "abc"))L", "signal:Wrong type argument: stringp, 5"},
        {R"L((replace-regexp-in-string "\\(b\\)c" "[\\1]" "abcbc"))L", R"L(ok:"a[b][b]")L"},
        {R"L((replace-regexp-in-string "\\(b\\)c" "x" "abcbc" nil nil 1))L", R"L(ok:"axcxc")L"},
        {R"L((replace-regexp-in-string "b" "x" "abc" nil nil "1"))L", R"L(signal:Wrong type argument: integerp, "1")L"},
        {R"L((replace-regexp-in-string "foo" "bar" "Foo foo FOO"))L", R"L(ok:"Bar bar BAR")L"},
        {R"L((replace-regexp-in-string "foo" "bar" "Foo foo FOO" t))L", R"L(ok:"bar bar bar")L"},
        {R"L((replace-regexp-in-string "b" "\\&\\&" "abc" nil t))L", R"L(ok:"a\\&\\&c")L"},
        {"(replace-regexp-in-string \"b\" \"x\" \"\U0001F600b\U0001F600b\")", "ok:\"\U0001F600x\U0001F600x\""},
        // The match data comes back as it was, also after a failure.
        {R"L((string-match "c" "abc") (replace-regexp-in-string "a" "x" "aaa") (match-beginning 0))L", "ok:2"},
        {R"L((string-match "c" "abc") (condition-case nil (replace-regexp-in-string "a" (lambda (m) (error "no")) "a") (error nil)) (match-beginning 0))L",
         "ok:2"},
        {R"L((replace-regexp-in-string "a" "x"))L", "signal:Wrong number of arguments: replace-regexp-in-string, 2"},
    });
}

// Without a separator, empty pieces at the ends vanish; with an explicit one they stay unless the
// third argument is t. Trimming comes before that test, so " a , , b " keeps a "" in the middle
// when empties are kept. An empty separator also yields "" at both ends of "abc". Unlike
// replace-regexp-in-string, split-string leaves its own match data behind: after "a b" the last
// match begins at 1, the space.
TEST(ElispRegexFunctions, QuoteAndSplit) {
    expectRows({
        {R"L((regexp-quote "a.b*"))L", R"L(ok:"a\\.b\\*")L"},
        {R"L((length (regexp-quote "a.b*")))L", "ok:6"},
        {R"L((regexp-quote "[x]?+^$\\"))L", R"L(ok:"\\[x]\\?\\+\\^\\$\\\\")L"},
        {R"L((string-match (regexp-quote "a.b*") "xa.b*"))L", "ok:1"},
        {R"L((split-string "  two words "))L", R"L(ok:("two" "words"))L"},
        {R"L((split-string ""))L", "ok:nil"},
        {R"L((split-string "a,b,,c" ","))L", R"L(ok:("a" "b" "" "c"))L"},
        {R"L((split-string "a,b,,c" "," t))L", R"L(ok:("a" "b" "c"))L"},
        {R"L((split-string "" ","))L", R"L(ok:(""))L"},
        {R"L((split-string ",a," ","))L", R"L(ok:("" "a" ""))L"},
        {R"L((split-string " a , b " "," t " +"))L", R"L(ok:("a" "b"))L"},
        {R"L((split-string " a , , b " "," nil " +"))L", R"L(ok:("a" "" "b"))L"},
        {R"L((split-string "abc" ""))L", R"L(ok:("" "a" "b" "c" ""))L"},
        {R"L((split-string "abc" "" t))L", R"L(ok:("a" "b" "c"))L"},
        {"(split-string \"a\\tb\\nc\\vd\\re\\ff \")", R"L(ok:("a" "b" "c" "d" "e" "f"))L"},
        {R"L((split-string "a b" nil) (match-beginning 0))L", "ok:1"},
        {R"L((split-string 5))L", "signal:Wrong type argument: stringp, 5"},
    });
}
