/*
 * Checks how an attachment folder is found for an Org entry and how the entry's text is changed to
 * record it. An ID yields candidate folders, folder() picks one under a base folder, and
 * directory() adds the entry's properties, inheritance and the document's own path. Whether a
 * folder exists is answered by a passed-in predicate, so the lookups need no real attachment
 * folders. The text functions take a document and an offset and return the new document.
 */
#include <set>

#include "OrgCore/Commands/Notes/Attach.h"
#include "OrgCore/Support/Paths.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using Strings = std::vector<std::u16string>;

// Builds a predicate that accepts exactly the listed paths, compared as strings, so a stray slash
// in a computed path counts as missing. The set is moved into the closure and outlives this call.
OrgAttach::IsDirectory folders(std::set<std::u16string> existing) {
    return [existing = std::move(existing)](const std::u16string& path) { return existing.count(path) > 0; };
}

TEST(OrgAttach, IDLayouts) {
    const std::u16string uuid = u"6A2F1C7E-0D3B-4C8E-9F00-1234567890AB";
    // Candidates come in order of preference: split after two characters, split after six, then
    // the whole ID below "__" and its first character.
    EXPECT_EQ(OrgAttach::idFolders(uuid), (Strings{u"6A/2F1C7E-0D3B-4C8E-9F00-1234567890AB",
                                                   u"6A2F1C/7E-0D3B-4C8E-9F00-1234567890AB",
                                                   u"__/6/6A2F1C7E-0D3B-4C8E-9F00-1234567890AB"}));
    // A split that would leave nothing after the slash is omitted. "ab" therefore has just the
    // "__" form, and the six-letter ID below loses the six-character split.
    EXPECT_EQ(OrgAttach::idFolders(u"ab"), Strings{u"__/a/ab"});
    EXPECT_EQ(OrgAttach::idFolders(u"abcdef"), (Strings{u"ab/cdef", u"__/a/abcdef"}));
    // Splitting counts visible characters, not UTF-16 units: "e" plus its combining accent is one,
    // so the first folder holds three units. With five characters, the six-character split is left
    // out.
    EXPECT_EQ(OrgAttach::idFolders(u"e\u0301\u00E9xyz"), (Strings{u"e\u0301\u00E9/xyz", u"__/e\u0301/e\u0301\u00E9xyz"}));
    EXPECT_EQ(OrgAttach::idFolders(u""), Strings{});
    // An ID never names a folder outside the ID folder.
    for (const char16_t* bad : {u"../../.ssh", u"a/b/c", u"..", u"x..y"})
        EXPECT_EQ(OrgAttach::idFolders(bad), Strings{}) << utf16ToUtf8(bad);
    // With no candidates the answer is nullopt, not the base folder itself.
    EXPECT_EQ(OrgAttach::folder(u"../../../etc", u"data/", u"/n", false, folders({})), std::nullopt);
}

TEST(OrgAttach, FoldersOfIDs) {
    const std::u16string id = u"6A2F1C7E-0D3B-4C8E-9F00-1234567890AB";
    const std::u16string underData = u"/n/notes/data/6A/2F1C7E-0D3B-4C8E-9F00-1234567890AB";
    const std::u16string underAttach = u"/n/notes/attach/6A/2F1C7E-0D3B-4C8E-9F00-1234567890AB";
    // The flag lets an existing ID folder under "data" win over the configured "attach/". With it
    // off, as in the third check, the same existing folder is ignored.
    EXPECT_EQ(OrgAttach::folder(id, u"attach/", u"/n/notes", true, folders({u"/n/notes/data", underData})), underData);
    // When nothing exists yet, the first layout under the configured folder is returned.
    EXPECT_EQ(OrgAttach::folder(id, u"attach/", u"/n/notes", true, folders({})), underAttach);
    EXPECT_EQ(OrgAttach::folder(id, u"attach/", u"/n/notes", false, folders({u"/n/notes/data", underData})),
              underAttach);

    const std::u16string text = u"* H\n:PROPERTIES:\n:ID: " + id + u"\n:END:\nx\n";
    const auto tree = testing::parseDocument(text);
    // Offset 30 lies within the ID line, which is enough to find the entry. The sixth argument
    // decides whether a folder that doesn't exist may be returned: false gives nullopt here, true
    // gives the path in the next check.
    EXPECT_EQ(OrgAttach::directory(tree, 30, u"/n/notes/a.org", u"attach/", true, false, folders({})), std::nullopt);
    EXPECT_EQ(OrgAttach::directory(tree, 30, u"/n/notes/a.org", u"attach/", true, true, folders({})), underAttach);
    EXPECT_EQ(OrgAttach::directory(tree, 30, u"/n/notes/a.org", u"attach/", true, false,
                                   folders({u"/n/notes/data", underData})),
              underData);
}

