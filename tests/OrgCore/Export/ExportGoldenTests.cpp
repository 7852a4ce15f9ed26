// Every back-end's output for the fixture corpus, compared byte for byte with
// the stored outputs in tests/fixtures/export-golden. The exporters share
// their walks over the document, so a change to one walk shows here in every
// back-end that uses it. QUIVANE_UPDATE_GOLDEN=1 writes the outputs anew
// instead of comparing (then read the diff before committing it).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Export/ASCIIExport.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Export/ICalendarExport.h"
#include "OrgCore/Export/LaTeXExport.h"
#include "OrgCore/Export/MarkdownExport.h"
#include "OrgCore/Export/ODTExport.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// 5 March 2024, 14:30:15 UTC: every date an exporter writes comes from it.
std::chrono::system_clock::time_point goldenNow() {
    return std::chrono::system_clock::from_time_t(1709649015);
}

// One row of the back-end table. The extension follows the document's stem in the stored file's
// name, so no two rows may share one or both would be compared with the same file. The callable
// takes the whole document as UTF-16 and returns the bytes to compare.
struct Backend {
    std::string extension;
    std::function<std::string(const std::u16string&)> run;
};

std::string utf8(const std::u16string& s) {
    return utf16ToUtf8(s);
}

// Picks one named part out of the list the ODT exporter builds, so the text inside the package is
// compared and not an archive. A name that matches no part gives the fixed words "(no part)",
// which then show up as a difference against the stored output.
std::string odtPart(const std::u16string& text, const std::u16string& name) {
    for (auto& part :
         ODTExport::parts(text, OrgSettings::defaults(), std::nullopt, goldenNow(), u"Golden Author", u"en"))
        if (part.name == name) return std::string(part.data.begin(), part.data.end());
    return "(no part)";
}

// The table is built on the first call and then reused for each document. Fixed values for clock,
// author, language and time zone are passed in where an exporter takes them, since one read from
// the machine would make the bytes differ between runs.
const std::vector<Backend>& backends() {
    const auto& settings = OrgSettings::defaults();
    // Returns a closure that keeps its own copy of the charset, so the three text rows differ in
    // that argument alone.
    const auto ascii = [&](ASCIIExport::Charset charset) {
        return [&settings, charset](const std::u16string& text) {
            return utf8(ASCIIExport::document(text, settings, std::nullopt, goldenNow(), charset, false,
                                              u"Golden Author", u"en", true));
        };
    };
    static const std::vector<Backend> all{
        {"html",
         [&](const std::u16string& text) {
             return utf8(HTMLExport::page(text, u"Fallback", settings, std::nullopt, goldenNow(), false,
                                          std::nullopt, u"en"));
         }},
        {"body.html", [&](const std::u16string& text) { return utf8(HTMLExport::body(text, settings)); }},
        {"tex",
         [&](const std::u16string& text) {
             return utf8(LaTeXExport::document(text, settings, std::nullopt, goldenNow(), false,
                                               u"Golden Author", u"en", u"UTC", true));
         }},
        {"ascii.txt", ascii(ASCIIExport::Charset::ascii)},
        {"latin1.txt", ascii(ASCIIExport::Charset::latin1)},
        {"utf8.txt", ascii(ASCIIExport::Charset::utf8)},
        {"md",
         [&](const std::u16string& text) {
             return utf8(MarkdownExport::document(text, settings, std::nullopt, goldenNow(), false));
         }},
        {"content.xml", [](const std::u16string& text) { return odtPart(text, u"content.xml"); }},
        {"ics",
         [&](const std::u16string& text) {
             ICalendarOptions options;
             options.includeTodo =
                 ICalendarOptions::IncludeTodo::of(ICalendarOptions::IncludeTodo::Kind::all);
             // A new counter for each run, so the first identifier asked for in each document is
             // UUID-1, the next UUID-2. It sits behind a shared pointer because the source is a
             // copyable callable: copies go on with the same count and cannot hand out a number
             // twice.
             auto n = std::make_shared<int>(0);
             const ICalendarExport::UUIDSource uuids = [n] {
                 return u"UUID-" + utf8ToUtf16(std::to_string(++*n));
             };
             return utf8(ICalendarExport::calendar(text, u"golden.org", settings, options, std::nullopt,
                                                   goldenNow(), CalendarContext::utc(), uuids));
         }},
    };
    return all;
}

// The corpus: the export fixtures and the other folders' Org documents.
std::vector<fs::path> corpus() {
    // QUIVANE_FIXTURES is a path literal that has to be defined when this is compiled.
    const fs::path root = QUIVANE_FIXTURES;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(root / "export-corpus"))
        if (entry.path().extension() == ".org") files.push_back(entry.path());
    // Stored outputs are named by the stem alone, so a document added here or to export-corpus
    // needs a stem no other one has.
    files.push_back(root / "icalendar" / "plans.org");
    files.push_back(root / "tangle" / "project.org");
    // A directory iterator gives its entries in no fixed order; sorting keeps the order of
    // failures the same on each machine.
    std::sort(files.begin(), files.end());
    return files;
}

// Binary mode keeps line ends as stored, which a byte comparison needs. A file that cannot be
// opened reads as an empty string, not as an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a back-end writes, or the sentence it refuses or fails with.
std::string exported(const Backend& backend, const std::u16string& text) {
    // A refusal becomes output like any other, so its wording is pinned by the stored file too.
    // The ODT failure has a handler of its own because its message is UTF-16 and must be converted
    // first.
    try {
        return backend.run(text);
    } catch (const ODTExport::Failure& e) {
        return "failed: " + utf8(e.message()) + "\n";
    } catch (const std::exception& e) {
        return std::string("refused: ") + e.what() + "\n";
    }
}

TEST(ExportGolden, EveryBackEndWritesTheStoredOutputForTheCorpus) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Being set is what counts: an empty value or 0 also turns on writing.
    const bool update = std::getenv("QUIVANE_UPDATE_GOLDEN") != nullptr;
    const fs::path golden = fs::path(QUIVANE_FIXTURES) / "export-golden";
    if (update) fs::create_directories(golden);
    const auto files = corpus();
    // Guards against a corpus folder that is empty or only partly there, where the loops below
    // would pass with little or nothing compared.
    ASSERT_GE(files.size(), 30u);
    for (const auto& file : files) {
        const auto text = utf8ToUtf16(readFile(file));
        for (const auto& backend : backends()) {
            // For plans.org and the extension body.html this is plans.body.html.
            const auto stored = golden / (file.stem().string() + "." + backend.extension);
            const auto output = exported(backend, text);
            if (update) {
                std::ofstream(stored, std::ios::binary) << output;
                continue;
            }
            // A missing file ends the whole test, while a differing one is only recorded, so one
            // run lists each back-end and document that changed.
            ASSERT_TRUE(fs::exists(stored)) << stored << " is missing; run with QUIVANE_UPDATE_GOLDEN=1";
            EXPECT_EQ(output, readFile(stored)) << "differs from " << stored;
        }
    }
}

} // namespace
} // namespace quivane
