/*
 * Checks the interpreter's special forms and its number, string, sequence and sorting functions by
 * comparing the printed outcome of Lisp text with an expected string. The tables go through
 * expectRows, which gives each row a new interpreter, so a row that needs a variable or function
 * has to set it up in its own text. The prefix of the outcome matters as much as the value:
 * "signal:" is an error that Lisp code can handle, while "unsupported:" marks input the
 * interpreter declines to evaluate. Tests that inspect state left behind keep their own Elisp and
 * pass it to run, and the last test calls the C++ sorting and ordering functions directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ElispHarness.h"

using namespace quivane;
using quivane::testing::expectRows;
using quivane::testing::run;

// A string that is the whole body of a defun is its value, and becomes documentation when more
// forms follow. Integers are 64-bit: 20! is 2432902008176640000 and fits, while 21! passes
// 9223372036854775807 and is unsupported. The cl-incf row at that maximum also fixes that
// condition-case does not catch an unsupported outcome. A defvar inside a let sets the outer
// value, so v is 5 within the let and 9 after it. In let-alist the first entry for a key wins,
// entries that are not pairs or have a string key are passed over, and dotted symbols inside a
// vector stay as written.
TEST(ElispForms, DefinitionsAndBindingForms) {
    expectRows({
        {"(defun f (x) \"doc\") (f 1)", "ok:\"doc\""},
        {"(defun f (x) \"doc\" (* x 2)) (f 4)", "ok:8"},
        {"(defun f (x) (interactive) (declare (indent 1)) x) (f 3)", "ok:3"},
        {"(defun f (x) x)", "ok:f"},
        {"(defun \"f\" ())", "signal:Malformed defun"},
        {"(defun f)", "signal:Malformed defun"},
        {"(defun f (a) a) (f)", "signal:Wrong number of arguments"},
        {"(defun f (a 1) a) (f 1)", "signal:Bad lambda list"},
        {"(defun car (x) 'mine) (car '(1))", "ok:mine"},
        {"(defun fact (n) (if (< n 2) 1 (* n (fact (1- n))))) (fact 20)", "ok:2432902008176640000"},
        {"(defun fact (n) (if (< n 2) 1 (* n (fact (1- n))))) (fact 21)", "unsupported:integer size"},
        {"(defun g (f) (funcall f 2)) (g (lambda (x) (* x 10)))", "ok:20"},
        {"(defvar v 1) (defvar v (error \"not evaluated\")) v", "ok:1"},
        {"(defvar v 1) (defconst v 3) v", "ok:3"},
        {"(let ((v 5)) (defvar v 9)) v", "ok:9"},
        {"(let ((v 5)) (defvar v 9) v)", "ok:5"},
        {"(defvar v)", "ok:v"},
        {"(defvar v) v", "signal:Symbol\u2019s value as variable is void: v"},
        {"(defvar)", "signal:Malformed defvar"},
        {"(defvar 1 2)", "signal:Malformed defvar"},
        {"(defvar a 1 \"doc\" 4)", "signal:Malformed defvar"},
        {"(defconst c)", "signal:Wrong number of arguments: defconst, 1"},
        {"(defconst 1 2)", "signal:Malformed defconst"},
        {"(setq x 1) (list (cl-incf x) (cl-decf x 0.5))", "ok:(2 1.5)"},
        {"(cl-incf (car l))", "unsupported:cl-incf on a place"},
        {"(cl-incf)", "signal:Wrong number of arguments: cl-incf, 0"},
        {"(cl-decf x 1 2)", "signal:Wrong number of arguments: cl-decf, 3"},
        {"(cl-incf y)", "signal:Symbol\u2019s value as variable is void: y"},
        {"(setq x \"s\") (cl-incf x)", "signal:Wrong type argument: number-or-marker-p, \"s\""},
        {"(setq x 9223372036854775807) (condition-case nil (cl-incf x) (error 1)) x",
         "unsupported:integer size"},
        {"(let-alist '((a . 1) (b (c . 3))) (list .a .b.c .d))", "ok:(1 3 nil)"},
        {"(let-alist '((a . 1)) .a.b)", "signal:Wrong type argument: listp, 1"},
        {"(let-alist nil 5)", "ok:5"},
        {"(let-alist 7 5)", "ok:5"},
        {"(let-alist '((x . 1)) ..x)", "unsupported:let-alist ..x"},
        {"(let-alist)", "signal:Wrong number of arguments: let-alist, 0"},
        {"(let-alist '((a . 1) (\"b\" . 2) 5 (a . 9)) .a)", "ok:1"},
        {"(let-alist '((a (b . 2))) (let-alist .a .b))", "ok:2"},
        {"(let-alist '((a . 1)) [.a])", "ok:[.a]"},
        {"(let-alist '((a . 1)) (let-alist '((b . 2)) .b))", "ok:2"},
        {"(save-match-data 1 2)", "ok:2"},
        {"(save-match-data)", "ok:nil"},
    });
    // save-match-data puts the match data back, also after an error.
    Elisp lisp;
    // Starts from match data that is not empty, so that a restored value can be told from a
    // cleared one.
    lisp.matchData = {std::pair<std::int64_t, std::int64_t>{1, 2}};
    // A primitive written in C++ stands in for a search that changes the match data, which keeps
    // this check independent of any regexp function.
    lisp.define(u"clobber", [](Elisp& l, const std::vector<Sexp>&) {
        l.matchData.clear();
        return Sexp::nil();
    });
    // The order inside the form matters: clobber has already emptied the match data when (car 1)
    // signals, so the old value can come back only if it is restored while the error leaves the
    // form. The run helper catches the signal, and the interpreter can still be inspected
    // afterwards.
    EXPECT_EQ(run(lisp, "(save-match-data (clobber) (car 1))"), "signal:Wrong type argument: listp, 1");
    // An assertion that ends the test is needed here, because the next line indexes the vector and
    // would read past its end if it were empty.
    ASSERT_EQ(lisp.matchData.size(), 1u);
    EXPECT_EQ(lisp.matchData[0]->second, 2);
}

// Clauses are tried in order and a pattern is examined only when reached, so the unsupported (or 1
// 2) after a matching 3 does no harm, while (or 1 3) in first place is refused. A backquoted list
// must match in full length: (1 2 3) fails against two elements, but a dotted ,rest takes (2 3). A
// variable used twice requires equal values, so (1 1) matches `(,x ,x) and (1 2) does not.
// Variables bound earlier in a pattern are visible to a later pred: with (3 4), a is 3 when the
// lambda tests whether 4 is greater. An empty clause is skipped.
TEST(ElispForms, Pcase) {
    expectRows({
        {"(pcase 5 (1 'one) (5 'five))", "ok:five"},
        {"(pcase 5 (1 'one))", "ok:nil"},
        {"(pcase 5)", "ok:nil"},
        {"(pcase)", "signal:Wrong number of arguments: pcase, 0"},
        {"(pcase ?a (97 'yes))", "ok:yes"},
        {"(pcase 1.0 (1 'yes) (_ 'no))", "ok:no"},
        {"(pcase \"x\" (\"x\" 1))", "ok:1"},
        {"(pcase 'a ('a 1))", "ok:1"},
        {"(pcase :k (:k 1))", "ok:1"},
        {"(pcase '(1 2) (`(,a ,b) (+ a b)))", "ok:3"},
        {"(pcase '(1 2 3) (`(,a ,b) (+ a b)) (_ 'no))", "ok:no"},
        {"(pcase '(1 . 2) (`(,a . ,b) (list a b)))", "ok:(1 2)"},
        {"(pcase '(1 2 3) (`(,h . ,rest) rest))", "ok:(2 3)"},
        {"(pcase [1 2] (`[,x ,y] y))", "ok:2"},
        {"(pcase [1 2 3] (`[,x ,y] y) (_ 'no))", "ok:no"},
        {"(pcase '(1 1) (`(,x ,x) 'same))", "ok:same"},
        {"(pcase '(1 2) (`(,x ,x) 'same) (_ 'differ))", "ok:differ"},
        {"(pcase '(a 5) (`(a ,x) x))", "ok:5"},
        {"(pcase '(b 5) (`(a ,x) x))", "ok:nil"},
        {"(pcase '(a (b ?c)) (`(a (b ,z)) z))", "ok:99"},
        {"(pcase nil (`() 'empty))", "ok:empty"},
        {"(pcase 3 ((pred integerp) 'int))", "ok:int"},
        {"(pcase 3 ((pred (lambda (n) (> n 2))) 'big))", "ok:big"},
        {"(pcase '(3 4) (`(,a ,(pred (lambda (b) (> b a)))) 'rising))", "ok:rising"},
        {"(pcase 3 ((pred (> 5)) 1))", "unsupported:pcase pattern (pred (> 5))"},
        {"(pcase 3 ((or 1 3) 'x))", "unsupported:pcase pattern (or 1 3)"},
        {"(pcase 3 (3 'x) ((or 1 2) 'y))", "ok:x"},
        {"(pcase 3 (nil 1))", "unsupported:pcase pattern nil"},
        {"(pcase 3 (1.5 1))", "unsupported:pcase pattern 1.5"},
        {"(pcase 3 ([1] 1))", "unsupported:pcase pattern [1]"},
        {"(pcase '(1 2) (`(1 ,@r) r))", "unsupported:pcase pattern ,@"},
        {"(pcase 3 foo)", "signal:Wrong type argument: listp, foo"},
        {"(pcase 3 () (x x))", "ok:3"},
        {"(pcase (car 1) (_ 1))", "signal:Wrong type argument: listp, 1"},
    });
}

// Matching nested patterns has to end in a Lisp signal at the depth limit, since unbounded
// recursion would exhaust the native stack and take down the process.
TEST(ElispForms, DeepPatternsStopAtTheNestingLimit) {
    // The two strings give 5000 balanced levels; the smaller case below cuts both to the same
    // length so that its text stays balanced too.
    const std::string open(5000, '('), close(5000, ')');
    // The value is quoted, so evaluating it returns the list without descending into it. The
    // expected prefix also requires the text to get through the reader, as a failure there would
    // be described as "read:".
    EXPECT_EQ(run("(pcase '" + open + "1" + close + " (`" + open + ",x" + close + " x))"),
              "signal:Lisp nesting exceeds \u2018max-lisp-eval-depth\u2019");
    // The same shape with 100 levels stays under the limit, and x is bound to the 1 in the
    // innermost list. This guards against a limit so strict that ordinary nesting is refused.
    EXPECT_EQ(run("(pcase '" + open.substr(0, 100) + "1" + close.substr(0, 100) + " (`" + open.substr(0, 100) + ",x" +
                  close.substr(0, 100) + " x))"),
              "ok:1");
}

// With several for clauses the loop ends as soon as one runs out. Their start expressions are
// evaluated before the first step, so in (list x 'b) x is still nil. The counter is an ordinary
// variable that the body may change: from 1 to 5 with an extra increment it collects 2, 4 and 6,
// then steps to 7 and stops. Sums share one total, so x and 10 over (1 2) give 1+10+2+10 = 23, and
// an empty sum is 0 where an empty collect is nil. A string or a dotted tail ends an in clause
// quietly. A loop without an upper bound is stopped by the evaluation limit.
TEST(ElispForms, ClLoop) {
    expectRows({
        {"(cl-loop for x in '(1 2 3) collect (* x x))", "ok:(1 4 9)"},
        {"(cl-loop for x in nil collect x)", "ok:nil"},
        {"(cl-loop for i from 1 to 4 sum i)", "ok:10"},
        {"(cl-loop for i from 5 to 4 sum i)", "ok:0"},
        {"(cl-loop for i from 1 to 3 collect i)", "ok:(1 2 3)"},
        {"(cl-loop for i from 1 to 2.5 collect i)", "ok:(1 2)"},
        {"(cl-loop for x in '(a b c) for i from 1 collect (list i x))", "ok:((1 a) (2 b) (3 c))"},
        {"(cl-loop for x in '(a b) for i from 1 to 1 collect x)", "ok:(a)"},
        {"(cl-loop for x in '(1 2) do (ignore x))", "ok:nil"},
        {"(cl-loop for x in \"abc\" collect x)", "ok:nil"},
        {"(cl-loop for x in '(1 . 2) collect x)", "ok:(1)"},
        {"(cl-loop for x in '(1 2) for y in (list x 'b) collect y)", "ok:(nil b)"},
        {"(cl-loop for i from 1 to 5 do (setq i (1+ i)) collect i)", "ok:(2 4 6)"},
        {"(cl-loop for x in '(1 2) sum x sum 10)", "ok:23"},
        {"(cl-loop for x in '(1 2) collect x collect 0)", "ok:(1 0 2 0)"},
        {"(cl-loop for x in '(1 2) sum 0.5)", "ok:1.0"},
        {"(cl-loop for i from 1 do (ignore i))", "signal:Evaluation took too long"},
        {"(cl-loop for i from 1 below 3 collect i)", "unsupported:cl-loop below"},
        {"(cl-loop for (a b) in '((1 2)) collect a)", "unsupported:cl-loop destructuring"},
        {"(cl-loop for x on '(1 2) collect x)", "unsupported:cl-loop for x on"},
        {"(cl-loop for x = 1 collect x)", "unsupported:cl-loop for x ="},
        {"(cl-loop repeat 3 collect 1)", "unsupported:cl-loop repeat"},
        {"(cl-loop 5)", "unsupported:cl-loop 5"},
        {"(cl-loop collect 1)", "unsupported:cl-loop without for"},
        {"(cl-loop)", "unsupported:cl-loop without for"},
        {"(cl-loop for x in '(1) collect x sum x)", "unsupported:cl-loop with collect and sum"},
        {"(cl-loop for x)", "signal:Syntax error in cl-loop"},
        {"(cl-loop for x in)", "signal:Syntax error in cl-loop"},
        {"(cl-loop for i from 1 to)", "signal:Syntax error in cl-loop"},
        {"(cl-loop for x in '(1) collect)", "signal:Syntax error in cl-loop"},
        {"(cl-loop for x in '(1) collect x) x", "signal:Symbol\u2019s value as variable is void: x"},
        {"(condition-case nil (cl-loop for x in '(1) do (car x)) (error 1)) x",
         "signal:Symbol\u2019s value as variable is void: x"},
        {"(cl-loop for i from 'a to 3 collect i)", "signal:Wrong type argument: number-or-marker-p, a"},
    });
    // This interpreter is kept outside run so that its scope stack can be examined after the loop.
    Elisp lisp;
    EXPECT_EQ(run(lisp, "(cl-loop for x in '(1) collect x)"), "ok:(1)");
    // One scope must remain, the one outside the loop. A scope left on the stack would keep loop
    // variables visible to later forms, which the rows ending in a void x check from the Lisp
    // side, also after an error in the body.
    EXPECT_EQ(lisp.scopes.size(), 1u);
}

// The rows sit on the edges of the 64-bit range: 2 to the 62nd fits, 2 to the 63rd is one too
// large, and -2 to the 63rd is exactly the minimum. A left shift by 63 is refused whatever the
// value, even 0, while (ash -1 62) fits. Right shifts keep the sign, so -8 shifted far right is
// -1, and the most negative count must work although its negation does not fit. With no arguments
// logand gives -1, all bits set, and logior gives 0, so that combining with further values leaves
// those unchanged. An optional nil, as in (log 8 nil), counts as absent.
TEST(ElispLibrary, Numbers) {
    expectRows({
        {"(sqrt 4)", "ok:2.0"},
        {"(isnan (sqrt -1))", "ok:t"},
        {"(sqrt \"4\")", "signal:Wrong type argument: number-or-marker-p, \"4\""},
        {"(sqrt 1 2)", "signal:Wrong number of arguments: sqrt, 2"},
        {"(log)", "signal:Wrong number of arguments: log, 0"},
        {"(log 8 2)", "ok:3.0"},
        {"(log 100 10)", "ok:2.0"},
        {"(= (log 8 nil) (log 8))", "ok:t"},
        {"(= (atan 1 nil) (atan 1))", "ok:t"},
        {"(atan 1 1)", "ok:0.7853981633974483"},
        {"(exp 0)", "ok:1.0"},
        {"(list (sin 0) (cos 0) (tan 0) (asin 0) (acos 1))", "ok:(0.0 1.0 0.0 0.0 0.0)"},
        {"(expt 2 62)", "ok:4611686018427387904"},
        {"(expt 2 63)", "unsupported:integer size"},
        {"(expt 10 19)", "unsupported:integer size"},
        {"(expt -2 63)", "ok:-9223372036854775808"},
        {"(expt 2.0 3)", "ok:8.0"},
        {"(expt 2 -2)", "ok:0.25"},
        {"(expt 0 0)", "ok:1"},
        {"(expt 3 40)", "unsupported:integer size"},
        {"(isnan 1)", "signal:Wrong type argument: floatp, 1"},
        {"(isnan 0.0)", "ok:nil"},
        {"(random 1)", "ok:0"},
        {"(random 0)", "signal:Args out of range: 0"},
        {"(random -5)", "signal:Args out of range: -5"},
        {"(random \"seed\")", "unsupported:random with a seed"},
        {"(random 2.5)", "unsupported:random with a seed"},
        {"(let ((r (random t))) (and (>= r (- (expt 2 61))) (< r (expt 2 61))))", "ok:t"},
        {"(let ((r (random 10))) (and (>= r 0) (< r 10)))", "ok:t"},
        {"(logand)", "ok:-1"},
        {"(logior)", "ok:0"},
        {"(logxor)", "ok:0"},
        {"(logand 12 10)", "ok:8"},
        {"(logior 1 ?a)", "ok:97"},
        {"(logxor 5 3)", "ok:6"},
        {"(logand 1 1.0)", "signal:Wrong type argument: integerp, 1.0"},
        {"(ash 1 -1)", "ok:0"},
        {"(ash -1 -1)", "ok:-1"},
        {"(ash -8 -100)", "ok:-1"},
        {"(ash 5 0)", "ok:5"},
        {"(ash 1 62)", "ok:4611686018427387904"},
        {"(ash 1 63)", "unsupported:integer size"},
        {"(ash -1 63)", "unsupported:integer size"},
        {"(ash 0 63)", "unsupported:integer size"},
        {"(ash 3 62)", "unsupported:integer size"},
        {"(ash -1 62)", "ok:-4611686018427387904"},
        {"(ash 8 (- -9223372036854775807 1))", "ok:0"},
        {"(list pi float-pi float-e)", "ok:(3.141592653589793 3.141592653589793 2.718281828459045)"},
    });
    Elisp one;
    EXPECT_EQ(run(one, "(setq pi 3)"), "ok:3");
    // The second interpreter is created after pi was changed in the first, so a value kept in
    // storage common to both would be seen here as 3.
    Elisp two;
    EXPECT_EQ(run(two, "pi"), "ok:3.141592653589793");
}

// Positions and lengths count characters, not UTF-16 units: an emoji takes one place, so padding
// it to 3 adds two spaces and the b after it is at index 1. In string-width a tab adds 8 and a
// newline 0, giving 1+8+1 = 10 for "a\tb", and characters before the start index are not measured,
// so a leading euro sign can be skipped. A search may start at the very end of the string but not
// beyond it. Arguments are checked in a fixed order, and the padding character only when padding
// is needed. Replacement goes on after each match, so "aaa" becomes "ba".
TEST(ElispLibrary, Strings) {
    expectRows({
        {"(string-join '(\"a\" \"b\" \"c\") \", \")", "ok:\"a, b, c\""},
        {"(string-join '(\"a\" \"b\"))", "ok:\"ab\""},
        {"(string-join nil)", "ok:\"\""},
        {"(string-join '(\"a\" nil \"b\") \"-\")", "ok:\"a--b\""},
        {"(string-join '((104 105)))", "ok:\"hi\""},
        {"(string-join '(1 2))", "signal:Wrong type argument: sequencep, 1"},
        {"(string-join [\"a\"])", "signal:Wrong type argument: listp, [\"a\"]"},
        {"(string-join '(\"a\") 5)", "signal:Wrong type argument: stringp, 5"},
        {"(string-join [\"a\"] 5)", "signal:Wrong type argument: stringp, 5"},
        {"(string-to-char \"\")", "ok:0"},
        {"(string-to-char \"abc\")", "ok:97"},
        {"(string-to-char \"e\u0301\")", "ok:101"},
        {"(char-to-string 97)", "ok:\"a\""},
        {"(char-to-string 55296)", "signal:Invalid character: 55296"},
        {"(char-to-string -1)", "signal:Invalid character: -1"},
        {"(string-pad \"abc\" 5)", "ok:\"abc  \""},
        {"(string-pad \"abc\" 5 ?- t)", "ok:\"--abc\""},
        {"(string-pad \"abcdef\" 3)", "ok:\"abcdef\""},
        {"(string-pad \"abcdef\" 3 'bad)", "ok:\"abcdef\""},
        {"(string-pad \"a\" 3 'bad)", "signal:Wrong type argument: integerp, bad"},
        {"(string-pad \"a\" -1)", "signal:Wrong type argument: natnump, -1"},
        {"(string-pad \"\" 1000001)", "signal:Too long for string-pad"},
        {"(length (string-pad \"\" 1000000))", "ok:1000000"},
        {"(string-pad \"\U0001F600\" 3)", "ok:\"\U0001F600  \""},
        {"(string-width \"abc\")", "ok:3"},
        {"(string-width \"a\tb\")", "ok:10"},
        {"(string-width \"a\nb\")", "ok:2"},
        {"(string-width \"\u00e9\")", "ok:1"},
        {"(string-width \"\u20ac\")", "unsupported:string-width of \u20ac"},
        {"(string-width \"abc\" 1)", "ok:2"},
        {"(string-width \"\u20acab\" 1)", "ok:2"},
        {"(string-width \"abc\" 2 1)", "signal:Args out of range"},
        {"(string-width \"abc\" 0 4)", "signal:Args out of range"},
        {"(string-search \"b\" \"abcb\")", "ok:1"},
        {"(string-search \"b\" \"abcb\" 2)", "ok:3"},
        {"(string-search \"x\" \"abc\")", "ok:nil"},
        {"(string-search \"\" \"abc\" 3)", "ok:3"},
        {"(string-search \"bc\" \"abc\" 2)", "ok:nil"},
        {"(string-search \"a\" \"abc\" 4)", "signal:Args out of range: 4"},
        {"(string-search \"a\" \"abc\" -1)", "signal:Args out of range: -1"},
        {"(string-search \"b\" \"\U0001F600b\")", "ok:1"},
        {"(string-search \"abcd\" \"abc\")", "ok:nil"},
        {"(string-replace \"aa\" \"b\" \"aaa\")", "ok:\"ba\""},
        {"(string-replace \".\" \"-\" \"a.b.c\")", "ok:\"a-b-c\""},
        {"(string-replace \"\" \"-\" \"abc\")", "signal:Wrong length argument: 0"},
        {"(string-replace \"a\" 1 2)", "signal:Wrong type argument: stringp, 2"},
        {"(string-replace \"x\" \"y\" \"abc\")", "ok:\"abc\""},
    });
}

// Equality differs by function: delete-dups compares contents, so ?a and 97 are one element but 1
// and 1.0 are two, whereas cl-find needs :test #'equal to find a string. After nreverse the
// variable still points at its old first cell, now the last, hence (1). When another variable
// holds the same list the call is refused, and condition-case cannot hide that. cl-reduce returns
// a single element without calling the function, calls it with no arguments for an empty list, and
// tells an :initial-value of nil from none. A missing function is noticed when first called, so
// mapping it over nil succeeds.
TEST(ElispLibrary, Sequences) {
    expectRows({
        {"(last '(1 2 3))", "ok:(3)"},
        {"(last '(1 2 3) 2)", "ok:(2 3)"},
        {"(last '(1 2 3) 0)", "ok:nil"},
        {"(last '(1 2 . 3))", "ok:(2 . 3)"},
        {"(last '(1 2 . 3) 0)", "ok:3"},
        {"(last '(1 2 . 3) 5)", "ok:(1 2 . 3)"},
        {"(last nil)", "ok:nil"},
        {"(last [1 2])", "signal:Wrong type argument: listp, [1 2]"},
        {"(last '(1) 'a)", "signal:Wrong type argument: integerp, a"},
        {"(butlast '(1 2 3))", "ok:(1 2)"},
        {"(butlast '(1 2 3) 5)", "ok:nil"},
        {"(butlast 'x 0)", "ok:x"},
        {"(butlast [1 2])", "signal:Wrong type argument: listp, [1 2]"},
        {"(delete-dups (list 1 2 1 \"a\" \"a\" 1.0))", "ok:(1 2 \"a\" 1.0)"},
        {"(delete-dups '(?a 97 (1 ?b) (1 98) () nil))", "ok:(97 (1 98) nil)"},
        {"(setq x '(a b a)) (delete-dups x) x", "ok:(a b)"},
        // Strings are the same under canonical equivalence; the first form stays.
        {"(delete-dups (list \"\u00e9\" \"e\u0301\" (list \"e\u0301\") (list \"\u00e9\")))",
         "ok:(\"\u00e9\" (\"e\u0301\"))"},
        {"(seq-uniq (list \"e\u0301\" \"\u00e9\" \"e\"))", "ok:(\"e\u0301\" \"e\")"},
        {"(setq x '(1 2 3)) (list (nreverse x) x)", "ok:((3 2 1) (1))"},
        {"(nreverse [1 2 3])", "ok:[3 2 1]"},
        {"(nreverse \"abc\")", "ok:\"cba\""},
        {"(nreverse nil)", "ok:nil"},
        {"(nreverse '(1 . 2))", "signal:Wrong type argument: listp, (1 . 2)"},
        {"(setq x '(1 2 3) y x) (nreverse x)", "unsupported:nreverse on a list another value shares"},
        {"(setq x '(1 2 3) y x) (condition-case nil (nreverse x) (error 1)) (list x y)",
         "unsupported:nreverse on a list another value shares"},
        {"(seq-reduce #'+ '(1 2 3) 10)", "ok:16"},
        {"(seq-reduce #'+ nil 10)", "ok:10"},
        {"(seq-filter (lambda (x) (> x 2)) [1 2 3 4])", "ok:(3 4)"},
        {"(seq-remove (lambda (x) (> x 2)) '(1 2 3))", "ok:(1 2)"},
        {"(seq-map #'1+ \"ab\")", "ok:(98 99)"},
        {"(seq-map 'no-such-function nil)", "ok:nil"},
        {"(seq-map 'no-such-function '(1))", "unsupported:function no-such-function"},
        {"(seq-uniq '(1 1 2))", "ok:(1 2)"},
        {"(seq-uniq '(1 1) #'eq)", "unsupported:seq-uniq with a test"},
        {"(cl-reduce #'+ '(1 2 3))", "ok:6"},
        {"(cl-reduce #'+ nil)", "ok:0"},
        {"(cl-reduce #'list '(1))", "ok:1"},
        {"(cl-reduce #'list '(1 2 3))", "ok:((1 2) 3)"},
        {"(cl-reduce #'+ '(1 2) :initial-value 10)", "ok:13"},
        {"(cl-reduce #'list nil :initial-value nil)", "ok:nil"},
        {"(cl-reduce #'+ '(1 2) :initial-value)", "signal:Odd number of keyword arguments for cl-reduce"},
        {"(cl-reduce #'+ '(1 2) :from-end t)", "unsupported:cl-reduce with :from-end"},
        {"(cl-reduce #'+ 5 :from-end t)", "unsupported:cl-reduce with :from-end"},
        {"(cl-remove-if (lambda (x) (= x 2)) [1 2 3])", "ok:[1 3]"},
        {"(cl-remove-if-not (lambda (x) (= x 2)) '(1 3))", "ok:nil"},
        {"(cl-remove-if (lambda (c) (= c ?a)) \"banana\")", "ok:\"bnn\""},
        {"(cl-remove-if #'null '(1 2) :count 1)", "unsupported:cl-remove-if with :count"},
        {"(cl-remove-if #'null '(1 2) 5 1)", "unsupported:cl-remove-if with 5"},
        {"(cl-find 2 '(1 2 3))", "ok:2"},
        {"(cl-position 'b '(a b))", "ok:1"},
        {"(cl-find 1 '(1.0))", "ok:nil"},
        {"(cl-find 0.0 '(-0.0))", "ok:-0.0"},
        {"(cl-find \"a\" '(\"a\"))", "ok:nil"},
        {"(cl-find \"a\" '(\"a\") :test #'equal)", "ok:\"a\""},
        {"(cl-position ?b \"abc\")", "ok:1"},
        {"(cl-find ?b \"abc\")", "ok:98"},
        {"(cl-find 97 '(?a))", "ok:97"},
        {"(cl-find 2 '(1 2) :key #'car)", "unsupported:cl-find with :key"},
        {"(cl-position 5 '(1 2))", "ok:nil"},
    });
}

// A predicate as second argument sorts the list itself, so x changes too; the one-argument and
// keyword forms return a copy unless :in-place is true. If the predicate signals, x keeps its old
// order. Equal keys stay in their original order even with :reverse, so (1 . a) comes before (1 .
// c) both ways; sorting ascending and then reversing the result would swap them. The key function
// runs once per element, 4 calls for 4 elements. Without a predicate, values that value< cannot
// order are refused, and the message names the later element first.
TEST(ElispLibrary, Sorting) {
    expectRows({
        {"(sort '(3 1 2) #'<)", "ok:(1 2 3)"},
        {"(sort '(3 1 2))", "ok:(1 2 3)"},
        {"(sort [3 1 2])", "ok:[1 2 3]"},
        {"(sort nil)", "ok:nil"},
        {"(sort [])", "ok:[]"},
        {"(sort '(3 1 2) nil)", "ok:(1 2 3)"},
        {"(sort)", "signal:Wrong number of arguments: sort, 0"},
        {"(sort '(1 2) :lessp)", "signal:Odd number of keyword arguments for sort"},
        {"(sort '(1 2) :key)", "signal:Odd number of keyword arguments for sort"},
        {"(sort '(1 2) :key #'identity :reverse)", "signal:Odd number of keyword arguments for sort"},
        {"(sort '(3 1 2) :reverse t)", "ok:(3 2 1)"},
        {"(sort '((a . \"b\") (b . \"a\")) :key #'cdr)", "ok:((b . \"a\") (a . \"b\"))"},
        {"(sort '(\"b\" \"B\" \"a\"))", "ok:(\"B\" \"a\" \"b\")"},
        {"(sort '(b a c))", "ok:(a b c)"},
        {"(sort '((1 . a) (0 . b) (1 . c)) :key #'car)", "ok:((0 . b) (1 . a) (1 . c))"},
        {"(sort '((1 . a) (0 . b) (1 . c)) :key #'car :reverse t)", "ok:((1 . a) (1 . c) (0 . b))"},
        {"(sort '(2 1.5 1))", "ok:(1 1.5 2)"},
        {"(sort (list 3 ?a 1))", "ok:(1 3 97)"},
        {"(sort '(?b ?a))", "ok:(97 98)"},
        {"(sort (list 1 \"a\"))", "unsupported:value< on \"a\" and 1"},
        {"(sort '(a nil))", "unsupported:value< on nil and a"},
        {"(sort '((1) (0)))", "unsupported:value< on (0) and (1)"},
        {"(sort \"cba\")", "unsupported:sort on a string"},
        {"(sort '(1 2) :test #'<)", "unsupported:sort with :test"},
        {"(sort 5)", "signal:Wrong type argument: listp, 5"},
        {"(sort '(1 . 2))", "signal:Wrong type argument: listp, (1 . 2)"},
        {"(setq x '(3 1 2)) (list (sort x #'<) x)", "ok:((1 2 3) (1 2 3))"},
        {"(setq x '(3 1 2)) (list (sort x :in-place t) x)", "ok:((1 2 3) (1 2 3))"},
        {"(setq x '(3 1 2)) (list (sort x) x)", "ok:((1 2 3) (3 1 2))"},
        {"(setq x '(3 1 2)) (list (sort x :lessp #'<) x)", "ok:((1 2 3) (3 1 2))"},
        {"(setq x '(3 1 2)) (list (sort x :in-place nil) x)", "ok:((1 2 3) (3 1 2))"},
        {"(setq x '(3 1 2)) (condition-case nil (sort x (lambda (a b) (error \"no\"))) (error x))",
         "ok:(3 1 2)"},
        {"(setq x '(3 1 2) y '(0 2)) (sort x #'<)", "unsupported:sort on a list another value shares"},
        {"(setq n 0) (sort '(4 3 2 1) :key (lambda (v) (setq n (1+ n)) v)) n", "ok:4"},
    });
}

// Calls the sort and the default ordering from C++, where the arguments of each comparison can be
// recorded, something the printed results do not reveal.
TEST(ElispLibrary, StableSortAndValueLess) {
    // The merge asks whether the later element is less than the earlier one.
    std::vector<std::pair<std::int64_t, std::int64_t>> asked;
    std::vector<Sexp> values;
    for (int v : {2, 1, 2, 0}) values.push_back(Sexp::integer(v));
    // The comparator logs its arguments before answering. It must be a strict less-than: a later
    // element moves ahead only when it is smaller, so equal ones keep their places.
    const auto sorted = Elisp::stableSort(values, [&](const Sexp& a, const Sexp& b) {
        asked.emplace_back(a.number(), b.number());
        return a.number() < b.number();
    });
    std::vector<std::int64_t> numbers;
    for (const auto& v : sorted) numbers.push_back(v.number());
    // The two 2s look alike here, so this checks the order of values alone; the keyed rows of the
    // Sorting test are the ones that check stability.
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{0, 1, 2, 2}));
    ASSERT_FALSE(asked.empty());
    // The input begins 2, 1, so the first question has to be whether 1 is less than 2, with the
    // later element as first argument. Swapping the arguments would change the calls that a Lisp
    // predicate sees.
    EXPECT_EQ(asked[0], (std::pair<std::int64_t, std::int64_t>{1, 2}));
    // An exception from the comparator has to reach the caller with its type intact, because that
    // is how an error raised by a Lisp predicate leaves the sort.
    EXPECT_THROW(Elisp::stableSort(values, [](const Sexp&, const Sexp&) -> bool { throw Elisp::Signal(u"x"); }),
                 Elisp::Signal);
    // NaN is not less than a number, nor a number less than NaN, so both directions are checked.
    EXPECT_FALSE(Elisp::valueLess(Sexp::floating(NAN), Sexp::integer(1)));
    EXPECT_FALSE(Elisp::valueLess(Sexp::integer(1), Sexp::floating(NAN)));
    // Strings are ordered by code point. U+10000 is stored as a surrogate pair starting with
    // 0xD800, which is below 0xFFFF, so comparing UTF-16 units would give the opposite answer.
    EXPECT_TRUE(Elisp::valueLess(Sexp::string(u"\uffff"), Sexp::string(u"\U00010000")));
    // A string that is a prefix of another comes first, and a string is not less than itself; a
    // sort that relies on a strict ordering needs the second rule.
    EXPECT_TRUE(Elisp::valueLess(Sexp::string(u"ab"), Sexp::string(u"abc")));
    EXPECT_FALSE(Elisp::valueLess(Sexp::string(u"ab"), Sexp::string(u"ab")));
}
