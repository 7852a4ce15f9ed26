#pragma once

#include "OrgCore/Babel/BabelPlan.h"
#include "OrgCore/Babel/BabelResults.h"
#include "OrgCore/Commands/Engine/ApplyEdits.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "tests/LineEndTesting.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quivane {

inline void PrintTo(const std::u16string& text, std::ostream* os) { *os << '"' << utf16ToUtf8(text) << '"'; }

namespace babel_testing {

// A context over the fixture with the caret at "^" (removed from the text).
inline EditContext contextAt(std::u16string_view fixture) {
    std::u16string text = testing::fixtureText(fixture);
    const auto caret = text.find(u'^');
    std::vector<TextRange> selection;
    if (caret != std::u16string::npos) {
        text.erase(caret, 1);
        selection.push_back({static_cast<std::int64_t>(caret), static_cast<std::int64_t>(caret)});
    }
    auto shared = std::make_shared<const std::u16string>(text);
    using namespace std::chrono;
    const Instant now(sys_days(year(2024) / 3 / 5).time_since_epoch());
    return EditContext(1, shared, OrgParser::parse(text, OrgSettings::defaults()), selection, now,
                       CalendarContext::utc(), {}, {}, EditingOptions::org());
}

inline Babel::Options testOptions() {
    Babel::Options options;
    options.shell = u"/bin/sh";
    return options;
}

// The job planned at the caret; a failure fails the test.
inline BabelJob planned(std::u16string_view fixture) {
    auto result = Babel::plan(contextAt(fixture), testOptions());
    if (auto failure = std::get_if<Babel::Failure>(&result)) {
        ADD_FAILURE() << "planning failed: " << failure->what();
        return {};
    }
    return std::get<BabelJob>(result);
}

inline std::string planFailure(std::u16string_view fixture) {
    auto result = Babel::plan(contextAt(fixture), testOptions());
    if (auto failure = std::get_if<Babel::Failure>(&result)) return failure->what();
    return "(planned)";
}

inline BabelOutput out(std::u16string stdoutText, std::optional<std::u16string> resultFile = std::nullopt) {
    BabelOutput output;
    output.stdoutText = std::move(stdoutText);
    output.resultFile = std::move(resultFile);
    return output;
}

// The text after writing the output back, or "failed: " and the message.
inline std::u16string finished(const BabelJob& job, const BabelOutput& output, std::u16string_view fixture) {
    const std::u16string text = testing::fixtureText(fixture);
    auto result = Babel::finish(job, output, text, OrgSettings::defaults());
    if (auto failure = std::get_if<Babel::Failure>(&result)) return u"failed: " + failure->message();
    return testing::resultText(applyEdits(text, std::get<std::vector<TextEdit>>(result)));
}

// Plans the block at "^" and writes `output` back into the same text.
inline std::u16string runThrough(std::u16string_view fixture, const BabelOutput& output) {
    std::u16string text = testing::fixtureText(fixture);
    text.erase(text.find(u'^'), 1);
    return finished(planned(fixture), output, text);
}

} // namespace babel_testing
} // namespace quivane
