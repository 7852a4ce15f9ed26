/*
 * Helpers for the HTML export tests: one exports a text with fixed settings, one cuts out the
 * body, and one runs xmllint over a page and returns the complaints that remain.
 * EXPECT_WELL_FORMED expects that list to be empty and prints the page when it is not.
 */
#pragma once

#include <array>
#include <cstdio>
#include <memory>

#include "ExportTesting.h"
#include "OrgCore/Export/HTMLExport.h"

namespace quivane {

// The messages of xmllint's HTML 4 parser that are not faults of an HTML5
// page: it does not know these four elements.
inline std::vector<std::string> htmlProblems(const std::u16string& html) {
    TempFolder dir;
    dir.write("page.html", utf16ToUtf8(html));
    // xmllint reports on standard error and popen reads standard output, hence the redirection.
    const std::string command = "xmllint --html --noout '" + (dir.path / "page.html").string() + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    std::array<char, 4096> buffer{};
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get())) output += buffer.data();
    std::vector<std::string> problems;
    std::size_t at = 0;
    while ((at = output.find("error : ", at)) != std::string::npos) {
        // Skips the eight characters of "error : ", so the message runs from there to the end of
        // the line.
        at += 8;
        const auto end = output.find('\n', at);
        const auto message = output.substr(at, end - at);
        if (message != "Tag section invalid" && message != "Tag figure invalid" &&
            message != "Tag figcaption invalid" && message != "Tag time invalid")
            problems.push_back(message);
    }
    // A shell that cannot find xmllint prints no "error : " line, which would otherwise pass as a
    // page without faults.
    if (output.find("not found") != std::string::npos && output.find("xmllint") != std::string::npos)
        problems.push_back("xmllint is missing: " + output);
    return problems;
}

#define EXPECT_WELL_FORMED(html) EXPECT_EQ(htmlProblems(html), std::vector<std::string>{}) << utf16ToUtf8(html)

inline std::u16string exportPage(std::u16string_view text, const std::optional<std::u16string>& path = std::nullopt,
                                 bool bodyOnly = false, const ExportPolicy& policy = {}) {
    // The time is fixed at the epoch, so the same text gives the same page on any day.
    return HTMLExport::page(quivane::testing::fixtureText(text), u"Fallback", OrgSettings::defaults(), path,
                            std::chrono::system_clock::time_point{}, bodyOnly, std::nullopt, u"en", policy);
}

// The page's body between the title block and "</body>".
inline std::u16string bodyOf(const std::u16string& page) {
    // The 7 below is the length of the body tag with its newline. The title heading and byline are
    // part of the result, and a page without a body comes back whole.
    const auto start = page.find(u"<body>\n");
    const auto end = page.find(u"</body>");
    if (start == std::u16string::npos || end == std::u16string::npos) return page;
    return page.substr(start + 7, end - start - 7);
}

} // namespace quivane
