/*
 * Checks how keyword lines are gathered from the files an Org document names with #+SETUPFILE, and
 * how paths and file bytes are treated on the way. Most tests run on FakeFiles, whose reader
 * counts each request, so they can show what was not read as well as what came back. The last two
 * use real files in a temporary folder, because links, pipes and file sizes matter there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

namespace {

// Files in memory; every read is counted.
struct FakeFiles {
    std::map<std::u16string, std::u16string> files;
    std::map<std::u16string, int> reads;

    SetupFile::Reader reader() {
        // The lambda keeps a pointer to this struct, so the FakeFiles must outlive each Reader
        // made from it. The count goes up before the lookup, so a request for a missing file
        // leaves an entry as well.
        return [this](const std::u16string& path) -> std::optional<std::u16string> {
            ++reads[path];
            auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
    }
};

std::u16string resolved(FakeFiles& fs, std::u16string_view doc, std::u16string_view path = u"/notes/doc.org") {
    return SetupFile::resolvingSetupFiles(OrgSettings::defaults(), doc, path, fs.reader()).setupKeywords;
}

std::filesystem::path tempFolder() {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array. The
    // returned pointer points into it, and the returned path copies the name before the array goes
    // away.
    char pattern[] = "/tmp/quivane-setup-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) throw std::runtime_error("no temporary folder");
    return made;
}

void write(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::u16string u16path(const std::filesystem::path& p) { return utf8ToUtf16(p.string()); }

} // namespace

TEST(SetupFile, NestedFilesStandWhereTheyAreNamed) {
    FakeFiles fs;
    fs.files[u"/notes/common.org"] = u"#+TODO: A | B\n#+SETUPFILE: ../shared/./more.org\n#+STARTUP: overview\ntext\n";
    fs.files[u"/shared/more.org"] = u"  #+PRIORITIES: A C B  \n#+NAME: not a keyword line\n";
    const std::u16string doc = u"#+TITLE: own line\n#+SETUPFILE: common.org\n* A x\n";
    EXPECT_EQ(resolved(fs, doc), u"#+TODO: A | B\n#+PRIORITIES: A C B\n#+STARTUP: overview\n");
    // The settings then steer the parse.
    const auto settings = SetupFile::resolvingSetupFiles(OrgSettings::defaults(), doc, u"/notes/doc.org", fs.reader());
    EXPECT_TRUE(OrgParser::parse(doc, settings).settings().todoKeywordNames().count(u"A"));
}

TEST(SetupFile, CyclesEndAndRepeatsRepeat) {
    FakeFiles fs;
    fs.files[u"/notes/self.org"] = u"#+SETUPFILE: self.org\n#+TODO: S\n";
    EXPECT_EQ(resolved(fs, u"#+SETUPFILE: self.org\n"), u"#+TODO: S\n");
    EXPECT_EQ(fs.reads[u"/notes/self.org"], 1);

    fs.files[u"/notes/a.org"] = u"#+SETUPFILE: b.org\n#+TODO: A\n";
    fs.files[u"/notes/b.org"] = u"#+SETUPFILE: /notes/a.org\n#+TODO: B\n#+SETUPFILE: doc.org\n";
    fs.reads.clear();
    // a.org opens b.org, whose mention of a.org is dropped because a.org is still open, so b.org
    // gives its B line first and a.org adds A after it.
    EXPECT_EQ(resolved(fs, u"#+SETUPFILE: a.org\n"), u"#+TODO: B\n#+TODO: A\n");
    EXPECT_EQ(fs.reads[u"/notes/a.org"], 1);
    EXPECT_EQ(fs.reads[u"/notes/b.org"], 1);
    EXPECT_EQ(fs.reads.count(u"/notes/doc.org"), 0u); // the document itself is on the chain

    // The same file named twice is collected twice.
    EXPECT_EQ(resolved(fs, u"#+SETUPFILE: b.org\n#+setupfile: b.org\n"),
              u"#+TODO: A\n#+TODO: B\n#+TODO: A\n#+TODO: B\n");
}

TEST(SetupFile, NamesAreResolvedOrSkipped) {
    FakeFiles fs;
    const std::u16string home = OrgPaths::home();
    fs.files[SetupFile::standardizedPath(home + u"/setup.org")] = u"#+STARTUP: home\n";
    fs.files[u"/notes/with space.org"] = u"#+STARTUP: spaced\n";
    EXPECT_EQ(resolved(fs, u"#+SETUPFILE: \"~/setup.org\"\n"), u"#+STARTUP: home\n");
    EXPECT_EQ(resolved(fs, u"#+SETUPFILE:\t\"with space.org\" \n"), u"#+STARTUP: spaced\n");
    fs.reads.clear();
    EXPECT_EQ(resolved(fs, u"#+SETUPFILE: https://example.org/setup.org\n#+SETUPFILE: git+ssh://h/x\n"
                           u"#+SETUPFILE:\n#+SETUPFILE: \"\"\n#+SETUPFILE: missing.org\n"),
              u"");
    EXPECT_EQ(fs.reads.size(), 1u); // only missing.org was asked for
    // Without any mention of setup files the document is not even parsed.
    EXPECT_EQ(resolved(fs, u"#+TODO: X\n* X\n"), u"");
}

TEST(SetupFile, KeywordLinesAreThoseOfTheSetupFilesOnly) {
    FakeFiles fs;
    fs.files[u"/s/inner.org"] = u"#+TODO: I\n#+SETUPFILE: deeper.org\n#+STARTUP: y\n";
    fs.files[u"/s/deeper.org"] = u"#+TAGS: d\n";
    // Here the caller gives the folder, not a document path. The T and x lines of the text itself
    // don't come back, only what the named files hold.
    EXPECT_EQ(SetupFile::keywordLines(u"#+TODO: T\n#+SETUPFILE: inner.org\n#+STARTUP: x\n", u"/s", std::nullopt,
                                      fs.reader()),
              u"#+TODO: I\n#+TAGS: d\n#+STARTUP: y\n");
    // Its own path is on the chain.
    fs.files[u"/s/own.org"] = u"#+SETUPFILE: own.org\n";
    EXPECT_EQ(SetupFile::keywordLines(u"#+SETUPFILE: own.org\n", u"/s", u"/s/./own.org", fs.reader()), u"");
}

TEST(SetupFile, StandardizedPaths) {
    // A .. at the root is dropped, while one that climbs out of a relative path stays: a/../../b
    // loses a to the first .. and keeps the second.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"/a/./b//c/", u"/a/b/c"}, {u"/a/b/../c", u"/a/c"}, {u"/../a", u"/a"},  {u"a/../../b", u"../b"},
        {u"", u""},                 {u"/", u"/"},             {u"./x", u"x"},     {u"/a/b/..", u"/a"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SetupFile::standardizedPath(in), out) << utf16ToUtf8(in);
}

TEST(SetupFile, ReadFileReadsOnlyRegularUtf8Files) {
    const auto dir = tempFolder();
    write(dir / "bom.org", "\xEF\xBB\xBF#+TODO: A\n");
    write(dir / "bad.org", "#+TODO: \xC3\x28\n");
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero below never ends, so a
    // plain read would hang on one and run on with the other.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(SetupFile::readFile(u16path(dir / "bom.org")), u"#+TODO: A\n");
    EXPECT_EQ(SetupFile::readFile(u16path(dir / "bad.org")), std::nullopt);
    EXPECT_EQ(SetupFile::readFile(u16path(dir / "fifo")), std::nullopt);
    EXPECT_EQ(SetupFile::readFile(u16path(dir)), std::nullopt);
    EXPECT_EQ(SetupFile::readFile(u16path(dir / "missing.org")), std::nullopt);
    EXPECT_EQ(SetupFile::readFile(u"/dev/zero"), std::nullopt);
    EXPECT_EQ(SetupFile::readFile(u""), std::nullopt);
    // A sparse file of gigabytes was read whole and ended in std::bad_alloc.
    write(dir / "huge.org", "#+TODO: H\n");
    // 8 << 30 is 8 GiB, or 8589934592 bytes, too much for a 32-bit int, hence the wide type.
    std::filesystem::resize_file(dir / "huge.org", std::uintmax_t{8} << 30);
    EXPECT_EQ(SetupFile::readFile(u16path(dir / "huge.org")), std::nullopt);
    EXPECT_EQ(
        SetupFile::keywordLines(u"#+SETUPFILE: huge.org\n", u16path(dir), std::nullopt, SetupFile::readFile),
        u"");
    std::filesystem::remove_all(dir);
}

// A setup file that names a symbolic link to itself is read once: the chain
// holds real paths too.
TEST(SetupFile, SymbolicLinkLoopsAreReadOnce) {
    const auto dir = tempFolder();
    write(dir / "s.org", "#+SETUPFILE: link.org\n#+TODO: X\n");
    std::filesystem::create_symlink(dir / "s.org", dir / "link.org");
    int reads = 0;
    const SetupFile::Reader counting = [&](const std::u16string& path) {
        ++reads;
        return SetupFile::readFile(path);
    };
    // s.org is read, then link.org is recognised as the same file before the reader is asked, so
    // the count stays at 1 although the two names differ.
    const auto settings = SetupFile::resolvingSetupFiles(OrgSettings::defaults(), u"#+SETUPFILE: s.org\n",
                                                         u16path(dir / "doc.org"), counting);
    EXPECT_EQ(settings.setupKeywords, u"#+TODO: X\n");
    EXPECT_EQ(reads, 1);
    std::filesystem::remove_all(dir);
}
