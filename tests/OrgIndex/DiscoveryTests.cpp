/*
 * Pins how file names are classified, which folders a scan prunes, how a workspace root is saved
 * and restored, and how agenda globs and path helpers behave. Name and path rules are checked on
 * plain strings, with no disk access. The scan and root tests build a real tree in a temporary
 * folder and compare what comes back. Scan results are compared as ordered lists, so a change of
 * sort order fails as surely as a missing file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "OrgIndex/Discovery.h"
#include "tests/OrgIndex/IndexTesting.h"

using namespace quivane;
using namespace quivane::testing;
using FC = FileClassification;

namespace {

// Only the hidden-file switch varies between tests; the ignored folders stay at their defaults.
ScanRules rules(bool hidden) {
    return ScanRules{hidden, ScanRules::defaultIgnoredFolders()};
}

// Cuts the root and the slash after it from each path, so every path must start with the root as
// `dir.str()` spells it. The scan's order is kept.
std::vector<std::string> relative(const TempDir& dir, const std::vector<DiscoveredFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files)
        out.push_back(f.path.substr(dir.str().size() + 1));
    return out;
}

} // namespace

TEST(WorkspaceScanner, Classification) {
    struct Case {
        const char* name;
        FC hiddenOn;
        FC hiddenOff;
    };
    // The suffix match is case-sensitive, and a conflict marker counts only on org and archive
    // names. A placeholder loses its leading dot and `.icloud`, and the hidden rule then applies
    // to what is left: `..hidden.org.icloud` stands for `.hidden.org`, so it is ignored once
    // hidden files are off. A name that is not valid UTF-8 is ignored.
    const Case cases[] = {
        {"notes.org", FC::file(FileKind::org), FC::file(FileKind::org)},
        {"Notes.ORG", FC::file(FileKind::other), FC::file(FileKind::other)},
        {"old.org_archive", FC::file(FileKind::archive), FC::file(FileKind::archive)},
        {"notes.org.bak", FC::file(FileKind::other), FC::file(FileKind::other)},
        {"notes.sync-conflict-A1B2.org", FC::file(FileKind::conflict), FC::file(FileKind::conflict)},
        {"old.sync-conflict-A1B2.org_archive", FC::file(FileKind::conflict), FC::file(FileKind::conflict)},
        {"a.sync-conflict-1.txt", FC::file(FileKind::other), FC::file(FileKind::other)},
        {"notes.org~", FC::ignored(), FC::ignored()},
        {"#notes.org#", FC::ignored(), FC::ignored()},
        {".#notes.org", FC::ignored(), FC::ignored()},
        {".notes.org.icloud", FC::placeholder("notes.org"), FC::placeholder("notes.org")},
        {"..hidden.org.icloud", FC::placeholder(".hidden.org"), FC::ignored()},
        {".photo.jpg.icloud", FC::placeholder("photo.jpg"), FC::placeholder("photo.jpg")},
        {".DS_Store", FC::ignored(), FC::ignored()},
        {".localized", FC::ignored(), FC::ignored()},
        {".profile", FC::file(FileKind::other), FC::ignored()},
        {".hidden.org", FC::file(FileKind::org), FC::ignored()},
        {".syncthing.notes.org.tmp", FC::ignored(), FC::ignored()},
        {".notes.org.quivane-1B2C", FC::ignored(), FC::ignored()},
        {".notes.org.quivane-backup-1B2C", FC::ignored(), FC::ignored()},
        {"caf\xc3\xa9.org", FC::file(FileKind::org), FC::file(FileKind::org)},
        {"bad\xff.org", FC::ignored(), FC::ignored()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkspaceScanner::classify(c.name, rules(true)), c.hiddenOn);
        EXPECT_EQ(WorkspaceScanner::classify(c.name, rules(false)), c.hiddenOff);
    }
}

TEST(WorkspaceScanner, Folders) {
    EXPECT_EQ(ScanRules::defaultIgnoredFolders().size(), 20u);
    // Showing hidden folders opens `.config` but not `.git`, so `.git` is skipped for more than
    // its leading dot.
    EXPECT_FALSE(rules(true).skipsFolder(".config"));
    EXPECT_TRUE(rules(true).skipsFolder(".git"));
    EXPECT_TRUE(rules(false).skipsFolder(".config"));
    EXPECT_TRUE(rules(false).skipsFolder("node_modules"));
    EXPECT_TRUE(rules(true).skipsFolder("node_modules"));
    EXPECT_FALSE(rules(true).skipsFolder("x.org"));
    EXPECT_FALSE(WorkspaceScanner::isPending(std::nullopt, std::nullopt));
}

TEST(WorkspaceScanner, ScanOrderPruningAndFileTypes) {
    TempDir dir;
    dir.write("b.org", "bb");
    dir.write("A.org", "a");
    dir.write("sub/a.org", "x");
    dir.write("sub/pic.png", "png");
    dir.write("sub/notes.org~", "");
    dir.write(".git/x.org", "");
    dir.write("node_modules/y.org", "");
    dir.write(".config/c.org", "");
    dir.write(".plan.org.icloud", "");
    dir.write("x.org/inside.org", "folder named like a file");
    // A pipe named like an org file must stay out of the results, because only the name looks
    // right.
    ASSERT_EQ(::mkfifo((dir / "fifo.org").c_str(), 0600), 0);
    // A link to a folder is not entered, a link to a file is listed under its own name, and a link
    // without a target is dropped.
    std::filesystem::create_symlink(dir / "sub", dir / "linked-folder");
    std::filesystem::create_symlink(dir / "b.org", dir / "link.org");
    std::filesystem::create_symlink(dir / "missing.org", dir / "dangling.org");

    const auto found = WorkspaceScanner::scan(dir.str(), rules(true));
    // Capitals sort before lower case, and folders named `.git` or `node_modules` contribute
    // nothing.
    EXPECT_EQ(relative(dir, found.files),
              (std::vector<std::string>{".config/c.org", "A.org", "b.org", "link.org", "sub/a.org",
                                        "sub/pic.png", "x.org/inside.org"}));
    // The path reported is that of the real file, not of the `.plan.org.icloud` stub on disk.
    EXPECT_EQ(found.placeholders, std::vector<std::string>{dir / "plan.org"});
    // Index 3 is `link.org` in the list above; its size is the two bytes of `b.org`, not the
    // length of the link.
    const auto& link = found.files[3];
    EXPECT_EQ(link.size, 2); // the target's
    EXPECT_EQ(found.files[5].kind, FileKind::other);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "A.org").c_str(), &info), 0);
    EXPECT_EQ(found.files[1].mtime, modificationTime(info));

    const auto hiddenOff = WorkspaceScanner::scan(dir.str(), rules(false));
    EXPECT_EQ(relative(dir, hiddenOff.files),
              (std::vector<std::string>{"A.org", "b.org", "link.org", "sub/a.org", "sub/pic.png",
                                        "x.org/inside.org"}));
}

TEST(WorkspaceScanner, EmptyAndMissingRoots) {
    TempDir dir;
    EXPECT_EQ(WorkspaceScanner::scan(dir.str(), rules(true)), Discovery{});
    try {
        WorkspaceScanner::scan(dir / "missing", rules(true));
        // Without this the test would pass silently if the scan returned instead of throwing.
        FAIL() << "a root that cannot be listed fails";
    } catch (const WorkspaceError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Indexing " + (dir / "missing") + " failed: No such file or directory.");
    }
}

TEST(WorkspaceRoot, JSONRoundTrip) {
    TempDir dir;
    // The trailing `/./` is normalised away, so the stored path equals the plain one.
    const auto root = WorkspaceRoot::make(dir.str() + "/./");
    EXPECT_EQ(root.path, dir.str());
    const auto json = root.toJSON();
    EXPECT_EQ(json.size(), 2u);
    EXPECT_TRUE(json["bookmark"].is_string());
    EXPECT_EQ(WorkspaceRoot::fromJSON(json), root);
    EXPECT_EQ(root.resolve().path, dir.str());
    EXPECT_FALSE(root.resolve().isStale);

    // Unknown keys are tolerated, while a missing key or a path that is not a string throws.
    auto extra = json;
    extra["other"] = 1;
    EXPECT_EQ(WorkspaceRoot::fromJSON(extra), root);
    for (const char* key : {"bookmark", "path"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW(WorkspaceRoot::fromJSON(missing), WorkspaceError) << key;
    }
    auto wrongType = json;
    wrongType["path"] = 3;
    EXPECT_THROW(WorkspaceRoot::fromJSON(wrongType), WorkspaceError);
    // The whole chain sits inside the macro, so either call may be the one that throws.
    EXPECT_THROW(WorkspaceRoot::make(dir / "gone").resolve(), WorkspaceError);
}

TEST(AgendaScope, Globs) {
    // With no globs the scope takes org files, but neither archives nor hidden names, even below a
    // folder.
    const AgendaScope all{};
    EXPECT_TRUE(all.contains("a.org", FileKind::org));
    EXPECT_FALSE(all.contains("x/.a.org", FileKind::org));
    EXPECT_FALSE(all.contains("a.org_archive", FileKind::archive));
    const AgendaScope projects{{"projects/*"}};
    EXPECT_TRUE(projects.contains("projects/a.org", FileKind::org));
    // The star also crosses slashes, so one pattern covers the whole subtree.
    EXPECT_TRUE(projects.contains("projects/x/b.org", FileKind::org));
    EXPECT_FALSE(projects.contains("a.org", FileKind::org));
    EXPECT_FALSE(projects.contains("projects/a.org_archive", FileKind::archive));
    EXPECT_TRUE(AgendaScope{{"*.org"}}.contains("a/b.org", FileKind::org));
    EXPECT_FALSE(AgendaScope{{"*.ORG"}}.contains("a/b.org", FileKind::org));
}

TEST(Paths, StandardisedAndContained) {
    EXPECT_EQ(standardizedPath("/a/./b/../c/"), "/a/c");
    EXPECT_EQ(standardizedPath("/"), "/");
    EXPECT_TRUE(isWithinFolder("/a/notes/x.org", "/a/notes"));
    EXPECT_TRUE(isWithinFolder("/a/notes", "/a/notes"));
    // A shared prefix is not enough; the match must end at a path separator.
    EXPECT_FALSE(isWithinFolder("/a/notes2/x.org", "/a/notes"));
    EXPECT_TRUE(isWithinFolder("/a", "/"));
    EXPECT_TRUE(pathPrecedes("/w/A.org", "/w/a.org"));
    // The accented letter is written as `e` plus a combining mark. Raw bytes would put it before
    // `f`, so the order follows the composed letter instead.
    EXPECT_TRUE(pathPrecedes("/w/f.org", "/w/e\xcc\x81.org"));
}
