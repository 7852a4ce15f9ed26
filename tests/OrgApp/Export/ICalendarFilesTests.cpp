/*
 * Exercises calendar export against real files in a scratch folder that each test makes and
 * removes. The first test exports a single document and follows how the destination is chosen:
 * from the document's name, an export keyword, a subtree's property or an explicit path. The
 * second feeds several agenda paths through a reader callback, once to one calendar per file and
 * once to a combined calendar. Both pass the same fixed environment, so results depend on neither
 * today's date nor the local time zone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "OrgApp/Export/ICalendarFiles.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

struct Folder {
    std::filesystem::path path;
    Folder() {
        char name[] = "/tmp/quivane-ics-XXXXXX";
        path = ::mkdtemp(name);
    }
    // The error_code overload keeps a failed clean-up from throwing, which would end the program
    // when it left a destructor.
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::u16string file(const std::string& name) const { return utf8ToUtf16((path / name).string()); }
    void write(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories((path / name).parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are on file before
        // an export reads them.
        std::ofstream(path / name, std::ios::binary) << text;
    }
    std::string read(const std::u16string& file) const {
        std::ifstream in(std::filesystem::path(utf16ToUtf8(file)), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Folders are listed as well as files, hence both "cal" and "cal/out.ics" in the expected
    // list. The sort is needed because directory iteration has no specified order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(path))
            out.push_back(std::filesystem::relative(e.path(), path).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The day is 1 March 2024, a little before the timestamps used in the tests.
ICalendarFiles::Environment fixed() {
    using namespace std::chrono;
    return {sys_days{year{2024} / 3 / 1}, CalendarContext::utc(), nullptr};
}

bool has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

TEST(ICalendarFiles, OneDocument) {
    Folder f;
    f.write("other.org", "* Included\n<2024-03-05 Tue>\n");
    const std::u16string text = u"#+INCLUDE: \"other.org\"\n* Own\n<2024-03-04 Mon>\n";
    // The document's text comes from memory and notes.org is never created. Its path still
    // matters: it locates other.org for the include and gives the calendar its name and default
    // destination.
    const auto written = ICalendarFiles::exportDocument(text, f.file("notes.org"), OrgSettings::defaults(),
                                                        {}, std::nullopt, std::nullopt, fixed());
    EXPECT_EQ(written, f.file("notes.ics"));
    const auto ics = f.read(written);
    EXPECT_TRUE(has(ics, "X-WR-CALNAME:notes\r\n")) << ics;
    EXPECT_TRUE(has(ics, "SUMMARY:Included\r\n")) << ics;
    EXPECT_TRUE(has(ics, "SUMMARY:Own\r\n")) << ics;

    const std::u16string named = u"#+EXPORT_FILE_NAME: cal/out\n* A\n<2024-03-04 Mon>\n";
    // The keyword's value is taken relative to the document's folder and gains the .ics extension.
    // The folder cal doesn't exist yet, so the export has to make it.
    EXPECT_EQ(ICalendarFiles::exportDocument(named, f.file("notes.org"), OrgSettings::defaults(), {},
                                             std::nullopt, std::nullopt, fixed()),
              f.file("cal/out.ics"));
    // A subtree's own file name, and its components only.
    const std::u16string sub =
        u"* A\n:PROPERTIES:\n:EXPORT_FILE_NAME: a-only\n:END:\n<2024-03-04 Mon>\n* B\n<2024-03-05 Tue>\n";
    // The argument 2 selects the subtree of A here, so that heading's property names the file and
    // the event of B stays out.
    const auto subFile = ICalendarFiles::exportDocument(sub, f.file("notes.org"), OrgSettings::defaults(), {},
                                                        2, std::nullopt, fixed());
    EXPECT_EQ(subFile, f.file("a-only.ics"));
    EXPECT_FALSE(has(f.read(subFile), "SUMMARY:B"));
    // An explicit destination is taken as it is; an existing file is replaced whole.
    f.write("given.txt", "old content that is longer than nothing");
    EXPECT_EQ(ICalendarFiles::exportDocument(text, f.file("notes.org"), OrgSettings::defaults(), {},
                                             std::nullopt, f.file("given.txt"), fixed()),
              f.file("given.txt"));
    // "BEGIN:VCALENDAR" has 15 characters and CR LF adds two, which makes the 17 compared.
    EXPECT_EQ(f.read(f.file("given.txt")).substr(0, 17), "BEGIN:VCALENDAR\r\n");
    // The listing is exact, so a stray temporary file left by any export above would fail it.
    EXPECT_EQ(f.names(), (std::vector<std::string>{"a-only.ics", "cal", "cal/out.ics", "given.txt",
                                                   "notes.ics", "other.org"}));

    // A folder that cannot be made is the failure the caller reports.
    f.write("plain", "x");
    // Here "plain" is a regular file, so no folder can be created beneath it.
    EXPECT_THROW(ICalendarFiles::exportDocument(text, f.file("notes.org"), OrgSettings::defaults(), {},
                                                std::nullopt, f.file("plain/sub/out.ics"), fixed()),
                 FileError);
}

TEST(ICalendarFiles, AgendaFilesEachAndCombined) {
    Folder f;
    const std::vector<std::u16string> paths{f.file("work.org"), f.file("gone.org"), f.file("home.org")};
    // Documents come from this callback and not from disk; nullopt stands for a file that can't be
    // read. The second path always answers that way.
    const ICalendarFiles::Reader read =
        [&](const std::u16string& path) -> std::optional<ICalendarFiles::Document> {
        if (path == paths[1]) return std::nullopt;
        const auto name = utf16ToUtf8(path.substr(path.rfind(u'/') + 1));
        return ICalendarFiles::Document{u"* In " + utf8ToUtf16(name) + u"\n<2024-03-04 Mon>\n",
                                        OrgSettings::defaults()};
    };
    // The unreadable path is skipped without ending the run, and the results keep the order of the
    // input.
    EXPECT_EQ(ICalendarFiles::exportEach(paths, {}, read, fixed()),
              (std::vector<std::u16string>{f.file("work.ics"), f.file("home.ics")}));
    EXPECT_TRUE(has(f.read(f.file("home.ics")), "SUMMARY:In home.org\r\n"));

    ICalendarOptions o;
    o.combinedName = u"Everything";
    // The destination is used as given: its unusual extension stays, and the folder out is created
    // on the way.
    const auto combined = ICalendarFiles::combine(paths, f.file("out/all.calendar"), o, read, fixed());
    EXPECT_EQ(combined, f.file("out/all.calendar"));
    const auto ics = f.read(combined);
    EXPECT_TRUE(has(ics, "X-WR-CALNAME:Everything\r\n"));
    // Each file keeps its name, with the extension, so its category is its own.
    EXPECT_TRUE(has(ics, "SUMMARY:In work.org\r\n") && has(ics, "CATEGORIES:work\r\n")) << ics;
    EXPECT_TRUE(has(ics, "SUMMARY:In home.org\r\n") && has(ics, "CATEGORIES:home\r\n")) << ics;
    // Nothing readable still writes an empty calendar.
    const auto empty = ICalendarFiles::combine({paths[1]}, f.file("none.ics"), o, read, fixed());
    EXPECT_FALSE(has(f.read(empty), "BEGIN:VEVENT"));
    EXPECT_TRUE(has(f.read(empty), "END:VCALENDAR\r\n"));
}

} // namespace
} // namespace quivane