TEST(OrgAttach, DirectoriesAndInheritance) {
    const auto all = [](const std::u16string&) { return true; };
    const std::u16string text = u"* Parent\n:PROPERTIES:\n:DIR: ../shared\n:ID: parentid\n:END:\n"
                                u"** Child\nbody\n"
                                u"** Plus\n:PROPERTIES:\n:DIR+: extra\n:ATTACH_DIR: old\n:END:\n"
                                u"** Own\n:PROPERTIES:\n:ID: childid\n:END:\n";
    const auto tree = testing::parseDocument(text);
    const auto at = [&](std::u16string_view heading) { return static_cast<std::int64_t>(text.find(heading)); };
    const auto dir = [&](std::u16string_view heading, std::optional<bool> inherit) {
        return OrgAttach::directory(tree, at(heading), u"/n/notes/a.org", u"data/", inherit, true, all);
    };
    // DIR takes precedence over the ID in the same drawer, and a relative value starts from the
    // document's folder: /n/notes plus ../shared is /n/shared.
    EXPECT_EQ(dir(u"* Parent", false), u"/n/shared");
    EXPECT_EQ(dir(u"** Child", true), u"/n/shared");
    EXPECT_EQ(dir(u"** Child", false), std::nullopt);
    // "DIR+" doesn't count as DIR, so the lookup moves on to ATTACH_DIR.
    EXPECT_EQ(dir(u"** Plus", false), u"/n/notes/old");
    EXPECT_EQ(dir(u"** Own", false), u"/n/notes/data/ch/ildid");
    // dirProperty is narrower than directory(): it ignores ATTACH_DIR and, in the next check,
    // returns the value unexpanded.
    EXPECT_EQ(OrgAttach::dirProperty(tree, at(u"** Plus")), std::nullopt);
    EXPECT_EQ(OrgAttach::dirProperty(tree, at(u"* Parent")), u"../shared");
    EXPECT_EQ(OrgAttach::expand(u"~/x/../y", u"/n"), OrgPaths::home() + u"/y");
    EXPECT_EQ(OrgAttach::expand(u"./a//b/", u"/n/notes"), u"/n/notes/a/b");
}

TEST(OrgAttach, TextChanges) {
    int calls = 0;
    const auto next = [&] {
        ++calls;
        return std::u16string(u"new-id");
    };
    // Offset 2 is before the first heading, so the drawer goes to the top of the document.
    auto [text, id] = OrgAttach::ensuringID(u"Intro\n* H\n", 2, next);
    EXPECT_EQ(text, u":PROPERTIES:\n:ID:       new-id\n:END:\nIntro\n* H\n");
    EXPECT_EQ(id, u"new-id");
    std::tie(text, id) = OrgAttach::ensuringID(text, 2, next);
    // The second pass found the stored ID and must not have asked for a new one, or existing
    // attachments would lose their folder.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(id, u"new-id");

    const std::u16string entry = u"* H\n:PROPERTIES:\n:DIR: a\n:ATTACH_DIR: b\n:OTHER: c\n:END:\n";
    // Clearing removes both spellings, DIR and ATTACH_DIR; leaving the second behind would keep
    // the entry attached to the old folder.
    EXPECT_EQ(OrgAttach::settingDirectory(entry, 0, std::nullopt), u"* H\n:PROPERTIES:\n:OTHER: c\n:END:\n");
    EXPECT_EQ(OrgAttach::settingDirectory(u"* H\n", 0, u"/x"), u"* H\n:PROPERTIES:\n:DIR:      /x\n:END:\n");

    // There is no heading at this offset to carry a tag, so the text comes back unchanged.
    EXPECT_EQ(OrgAttach::tagging(u"Intro\n* H\n", 1, true, u"ATTACH", EditingOptions::org()), u"Intro\n* H\n");
    const auto tagged = OrgAttach::tagging(u"* H\n", 0, true, u"ATTACH", EditingOptions::org());
    EXPECT_TRUE(tagged.starts_with(u"* H") && tagged.find(u":ATTACH:") != std::u16string::npos) << utf16ToUtf8(tagged);
    // Removing the tag also takes away the padding in front of it, restoring the original line.
    EXPECT_EQ(OrgAttach::tagging(tagged, 0, false, u"ATTACH", EditingOptions::org()), u"* H\n");

    const std::u16string planned = u"* H\nSCHEDULED: <2024-03-05 Tue>\n:PROPERTIES:\n:A: 1\n:END:\nBody\n";
    // From the heading, the position skips the planning line and the drawer. A position already in
    // the body, or past the end like 999, is returned as it is.
    EXPECT_EQ(OrgAttach::belowHeading(planned, 1), static_cast<std::int64_t>(planned.find(u"Body")));
    EXPECT_EQ(OrgAttach::belowHeading(planned, static_cast<std::int64_t>(planned.find(u"Body")) + 1),
              static_cast<std::int64_t>(planned.find(u"Body")) + 1);
    EXPECT_EQ(OrgAttach::belowHeading(planned, 999), 999);

    // The directory entries and "~" backups are dropped, hidden files stay, and the rest is
    // sorted.
    EXPECT_EQ(OrgAttach::fileList({u".", u"..", u"b.txt", u"a.txt~", u"A.txt", u".hidden"}),
              (Strings{u".hidden", u"A.txt", u"b.txt"}));
}

} // namespace
} // namespace quivane
