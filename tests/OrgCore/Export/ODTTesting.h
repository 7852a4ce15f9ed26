/*
 * Builds ODT packages from Org text in memory and opens them again so that tests can compare their
 * parts. Text goes through odt to the exporter with a pinned clock and language, then package has
 * the bytes checked by outside tools and splits them into name and data pairs. body narrows that
 * to the inner part of content.xml, while failure calls odt directly and keeps only the error
 * message.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ExportTesting.h"
#include "OrgCore/Export/ODTExport.h"
#include "OrgCore/Parser/Settings.h"

namespace quivane {

using Package = std::vector<std::pair<std::string, std::string>>;

// The entries of a stored ZIP archive, read from its local headers in order.
inline Package unpack(const std::vector<std::uint8_t>& zip) {
    const auto u16 = [&](std::size_t at) { return std::size_t(zip[at]) | std::size_t(zip[at + 1]) << 8; };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    Package out;
    std::size_t at = 0;
    // Stops at the first signature that is not a local header, which is where the central
    // directory begins. The 30 bytes are the fixed part of a local header.
    while (at + 30 <= zip.size() && u32(at) == 0x04034b50) {
        const auto size = u32(at + 18), nameLength = u16(at + 26), extra = u16(at + 28);
        const auto name = std::string(zip.begin() + std::ptrdiff_t(at + 30),
                                      zip.begin() + std::ptrdiff_t(at + 30 + nameLength));
        const auto data = at + 30 + nameLength + extra;
        out.emplace_back(
            name, std::string(zip.begin() + std::ptrdiff_t(data), zip.begin() + std::ptrdiff_t(data + size)));
        // Entries lie back to back, so the next header starts where this data ends. This relies on
        // the size in the local header being filled in.
        at = data + size;
    }
    return out;
}

// The first entry of that name wins. The result refers into the package, so the package must
// outlive it.
inline const std::string& entry(const Package& p, const std::string& name) {
    for (const auto& [n, data] : p)
        if (n == name) return data;
    static const std::string none = "(no entry " + name + ")";
    return none;
}

// A fixed moment: 5 March 2024, 14:30:15 in the pinned zone.
inline std::chrono::system_clock::time_point exportTime() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    return std::chrono::system_clock::from_time_t(1709649015);
}

inline std::vector<std::uint8_t> odt(const std::string& text,
                                     const std::optional<std::u16string>& path = std::nullopt,
                                     const std::optional<std::u16string>& author = std::nullopt,
                                     const OrgSettings& settings = OrgSettings::defaults()) {
    // exportTime runs while the arguments are evaluated, so the zone is already UTC when the
    // export starts.
    return ODTExport::document(utf8ToUtf16(text), settings, path, exportTime(), author, u"en");
}

// The package on disk passes `unzip -t`, and its XML parts `xmllint`.
inline void expectValidPackage(const std::vector<std::uint8_t>& zip);

// Every package a fixture gives is checked by the outside tools as well.
inline Package package(const std::string& text, const std::optional<std::u16string>& path = std::nullopt,
                       const std::optional<std::u16string>& author = std::nullopt) {
    const auto zip = odt(text, path, author);
    expectValidPackage(zip);
    return unpack(zip);
}

// What content.xml holds between the sequence declarations and the end.
inline std::string body(const std::string& text, const std::optional<std::u16string>& path = std::nullopt) {
    // Copies the string, because the package it comes from is a temporary that is gone after this
    // statement.
    const auto content = entry(package(text, path), "content.xml");
    const auto from = content.find("</text:sequence-decls>");
    const auto to = content.rfind("\n</office:text>");
    // Without both markers the whole part is returned, so a failed comparison shows what was
    // really there.
    if (from == std::string::npos || to == std::string::npos) return content;
    // 22 is the length of the opening marker searched for above.
    return content.substr(from + 22, to - from - 22);
}

// The failure an export of the text throws; empty when it succeeds.
inline std::string failure(const std::string& text,
                           const std::optional<std::u16string>& path = std::nullopt) {
    try {
        odt(text, path);
    } catch (const ODTExport::Failure& f) {
        return utf16ToUtf8(f.message());
    }
    return "";
}

inline bool has(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Counts matches that do not overlap: "aa" occurs once in "aaa". The needle must not be empty, as
// its length is the step forward.
inline std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

inline void expectValidPackage(const std::vector<std::uint8_t>& zip) {
    // Looked up once per process. Missing tools count as a failure, not a skip.
    static const bool tools =
        std::system("command -v unzip >/dev/null 2>&1 && command -v xmllint >/dev/null 2>&1") == 0;
    if (!tools) {
        ADD_FAILURE() << "unzip and xmllint are needed";
        return;
    }
    TempFolder dir;
    dir.write("doc.odt", std::string(zip.begin(), zip.end()));
    const auto file = (dir.path / "doc.odt").string();
    EXPECT_EQ(std::system(("unzip -tq '" + file + "' >/dev/null 2>&1").c_str()), 0);
    std::string parts;
    for (const auto& [name, data] : unpack(zip)) {
        if (!name.ends_with(".xml")) continue;
        dir.write("parts/" + name, data);
        parts += " '" + (dir.path / "parts" / name).string() + "'";
    }
    // Checks well-formedness only; error output is left visible to explain a failure.
    EXPECT_EQ(std::system(("xmllint --noout" + parts).c_str()), 0);
}

} // namespace quivane
