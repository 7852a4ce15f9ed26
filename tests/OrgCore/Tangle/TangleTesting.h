#pragma once

#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Tangle/Tangle.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

namespace quivane {

inline void PrintTo(const std::u16string& text, std::ostream* os) {
    *os << '"' << utf16ToUtf8(text) << '"';
}

namespace Tangle {
inline void PrintTo(const File& file, std::ostream* os) {
    *os << "{" << utf16ToUtf8(file.path) << ", \"" << utf16ToUtf8(file.contents) << "\", mode "
        << (file.mode ? std::to_string(*file.mode) : "none") << (file.makeDirectories ? ", mkdir}" : "}");
}
} // namespace Tangle

namespace tangle_testing {

// A context over the fixture with the caret at "^" (removed from the text).
inline EditContext contextAt(std::u16string_view fixture) {
    std::u16string text(fixture);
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

// The output of a run; a failure fails the test.
inline Tangle::Output tangled(std::u16string_view text, std::u16string_view path,
                              Tangle::Scope scope = Tangle::Scope::all()) {
    auto result = Tangle::run(text, path, scope);
    if (auto failure = std::get_if<Babel::Failure>(&result)) {
        ADD_FAILURE() << "tangling failed: " << failure->what();
        return {};
    }
    return std::get<Tangle::Output>(result);
}

inline std::string failure(std::u16string_view text, std::u16string_view path,
                           Tangle::Scope scope = Tangle::Scope::all()) {
    auto result = Tangle::run(text, path, scope);
    if (auto failure = std::get_if<Babel::Failure>(&result)) return failure->what();
    return "(tangled)";
}

} // namespace tangle_testing
} // namespace quivane
