/*
 * Runs the LaTeX export for tests with fixed surroundings, so the same text gives the same output
 * on any machine and day. The clock, the language and UTC are pinned here. latexDocument and
 * latexBody differ in asking for the whole document or its body, and latexRefusal builds on the
 * latter.
 */
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "ExportTesting.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/LaTeXExport.h"

namespace quivane {

// 2024-03-05 Tue 14:07 UTC.
inline std::chrono::system_clock::time_point latexNow() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1709647620));
}

inline std::u16string latexDocument(std::u16string_view text, const std::u16string& author = u"",
                                    const OrgSettings& settings = OrgSettings::defaults()) {
    return LaTeXExport::document(quivane::testing::fixtureText(text), settings, std::nullopt, latexNow(),
                                 false, author, u"en", u"UTC", true);
}

inline std::u16string latexBody(std::u16string_view text) {
    return LaTeXExport::document(quivane::testing::fixtureText(text), OrgSettings::defaults(), std::nullopt,
                                 latexNow(), true, u"", u"en", u"UTC", false);
}

// The reason a refused export gives; "" when it succeeds.
inline std::u16string latexRefusal(std::u16string_view text) {
    // Other exceptions pass through to the test, so an unexpected failure is not mistaken for a
    // refusal.
    try {
        latexBody(text);
    } catch (const LaTeXExport::Unsupported& e) {
        return e.reason();
    }
    return u"";
}

} // namespace quivane
