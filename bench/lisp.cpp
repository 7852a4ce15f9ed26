/*
 * Times the Lisp reader's forms under an evaluator, and the list values they work on, with Google
 * Benchmark. Forms and input lists are built before the timed loop, so reading is not measured.
 * The benchmarks that evaluate make a new interpreter in each iteration, which starts with fresh
 * budgets and bindings, so its construction is part of their time. Those that take a size pass it
 * to the library, which fits their times to a linear cost.
 */
#include <benchmark/benchmark.h>

#include "OrgCore/Config/Elisp.h"

using namespace quivane;

// An endless loop must reach the step budget quickly.
static void BM_LispStepLimit(benchmark::State& state) {
    const Sexp form = LispReader::readFirst(u"(while t)").first;
    for (auto _ : state) {
        Elisp lisp;
        // The form has no end of its own: evaluation leaves it only by the signal, and uncaught
        // that would end the whole run.
        try {
            lisp.eval(form);
        } catch (const Elisp::Signal& s) {
            benchmark::DoNotOptimize(s.message.size());
        }
    }
}
BENCHMARK(BM_LispStepLimit)->Unit(benchmark::kMillisecond);

// Every evaluation makes a fresh interpreter.
static void BM_LispCreateInterpreters(benchmark::State& state) {
    for (auto _ : state) {
        // One reported time covers 10,000 interpreters: 1 ms means 100 ns for each.
        for (int i = 0; i < 10000; ++i) {
            Elisp lisp;
            benchmark::DoNotOptimize(lisp.functions.size());
        }
    }
}
BENCHMARK(BM_LispCreateInterpreters)->Unit(benchmark::kMillisecond);

// Walking a list with cdr shares storage: linear in the length.
static void BM_LispCdrDownList(benchmark::State& state) {
    std::vector<Sexp> items;
    for (std::int64_t i = 0; i < state.range(0); ++i) items.push_back(Sexp::integer(i));
    const Sexp list = Sexp::list(std::move(items));
    for (auto _ : state) {
        // The outer list keeps the elements alive during the walk, so no freeing of them is timed.
        // With 100,000 elements the count ends at 100,000.
        Sexp rest = list;
        std::int64_t count = 0;
        while (!Elisp::isNil(rest)) {
            rest = Elisp::cdr(rest);
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LispCdrDownList)->Arg(100000)->Arg(1000000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// The same walk in Lisp, with pop, over as many elements as the step budget allows.
static void BM_LispPopDownList(benchmark::State& state) {
    std::vector<Sexp> items;
    for (std::int64_t i = 0; i < state.range(0); ++i) items.push_back(Sexp::integer(i));
    const Sexp list = Sexp::list(std::move(items));
    const Sexp form = LispReader::readFirst(u"(let ((n 0)) (while l (pop l) (setq n (1+ n))) n)").first;
    for (auto _ : state) {
        Elisp lisp;
        // The variable must be bound anew here, as the binding goes with the interpreter of the
        // iteration before.
        lisp.set(u"l", list);
        benchmark::DoNotOptimize(lisp.eval(form));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LispPopDownList)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// Dropping a value nested 250,000 levels deep frees it with a loop.
static void BM_LispDropDeepValue(benchmark::State& state) {
    for (auto _ : state) {
        Sexp value = Sexp::integer(1);
        // Each pass wraps the value so far in a list of one element. The outermost goes out of
        // scope at the iteration's end, so both building and freeing are timed.
        for (int i = 0; i < 250000; ++i) value = Sexp::list({value});
        benchmark::DoNotOptimize(value.size());
    }
}
BENCHMARK(BM_LispDropDeepValue)->Unit(benchmark::kMillisecond);

static Sexp numbers(std::int64_t n) {
    std::vector<Sexp> items;
    for (std::int64_t i = 0; i < n; ++i) items.push_back(Sexp::integer(i));
    return Sexp::list(std::move(items));
}

// last and butlast work on slices of the list.
static void BM_LispLastButlast(benchmark::State& state) {
    const Sexp big = numbers(state.range(0));
    // For 100,000 elements this gives the last three, 99997 to 99999, and the length 99997.
    const Sexp form = LispReader::readFirst(u"(list (last big 3) (length (butlast big 3)))").first;
    for (auto _ : state) {
        Elisp lisp; // each interpreter has its own allocation budget
        lisp.set(u"big", big);
        benchmark::DoNotOptimize(lisp.eval(form));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LispLastButlast)->Arg(100000)->Arg(1000000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

static void BM_LispLoopSum(benchmark::State& state) {
    // Both ends count, so the sum is 400000 * 400001 / 2 = 80,000,200,000, more than 32 bits hold.
    const Sexp form = LispReader::readFirst(u"(cl-loop for x in (number-sequence 1 400000) sum x)").first;
    for (auto _ : state) {
        Elisp lisp;
        benchmark::DoNotOptimize(lisp.eval(form));
    }
}
BENCHMARK(BM_LispLoopSum)->Unit(benchmark::kMillisecond);

static void BM_LispDeleteDups(benchmark::State& state) {
    std::vector<Sexp> items;
    // Every value occurs twice, half the list apart: for 10,000 elements, 0 to 4999 and then
    // again, which leaves 5,000.
    for (std::int64_t i = 0; i < state.range(0); ++i) items.push_back(Sexp::integer(i % (state.range(0) / 2)));
    const Sexp big = Sexp::list(std::move(items));
    const Sexp form = LispReader::readFirst(u"(length (delete-dups big))").first;
    for (auto _ : state) {
        Elisp lisp;
        lisp.set(u"big", big);
        benchmark::DoNotOptimize(lisp.eval(form));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LispDeleteDups)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// push prepends into free slots of the shared storage: linear, not quadratic.
static void BM_LispPushLoop(benchmark::State& state) {
    // The size goes into the form's text as the loop's count: 10,000 gives (dotimes (i 10000)
    // (push i l)).
    const std::u16string text = u"(let ((l nil)) (dotimes (i " + std::u16string(u"") +
                                quivane::ElispText::number(state.range(0)) + u") (push i l)) (length l))";
    const Sexp form = LispReader::readFirst(text).first;
    for (auto _ : state) {
        Elisp lisp;
        benchmark::DoNotOptimize(lisp.eval(form));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LispPushLoop)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
