/*
 * Checks calc blocks from planning to the written result. A block's lines form a program for a
 * stack calculator: a plain line pushes a value or formula, a line starting with a quote runs a
 * command, and what ends on top is the result. Planning makes a BabelJob that holds both an Emacs
 * script and the data that evaluateCalc() works on. Results come back as JSON, and finished()
 * turns that into Org text under the block.
 */
#include "BabelTesting.h"

#include "OrgCore/Babel/BabelCalc.h"
#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Compute/CalcParser.h"

#include <nlohmann/json.hpp>

namespace quivane {
namespace {

using namespace babel_testing;
using Babel::Cell;
using Babel::VarValue;

// What evaluating the block gives: the JSON text, "failed: " and the
// sentence, or "refused: " and the construct.
std::string outcome(const BabelJob& job) {
    // The two exceptions are kept apart by prefix: Failure means that the calculation itself went
    // wrong, Unsupported that the block uses something this evaluator doesn't take on.
    try {
        return utf16ToUtf8(Babel::evaluateCalc(job).stdoutText);
    } catch (const Babel::Failure& failure) {
        return "failed: " + std::string(failure.what());
    } catch (const Calc::Unsupported& unsupported) {
        return "refused: " + unsupported.reason();
    }
}

// A calc block with these lines, variables and result words.
BabelJob calcBlock(std::u16string body, Babel::Variables vars = {}, std::vector<std::u16string> words = {u"replace"},
                   Babel::Params params = {}) {
    BabelJob job;
    // The result words go into the job before calcJob() gets it, since they decide whether a
    // vector comes back as rows or as text.
    job.finish.params = std::move(words);
    return Babel::calcJob(body, vars, params, job);
}

TEST(BabelCalc, StackProgramsFromTheBlockAtTheCaret) {
    struct Case {
        const char16_t* block;
        std::string expected;
    };
    // Commands take their operands from the stack: 2, 3 and '+ leave 5, and '& turns that into 1/5
    // = 0.2. A vector becomes a table row unless the result words ask for a scalar. Blank lines
    // push nothing, so a block of only blank lines fails like one with too few operands. A
    // :prologue in quotes is run as a line before the body, so "5" followed by 'n gives -5, while
    // a bare number is refused.
    const Case cases[] = {
        {u"^#+begin_src calc\n2\n3\n'+\n#+end_src\n", R"({"value":"5"})"},
        {u"^#+begin_src calc\n2\n3\n'+\n'&\n#+end_src\n", R"({"value":"0.2"})"},
        {u"^#+begin_src calc :var x=4\nx\n'n\n#+end_src\n", R"({"value":"-4"})"},
        // A name inside a formula is substituted; the result is written as text.
        {u"^#+begin_src calc :var x=4\nx * 2 + 1\n#+end_src\n", R"({"value":"9"})"},
        {u"^#+begin_src calc\n9\n'Q\n2\n'^\n#+end_src\n", R"({"value":"9"})"},
        {u"^#+begin_src calc\n-3\n'A\n#+end_src\n", R"({"value":"3"})"},
        {u"^#+begin_src calc\n[1, 2, 3]\n#+end_src\n", R"({"rows":[["1","2","3"]]})"},
        {u"^#+begin_src calc :results scalar\n[1, 2, 3]\n#+end_src\n", R"({"value":"[1, 2, 3]"})"},
        {u"^#+begin_src calc\n1\n'+\n#+end_src\n", "failed: Too few elements on stack"},
        {u"^#+begin_src calc\n1\n'n\n'n\n\n#+end_src\n", R"({"value":"1"})"},
        {u"^#+begin_src calc\n\n  \n#+end_src\n", "failed: Too few elements on stack"},
        {u"^#+begin_src calc\n1\n'k\n#+end_src\n", "refused: stack command 'k"},
        {u"^#+begin_src calc\n1\n'\n#+end_src\n", "refused: stack command '"},
        {u"^#+begin_src calc\npi * 2\n#+end_src\n", "refused: Calc constants"},
        {u"^#+begin_src calc\n[1, 2]\n3\n'+\n#+end_src\n", "failed: Invalid data object encountered"},
        {u"^#+begin_src calc :prologue 5\n1\n#+end_src\n", "refused: numeric :prologue or :epilogue"},
        {u"^#+begin_src calc :prologue \"5\"\n'n\n#+end_src\n", R"({"value":"-5"})"},
        {u"^#+begin_src calc\n[]\n#+end_src\n", "refused: empty vector"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(planned(c.block)), c.expected) << utf16ToUtf8(c.block);
}

TEST(BabelCalc, VariablesAsCalculatorValues) {
    const auto table = VarValue::table({std::vector<Cell>{Cell::number(u"1"), Cell::number(u"2")},
                                        std::vector<Cell>{Cell::number(u"3"), Cell::number(u"4")}});
    // A table becomes a matrix with one vector per row; with "output" among the result words the
    // same matrix is written as text.
    EXPECT_EQ(outcome(calcBlock(u"m", {{u"m", table}})), R"({"rows":[["1","2"],["3","4"]]})");
    // A line equal to a name pushes the value even where it would read as a formula.
    EXPECT_EQ(outcome(calcBlock(u"m", {{u"m", table}}, {u"output"})), R"({"value":"[[1, 2], [3, 4]]"})");
    // A list of two numbers becomes a plain vector, which is written as one row.
    EXPECT_EQ(outcome(calcBlock(u"v\n", {{u"v", VarValue::list({Cell::number(u"5"), Cell::number(u"-6")})}})),
              R"({"rows":[["5","-6"]]})");

    struct Refused {
        std::u16string name;
        VarValue value;
    };
    // A value must map to a calculator value without loss of form: rule rows, empty rows, decimal
    // fractions in cells, numbers beyond 64 bits, one-element lists and text are refused. So are
    // names such as pi and Modes, even with a plain number as value.
    const Refused refused[] = {
        {u"t", VarValue::table({std::vector<Cell>{Cell::number(u"1")}, std::nullopt})},
        {u"t", VarValue::table({std::vector<Cell>{}})},
        {u"t", VarValue::table({std::vector<Cell>{Cell::number(u"1.5")}})},
        {u"t", VarValue::table({std::vector<Cell>{Cell::number(u"99999999999999999999")}})},
        {u"l", VarValue::list({Cell::number(u"1")})},
        {u"s", VarValue::scalar(u"text")},
        {u"pi", VarValue::number(u"1")},
        {u"Modes", VarValue::number(u"1")},
    };
    for (const auto& r : refused) {
        // The body never uses the variable; the refusal comes from its being there at all.
        // Building the job doesn't throw, only evaluating it does.
        const BabelJob job = calcBlock(u"1", {{r.name, r.value}});
        EXPECT_EQ(outcome(job), "refused: value of :var " + utf16ToUtf8(r.name)) << utf16ToUtf8(r.name);
        EXPECT_TRUE(job.calc->vars.empty());
    }
    // Mantissa 1 and exponent 3 are kept as they are, so 1e+3 becomes a float and not the integer
    // 1000.
    EXPECT_EQ(Babel::calcValue(VarValue::number(u"1e+3"), u"x"), Calc::Value::ofFloat(1, 3));
}

TEST(BabelCalc, TheJobCarriesTheEmacsScriptAndRefusesNamesEmacsCantRead) {
    const BabelJob job = planned(u"^#+begin_src calc :var x=4 :epilogue \"'n\"\nx\n#+end_src\n");
    EXPECT_EQ(job.language, u"calc");
    EXPECT_TRUE(job.runnerAs<BabelJob::Emacs>());
    EXPECT_TRUE(std::holds_alternative<BabelJob::Finish::Calc>(job.finish.kind));
    const auto lines = Babel::splitLines(job.input);
    ASSERT_EQ(lines.size(), 12u);
    // The body is passed as a Lisp string, and variables, epilogue and result words as an
    // association list.
    EXPECT_EQ(lines[5], u"           (result (org-babel-execute:calc \"x\" '((:var . (x . 4)) (:epilogue . \"'n\") "
                        u"(:result-params . (\"replace\"))))))");
    EXPECT_EQ(lines[9], u"                `((value . ,(format \"%s\" result)))))))");
    // The same job can be evaluated without Emacs: x pushes 4 and the epilogue's 'n negates it.
    EXPECT_EQ(outcome(job), R"({"value":"-4"})");
    // This is refused while planning, before there is a job: a minus sign in a name would read as
    // subtraction in a formula.
    EXPECT_EQ(planFailure(u"^#+begin_src calc :var a-b=4\na\n#+end_src\n"),
              ":var a-b isn't a variable name calc can take; nothing was run.");
    // Lines split at every CR and LF.
    EXPECT_EQ(outcome(calcBlock(u"2\r\n3\r\n'*\r\n")), R"({"value":"6"})");
    BabelJob none;
    // A job that calcJob() never filled has no calc data, and evaluating it must fail with a
    // message.
    EXPECT_EQ(outcome(none), "failed: Not a calc block.");
}

TEST(BabelCalc, ResultsWrittenUnderTheBlock) {
    const std::u16string text = u"#+begin_src calc\n[[1, 2], [3, 4]]\n#+end_src\n";
    const BabelJob job = planned(u"^" + text);
    // The rows are written as an Org table with one blank line between the block and its results;
    // a single value becomes a fixed-width line instead.
    EXPECT_EQ(finished(job, Babel::evaluateCalc(job), text), text + u"\n#+RESULTS:\n| 1 | 2 |\n| 3 | 4 |\n");
    const std::u16string scalar = u"#+begin_src calc\n6 * 7\n#+end_src\n";
    const BabelJob one = planned(u"^" + scalar);
    EXPECT_EQ(finished(one, Babel::evaluateCalc(one), scalar), scalar + u"\n#+RESULTS:\n: 42\n");
}

TEST(BabelCalc, SubstitutingLeavesUnknownNames) {
    const Calc::Node node = Calc::Parser::parse(u"x + y");
    // Names without a value stay in the formula as variables instead of raising an error.
    const Calc::Node done = Babel::substituting(node, {{u"x", Calc::Value::ofInt(2)}});
    EXPECT_EQ(done.variables(), std::set<std::u16string>{u"y"});
    // The check looks inside vectors too: the date is refused although it is only an element.
    EXPECT_THROW(Babel::checked(Calc::Value::ofVector({Calc::Value::ofDate(Calc::Value::ofInt(1))})),
                 Calc::Unsupported);
}

} // namespace
} // namespace quivane
