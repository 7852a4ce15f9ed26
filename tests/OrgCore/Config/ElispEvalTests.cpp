/*
 * Tests the evaluator itself: special forms, lambda lists, dynamic and lexical variables,
 * closures, and the limits on steps, nesting, stack and memory. Self-contained cases go through
 * expectRows or a one-off run, while tests of lasting state keep an Elisp object and inspect its
 * scopes, depth, step count and closure tables between runs. Failures leave by three routes: a
 * Signal is a Lisp error that condition-case can catch, Unsupported passes through Lisp handlers,
 * and Interrupted ends the evaluation for the host. After a failure the interpreter must have its
 * scopes and depth back as they were, since the same object goes on to evaluate more code. The
 * last tests cover very deep values and use from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ElispHarness.h"
#include "OrgCore/Support/Interrupt.h"

using namespace quivane;
using quivane::testing::expectRows;
using quivane::testing::run;

namespace {
// Too many calls, too many nested forms and a nearly full C++ stack all end in this one message,
// so three checks below share it.
const std::string nesting = "signal:Lisp nesting exceeds \u2018max-lisp-eval-depth\u2019";
} // namespace

// An unknown function is unsupported, since the interpreter cannot tell whether real Emacs has it,
// while an unset variable is an ordinary Lisp error. Special forms are not functions, so funcall
// cannot reach if. A closure list whose number was never issued, such as 99, cannot be called
// either.
TEST(ElispEval, Evaluation) {
    expectRows({
        {"(quote x)", "ok:x"},
        {"nil", "ok:nil"},
        {"t", "ok:t"},
        {":key", "ok::key"},
        {"?a", "ok:97"},
        {"\"s\"", "ok:\"s\""},
        {"[1 (a)]", "ok:[1 (a)]"},
        {"()", "ok:nil"},
        {"(1 2)", "signal:Invalid function: 1"},
        {"(\"f\")", "signal:Invalid function: \"f\""},
        {"(a . b)", "signal:Invalid function"},
        {"((lambda (x) x) 5)", "ok:5"},
        {"(foo 1)", "unsupported:function foo"},
        {"x", "signal:Symbol\u2019s value as variable is void: x"},
        {"(funcall 5)", "signal:Invalid function: 5"},
        {"(funcall 'if t 1 2)", "unsupported:function if"},
        {"(funcall '(closure 99 (x) x) 1)", "unsupported:a closure as a list"},
    });
    // With this flag an unset variable is treated like an unknown function, and Lisp error
    // handlers can no longer catch it.
    EXPECT_EQ(run("x", [](Elisp& l) { l.unboundUnsupported = true; }), "unsupported:variable x");
}

// let evaluates all its values before it binds any, so an inner y set from x sees the outer 1,
// while let* binds one at a time. setq stores pair by pair, so (setq a 1 2 3) has already set a
// when the bad name signals. After dolist its variable is nil in the result form; after dotimes it
// equals the count.
TEST(ElispEval, SpecialForms) {
    // A handler can use the error's data only if the interpreter knows it; otherwise reading the
    // variable is unsupported. Clauses are tried in order, and one naming a specific condition
    // cannot be judged against an error without a known symbol. That is why void-variable followed
    // by error is refused for a bad setq, while error alone catches it. Unsupported outcomes pass
    // through both ignore-errors and condition-case.
    expectRows({
        {"(quote)", "ok:nil"},
        {"(quote a b)", "ok:a"},
        {"(function car)", "ok:car"},
        {"(progn)", "ok:nil"},
        {"(progn 1 2)", "ok:2"},
        {"(prog1 1 2 3)", "ok:1"},
        {"(prog1)", "ok:nil"},
        {"(if t)", "signal:Wrong number of arguments: if"},
        {"(if nil 1)", "ok:nil"},
        {"(if nil 1 2 3)", "ok:3"},
        {"(if '() 1 2)", "ok:2"},
        {"(when t 1 2)", "ok:2"},
        {"(when)", "ok:nil"},
        {"(unless nil 1 2)", "ok:2"},
        {"(unless t 1)", "ok:nil"},
        {"(and)", "ok:t"},
        {"(and 1 2)", "ok:2"},
        {"(and 1 nil 2)", "ok:nil"},
        {"(or)", "ok:nil"},
        {"(or nil 2)", "ok:2"},
        {"(cond (5))", "ok:5"},
        {"(cond (nil 1))", "ok:nil"},
        {"(cond () (t 1 2))", "ok:2"},
        {"(cond 5)", "signal:Wrong type argument: listp, 5"},
        {"(setq a 1 b) a", "ok:1"},
        {"(setq a 1 b)", "ok:1"},
        {"(setq)", "ok:nil"},
        {"(setq 1 2)", "signal:Bad setq"},
        {"(condition-case nil (setq a 1 2 3) (error a))", "ok:1"},
        {"(let ((x 1) (x 2)) x)", "ok:2"},
        {"(let ((1 2)) nil)", "signal:Bad bind"},
        {"(let (()) nil)", "signal:Bad bind"},
        {"(let (x (y) (z 3 ignored)) (list x y z))", "ok:(nil nil 3)"},
        {"(let 5 1)", "signal:Wrong type argument: listp, 5"},
        {"(let)", "ok:nil"},
        {"(let* ((x 1) (y x)) y)", "ok:1"},
        {"(let ((x 1)) (let ((x 2) (y x)) y))", "ok:1"},
        {"(push 1 (car l))", "unsupported:push on a place"},
        {"(push 1)", "unsupported:push on a place"},
        {"(pop)", "unsupported:pop on a place"},
        {"(push 1 l)", "signal:Symbol\u2019s value as variable is void: l"},
        {"(setq l nil) (push 1 l) (push 2 l) l", "ok:(2 1)"},
        {"(setq l 3) (push 1 l)", "ok:(1 . 3)"},
        {"(setq l (lambda () 1)) (push 1 l)", "unsupported:push on a closure"},
        {"(setq l '(1 2)) (list (pop l) l)", "ok:(1 (2))"},
        {"(setq l nil) (list (pop l) l)", "ok:(nil nil)"},
        {"(setq l '(1 . 2)) (list (pop l) l)", "ok:(1 2)"},
        {"(setq l 5) (condition-case nil (pop l) (error l))", "ok:5"},
        {"(setq n 0) (while (< n 5) (setq n (1+ n))) n", "ok:5"},
        {"(while nil)", "ok:nil"},
        {"(dotimes (i 3 i))", "ok:3"},
        {"(setq n 0) (dotimes (i -2) (setq n 1)) n", "ok:0"},
        {"(setq s 0) (dotimes (i 4) (setq s (+ s i))) s", "ok:6"},
        {"(dolist (x))", "signal:Bad dolist"},
        {"(dotimes)", "signal:Bad dotimes"},
        {"(dolist (1 '(1)))", "signal:Bad dolist"},
        {"(setq acc nil) (dolist (x '(a b c) acc) (push x acc))", "ok:(c b a)"},
        {"(dolist (x '(a b) x))", "ok:nil"},
        {"(dolist (x 5))", "signal:Wrong type argument: listp, 5"},
        {"(dotimes (i 1.5))", "signal:Wrong type argument: integerp, 1.5"},
        {"(let ((s \"hi\")) (with-output-to-string (princ s)))", "ok:\"hi\""},
        {"(with-output-to-string (princ 1) (with-output-to-string (princ 2)) (princ 3))", "ok:\"13\""},
        {"(ignore-errors (car 1))", "ok:nil"},
        {"(ignore-errors 1 2)", "ok:2"},
        {"(ignore-errors (foo))", "unsupported:function foo"},
        {"(condition-case e (car 1) (error e))", "ok:(wrong-type-argument listp 1)"},
        {"(condition-case nil (car 1) (arith-error 1))", "signal:Wrong type argument: listp, 1"},
        {"(condition-case e 5 (error e))", "ok:5"},
        {"(condition-case e (/ 1 0) ((void-variable arith-error) (list 'caught e)))", "ok:(caught (arith-error))"},
        {"(condition-case e (error \"bad %s\" 'thing) (error e))", "ok:(error \"bad thing\")"},
        {"(condition-case e (user-error \"no\") (user-error (cdr e)))", "ok:(\"no\")"},
        {"(condition-case e x (void-variable e))", "ok:(void-variable x)"},
        {"(condition-case e (if t) (error e))", "unsupported:the data of this error"},
        {"(condition-case nil (if t) (t 'any))", "ok:any"},
        {"(condition-case nil (setq 1 2) (void-variable 1))", "unsupported:condition-case on void-variable"},
        {"(condition-case nil (setq 1 2) (void-variable 1) (error 2))",
         "unsupported:condition-case on void-variable"},
        {"(condition-case nil (setq 1 2) () (error 2))", "ok:2"},
        {"(condition-case e)", "signal:Bad condition-case"},
        {"(condition-case nil (car 1) 5)", "signal:Wrong type argument: listp, 5"},
        {"(condition-case nil (foo) (error 1))", "unsupported:function foo"},
    });
}

// Optional parameters that get no argument are nil, and &rest gathers what remains, or nil. A
// repeated parameter name is allowed and the later argument wins, so (a a) called with 1 and 2
// gives 2.
TEST(ElispEval, LambdaLists) {
    expectRows({
        {"((lambda (a &optional b &rest c) (list a b c)) 1)", "ok:(1 nil nil)"},
        {"((lambda (a &optional b &rest c) (list a b c)) 1 2 3 4)", "ok:(1 2 (3 4))"},
        {"((lambda (a) a))", "signal:Wrong number of arguments"},
        {"((lambda (a) a) 1 2)", "signal:Wrong number of arguments"},
        {"((lambda (a 1) a) 1 2)", "signal:Bad lambda list"},
        {"((lambda (a a) a) 1 2)", "ok:2"},
        {"((lambda 5) 1)", "signal:Wrong type argument: listp, 5"},
        {"(funcall (lambda (&rest r) r))", "ok:nil"},
        {"(funcall '(lambda (x) (* x 2)) 4)", "ok:8"},
    });
}

TEST(ElispEval, DynamicBindingIsVisibleInCalledFunctionsAndRestoredAfterErrors) {
    Elisp lisp;
    lisp.set(u"depth-var", Sexp::integer(1));
    // peek reads the variable from outside the text of the let, so it sees 2 only if the binding
    // is dynamic.
    lisp.define(u"peek", [](Elisp& l, const std::vector<Sexp>&) { return l.value(u"depth-var"); });
    EXPECT_EQ(run(lisp, "(let ((depth-var 2)) (peek))"), "ok:2");
    EXPECT_EQ(run(lisp, "(peek)"), "ok:1");
    EXPECT_EQ(run(lisp, "(let ((depth-var 3)) (car 1))"), "signal:Wrong type argument: listp, 1");
    EXPECT_EQ(run(lisp, "(peek)"), "ok:1");
    // One scope, the global one, must remain after the error; a leftover scope would keep hiding
    // the global value.
    EXPECT_EQ(lisp.scopes.size(), 1u);
    // A let inside a lambda called by funcall sees the caller's dynamic variable.
    EXPECT_EQ(run(lisp, "(setq f (lambda () depth-var)) (let ((depth-var 9)) (funcall f))"), "ok:9");

    // Lexical mode: special variables are still dynamic; others are captured.
    Elisp lex;
    lex.lexical = true;
    // Setting a variable from the host marks it special, which keeps its let bindings dynamic even
    // in lexical mode.
    lex.set(u"depth-var", Sexp::integer(1));
    lex.define(u"peek", [](Elisp& l, const std::vector<Sexp>&) { return l.value(u"depth-var"); });
    EXPECT_EQ(run(lex, "(let ((depth-var 2)) (peek))"), "ok:2");
    EXPECT_EQ(run(lex, "(peek)"), "ok:1");
    // The handler runs after the let has been undone, so peek sees 1 rather than 5.
    EXPECT_EQ(run(lex, "(condition-case nil (let ((depth-var 5)) (car 1)) (error (peek)))"), "ok:1");
    EXPECT_TRUE(lex.hiddenValues.empty());
    EXPECT_EQ(lex.scopes.size(), 1u);
    EXPECT_TRUE(lex.pending.empty());
    EXPECT_EQ(lex.depth, 0);
}

TEST(ElispEval, ClosuresCaptureLexicalScope) {
    auto lexical = [](Elisp& l) { l.lexical = true; };
    // The inner lambda keeps the n of the call that made it, so the result is 5 + 10 even though
    // that call has returned.
    EXPECT_EQ(run("(setq make (lambda (n) (lambda (x) (+ x n)))) (funcall (funcall make 10) 5)", lexical),
              "ok:15");
    // The closure holds the variable itself, not a copy of its value: the first call leaves count
    // at 1 and the second continues to 2, long after the let has ended.
    EXPECT_EQ(run("(let ((count 0)) (setq inc (lambda () (setq count (1+ count))))) (funcall inc) (funcall inc)",
                  lexical),
              "ok:2");
    // Without lexical binding the captured variable is gone after the let.
    EXPECT_EQ(run("(setq make (lambda (n) (lambda (x) (+ x n)))) (funcall (funcall make 10) 5)"),
              "signal:Symbol\u2019s value as variable is void: n");
    // A closure body sees nothing of its caller's lexical variables.
    EXPECT_EQ(run("(setq f (let ((a 1)) (lambda () b))) (let ((b 2)) (funcall f))", lexical),
              "signal:Symbol\u2019s value as variable is void: b");
    EXPECT_EQ(run("(let ((x 1)) (funcall (lambda () x)))", lexical), "ok:1");
    // A plain lambda list called in lexical mode binds dynamically and captures nothing.
    EXPECT_EQ(run("(funcall '(lambda (x) (funcall (lambda () x))) 7)", lexical), "ok:7");

    Elisp lisp;
    EXPECT_EQ(run(lisp, "((lambda (x) x) 5)"), "ok:5");
    // Even a lambda called on the spot is entered in the table, as number 0. dynamicClosures
    // records those made without lexical binding, which is what tells the two interpreters here
    // apart.
    EXPECT_EQ(lisp.closures.size(), 1u);
    EXPECT_EQ(lisp.dynamicClosures.count(0), 1u);
    Elisp lex;
    lex.lexical = true;
    EXPECT_EQ(run(lex, "((lambda (x) x) 5)"), "ok:5");
    EXPECT_EQ(lex.closures.size(), 1u);
    EXPECT_EQ(lex.dynamicClosures.count(0), 0u);
    // Numbers are not reused: the lambda called just before took 0, so this one prints as closure
    // 1.
    EXPECT_EQ(run(lex, "(lambda (x) x)"), "ok:(closure 1 (x) x)");
}

TEST(ElispEval, StepLimitHoldsForEveryLaterEvaluation) {
    Elisp lisp;
    EXPECT_EQ(run(lisp, "(while t)"), "signal:Evaluation took too long");
    // The step that breaks the limit is counted as well, hence one above stepLimit. The count is
    // not reset between runs, so even the constant 1 fails afterwards.
    EXPECT_EQ(lisp.steps, Elisp::stepLimit + 1);
    EXPECT_EQ(run(lisp, "1"), "signal:Evaluation took too long");
    EXPECT_EQ(lisp.depth, 0);

    // Exactly 1,000,000 evaluations succeed; the next one fails.
    Elisp exact;
    // These 999,999 direct evaluations leave room for exactly one more, which the next run uses
    // up.
    for (int i = 0; i < 999999; ++i) exact.eval(Sexp::integer(i));
    EXPECT_EQ(run(exact, "7"), "ok:7");
    EXPECT_EQ(run(exact, "7"), "signal:Evaluation took too long");

    // The signal can be caught, but the handler itself cannot run any more.
    EXPECT_EQ(run("(condition-case nil (while t) (error 'caught))"), "signal:Evaluation took too long");
    // dotimes iterations count steps of their own.
    EXPECT_EQ(run("(dotimes (i 2000000))"), "signal:Evaluation took too long");
}

TEST(ElispEval, AnInterruptStopsEvaluationPastEveryHandler) {
    // A host's request to stop ends the evaluation within a thousand steps,
    // and no condition-case takes it for a Lisp error.
    std::atomic<bool> stop{true};
    Elisp lisp;
    {
        // The stop request applies only while this scope exists. The flag stays true, yet the run
        // after the block completes its 5000 rounds.
        InterruptScope scope(stop);
        EXPECT_THROW(run(lisp, "(condition-case nil (while t) (error 'caught))"), Interrupted);
    }
    // The bound leaves room for an evaluator that looks at the flag only every so many steps.
    EXPECT_LE(lisp.steps, 1024);
    EXPECT_EQ(run("(let ((n 0)) (dotimes (i 5000) (setq n (1+ n))) n)"), "ok:5000");
}

TEST(ElispEval, DepthLimitRestoresDepth) {
    Elisp lisp;
    lisp.set(u"f", Sexp::nil());
    // Source forms run one by one, so f is already defined when the second form fails and can be
    // used again below.
    EXPECT_EQ(run(lisp, "(setq f (lambda (n) (if (= n 0) 0 (1+ (funcall f (1- n)))))) (funcall f 2000)"), nesting);
    EXPECT_EQ(lisp.depth, 0);
    // This succeeds only if the failed run gave back all of its depth.
    EXPECT_EQ(run(lisp, "(funcall f 100)"), "ok:100");
    EXPECT_TRUE(lisp.pending.empty());
    EXPECT_EQ(lisp.scopes.size(), 1u);

    // Deeply nested forms (not function calls) meet the same limit.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "(progn ";
    deep += "1" + std::string(5000, ')');
    EXPECT_EQ(run(deep), nesting);
}

TEST(ElispEval, StackCheckOnASmallStack) {
    // On a thread with a small stack the stack check, not the depth count,
    // stops the recursion.
    std::string result;
    // Raw pthreads are used because std::thread offers no way to choose a stack size.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer pthread_create needs, so
    // the result has to travel through the void pointer.
    auto body = [](void* out) -> void* {
        *static_cast<std::string*>(out) =
            run("(setq f (lambda (n) (if (= n 0) 0 (1+ (funcall f (1- n)))))) (funcall f 1500)");
        return nullptr;
    };
    // ASSERT rather than EXPECT, because joining a thread that never started would be undefined
    // behaviour.
    ASSERT_EQ(pthread_create(&thread, &attr, body, &result), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(result, nesting);
}

TEST(ElispEval, HostFunctionsFormsAndVariables) {
    Elisp lisp;
    // The pair {1, 1} is the least and the greatest number of arguments; a call with two signals
    // under the name passed here.
    lisp.define(u"twice", [](Elisp&, const std::vector<Sexp>& args) {
        Elisp::arity(args, {1, 1}, u"twice");
        return Sexp::integer(Elisp::toInt(args[0]) * 2);
    });
    // A form gets its arguments unevaluated, so (not evaluated) arrives as a list and no function
    // called not is run.
    lisp.defineForm(u"org-sbe", [](Elisp&, const std::vector<Sexp>& args) {
        return Sexp::string(args.empty() ? u"" : args[0].description());
    });
    lisp.define(u"if", [](Elisp&, const std::vector<Sexp>&) { return Sexp::integer(0); });
    lisp.set(u"limit", Sexp::integer(3));
    EXPECT_EQ(run(lisp, "(twice limit)"), "ok:6");
    EXPECT_EQ(run(lisp, "(org-sbe (not evaluated))"), "ok:\"(not evaluated)\"");
    EXPECT_EQ(run(lisp, "(if t 1 2)"), "ok:1"); // special forms cannot be redefined
    EXPECT_EQ(run(lisp, "(twice 1 2)"), "signal:Wrong number of arguments: twice, 2");
    EXPECT_TRUE(lisp.specials.count(u"limit"));
    // A special form cannot be called by name from the host either, and this surfaces as a C++
    // exception.
    EXPECT_THROW(lisp.callNamed(u"when", {}), Elisp::Unsupported);
}

// The symbol is worked out from the message text, and a message that is merely similar must not
// match: "Arithmetic overflow error" gets no symbol. Empty data and absent data differ. The first
// means the error is known to carry nothing, so a handler sees (arith-error); the second means
// unknown, which makes reading it unsupported.
TEST(ElispEval, SignalsDeriveTheirSymbols) {
    EXPECT_EQ(Elisp::Signal(u"Wrong type argument: listp, 5").symbol, u"wrong-type-argument");
    EXPECT_EQ(Elisp::Signal(u"Arithmetic error").symbol, u"arith-error");
    EXPECT_EQ(Elisp::Signal(u"Arithmetic error").data, std::vector<Sexp>());
    EXPECT_FALSE(Elisp::Signal(u"Arithmetic overflow error").symbol);
    EXPECT_FALSE(Elisp::Signal(u"Bad setq").symbol);
    EXPECT_FALSE(Elisp::Signal(u"Bad setq").data);
    EXPECT_EQ(Elisp::Signal(u"Wrong number of arguments: if").symbol, u"wrong-number-of-arguments");
    EXPECT_EQ(Elisp::Signal(u"Args out of range").symbol, u"args-out-of-range");
    EXPECT_EQ(Elisp::Signal(u"Invalid function: 1").symbol, u"invalid-function");
    EXPECT_EQ(std::string(Elisp::Unsupported(u"integer size").what()), "integer size");
}

TEST(ElispEval, MemoryBudgetStopsRunawayAllocation) {
    // The string doubles in each round, so memory runs out after a few dozen rounds, long before
    // the step limit could end the loop.
    EXPECT_EQ(run("(setq s \"ab\") (while t (setq s (concat s s)))"), "signal:Memory exhausted");
    EXPECT_EQ(run("(format \"%1000001s\" 1)"), "signal:Too long for format");
}

TEST(ElispEval, PushIsCheapAndNeverDisturbsSharedLists) {
    // Copying the list at each push would mean about 20 billion element copies for 200,000 pushes,
    // so this finishes quickly only if a push reuses the existing list.
    EXPECT_EQ(run("(setq l nil) (dotimes (i 200000) (push i l)) (list (length l) (car l) (nth 199999 l))"),
              "ok:(200000 199999 0)");
    // b and c both extend a, and d extends the tail of b. Each must show its own head while a
    // stays (1 2), so a push may not write where another list can see it.
    EXPECT_EQ(run("(setq a (cons 1 '(2))) (setq b (cons 0 a) c (cons 9 a) d (cons 8 (cdr b))) (list a b c d)"),
              "ok:((1 2) (0 1 2) (9 1 2) (8 1 2))");
    EXPECT_EQ(run("(setq a '(1 . 2)) (list (cons 0 a) (cons 9 a) a)"), "ok:((0 1 . 2) (9 1 . 2) (1 . 2))");
    // Values shared between threads: each prepends onto the same list.
    const Sexp shared = Sexp::list({Sexp::integer(1)}).prepended(Sexp::integer(0));
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start, so each one writes to its own element
    // and needs no lock.
    std::vector<Sexp> results(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([i, &shared, &results] {
            results[static_cast<std::size_t>(i)] = shared.prepended(Sexp::integer(100 + i));
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(utf16ToUtf8(results[static_cast<std::size_t>(i)].description()),
                  "(" + std::to_string(100 + i) + " 0 1)");
}

TEST(ElispEval, DeepValuesAreSafeEverywhere) {
    // Built 250,000 levels deep inside the interpreter, then compared,
    // printed, normalised and dropped.
    Elisp lisp;
    // The innermost value is a character, so normalising has something to change at the very
    // bottom.
    Sexp value = Sexp::character('a');
    for (int i = 0; i < 250000; ++i) value = Sexp::list({value});
    lisp.set(u"deep", value);
    lisp.set(u"deep2", value);
    EXPECT_EQ(run(lisp, "(equal deep deep2)"), "ok:t");
    // 250,000 opening and as many closing parentheses plus the two digits of 97 make 500,002. Code
    // that recursed once per level could exhaust the C++ stack at this depth.
    EXPECT_EQ(run(lisp, "(length (prin1-to-string deep))"), "ok:500002");
    EXPECT_EQ(Elisp::printed(Elisp::normalized(value), true).size(), 500002u);
    EXPECT_FALSE(Elisp::containsClosure(value));
}

TEST(ElispEval, InterpretersAreIndependentAcrossThreads) {
    std::vector<std::thread> threads;
    std::vector<std::string> results(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([i, &results] {
            results[static_cast<std::size_t>(i)] = run("(let ((s 0)) (dotimes (k 1000 s) (setq s (+ s k))))");
        });
    for (auto& t : threads) t.join();
    // The numbers 0 to 999 add up to 499500; any other sum would suggest that the interpreters
    // share variables.
    for (const auto& r : results) EXPECT_EQ(r, "ok:499500");
}
