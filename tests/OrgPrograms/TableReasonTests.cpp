#include "OrgPrograms/TableReason.h"

#include "OrgCore/Babel/BabelCalc.h"
#include "OrgCore/Compute/CalcValue.h"
#include "OrgPrograms/ProgramLookup.h"

#include <gtest/gtest.h>

namespace quivane {
namespace {

using TableReason::Localizable;

TEST(TableReason, RecognisedReasonsAndTheirKeys) {
    struct Case {
        const char* reason;
        std::optional<std::string> key; // nothing: not recognised
    };
    const Case cases[] = {
        {"division by zero", "division by zero"}, {"Division by zero", std::nullopt},
        {"Calc constants", "Calc constants"},     {"number size", "number size"},
        {"number size 1e400", "number size %1"},  {"function erf", "function %1"},
        {"value of :var x", "value of :var %1"},  {"Lisp sort on a string", "Lisp %1"},
        {"Lisp nothing we know", std::nullopt},   {"something else", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = TableReason::translated(c.reason);
        EXPECT_EQ(found ? std::optional<std::string>(found->key) : std::nullopt, c.key) << c.reason;
        EXPECT_EQ(TableReason::localized(c.reason), c.reason) << c.reason;
    }
}

TEST(TableReason, LispRulesInTheirOrder) {
    struct Case {
        const char* rest;
        std::optional<Localizable> expected;
    };
    const Case cases[] = {
        {"date number 5", Localizable{"date number %1", {"5"}, "date number 5"}},
        {"date 5", Localizable{"date %1", {"5"}, "date 5"}},
        {"date-to-time of x", Localizable{"date-to-time of %1", {"x"}, "date-to-time of x"}},
        {"regexp \\( in a in b", Localizable{"regexp %1 in %2", {"\\(", "a in b"}, "regexp \\( in a in b"}},
        {"regexp \\( on a place", Localizable{"%1 on a place", {"regexp \\("}, "regexp \\( on a place"}},
        {"regexp \\(", std::nullopt},
        {"value< on a and b", Localizable{"value< on %1 and %2", {"a", "b"}, "value< on a and b"}},
        {"setcar on a list another value shares", Localizable{"%1 on a list another value shares",
                                                              {"setcar"},
                                                              "setcar on a list another value shares"}},
        {"mapcar with three lists",
         Localizable{"%1 with %2", {"mapcar", "three lists"}, "mapcar with three lists"}},
        {"integer size", Localizable{"integer size", {}, "integer size"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TableReason::lisp(c.rest), c.expected) << c.rest;
}

TEST(TableReason, CalcBlocksSayWhyTheyCantBeCalculated) {
    EXPECT_EQ(TableReason::calcRefusal("division by zero"),
              "This calc block can't be calculated here: division by zero.");
    BabelJob job;
    job.calc = Babel::CalcBlock{};
    job.calc->refusal = u"division by zero";
    try {
        TableReason::calcBlock(job);
        ADD_FAILURE() << "no refusal";
    } catch (const BabelRunner::Failure& failure) {
        EXPECT_EQ(failure.description(), "This calc block can't be calculated here: division by zero.");
    }
    // Other failures pass unchanged.
    EXPECT_THROW(TableReason::calcBlock(BabelJob{}), Babel::Failure);
}

} // namespace
} // namespace quivane
