/*
 * Checks the reading of capture.toml into templates, groups and problem messages, and the key menu
 * built from them. Most tests pass text straight to read; those about bytes, missing files and
 * special files go through load with a temporary folder. Rejected tables are reported by line
 * while good ones still load, and when no template is left the two built-in ones, t and n, take
 * their place. The menu and label tests then combine templates with groups by key prefix.
 */
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "OrgApp/Capture/CaptureTemplates.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/FileStorage.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using Target = CaptureTemplate::Target;

// Reduces a list to its keys in order, so one comparison checks both the selection and the
// sequence.
std::vector<std::u16string> keys(const std::vector<CaptureTemplate>& templates) {
    std::vector<std::u16string> out;
    for (const CaptureTemplate& t : templates)
        out.push_back(t.key);
    return out;
}

// A menu item can stand for a group or a template; its key is available either way.
std::vector<std::u16string> keys(const std::vector<CaptureMenuItem>& items) {
    std::vector<std::u16string> out;
    for (const CaptureMenuItem& item : items)
        out.push_back(item.key());
    return out;
}

const char16_t* const blog = uR"([[template]]
key = "b"
name = "Blog"

[[template]]
key = "bx"
name = "Extra"

[[template]]
key = "bxa"
name = "A"
file = "blog.org"
template = "* %?"

[[template]]
key = "t"
file = "todo.org"
headline = "Inbox"
clock = true
template = "* TODO %?"

[[other]]
key = "x"

[[template]]
key = "e"
file = "e.org"
template = "x"
type = "Entry"
)";

TEST(CaptureTemplates, GroupsAndTemplatesLoadWithTheProblemsOfTheirLines) {
    const CaptureTemplates::Loaded loaded = CaptureTemplates::read(blog);
    // Tables b and bx have just a key and a name, which makes them groups; bxa and t also have a
    // file and a template text. The two rejected tables disappear without taking their neighbours
    // along.
    EXPECT_EQ(keys(loaded.templates), (std::vector<std::u16string>{u"bxa", u"t"}));
    EXPECT_EQ(loaded.groups, (std::vector<CaptureGroup>{{u"b", u"Blog"}, {u"bx", u"Extra"}}));
    EXPECT_EQ(loaded.problems, (std::vector<std::u16string>{u"capture.toml line 22: expected [[template]]",
                                                            u"capture.toml line 25: unknown type"}));
    // A template without a name is named by its key; clock wins over headline.
    EXPECT_EQ(loaded.templates[1].name, u"t");
    EXPECT_EQ(loaded.templates[1].target, Target(Target::Clock{}));

    // The key menu walks down one typed character a level.
    EXPECT_EQ(keys(CaptureTemplates::menu(loaded.templates, loaded.groups, u"")),
              (std::vector<std::u16string>{u"b", u"t"}));
    // The template bxa also starts with b, but it lies under the group bx, so that group alone is
    // offered here.
    EXPECT_EQ(keys(CaptureTemplates::menu(loaded.templates, loaded.groups, u"b")),
              (std::vector<std::u16string>{u"bx"}));
    const std::vector<CaptureMenuItem> last = CaptureTemplates::menu(loaded.templates, loaded.groups, u"bx");
    ASSERT_EQ(keys(last), (std::vector<std::u16string>{u"bxa"}));
    // Must hold before the next check, which dereferences the pointer.
    ASSERT_NE(last[0].templateValue(), nullptr);
    // The label joins the names of the groups whose keys are prefixes of bxa, shortest first, and
    // ends with the template's own name.
    EXPECT_EQ(CaptureTemplates::label(*last[0].templateValue(), loaded.groups),
              u"Blog \u203A Extra \u203A A");
}

TEST(CaptureTemplates, AFileWithoutGoodTemplatesFallsBackToTheBuiltInOnes) {
    const CaptureTemplates::Loaded loaded = CaptureTemplates::read(uR"(key = "oops"
[[template]]
key = "x"
template = "y"
[[template]]
key = "d"
file = "j.org"
datetree = true
tree-type = "days"
template = "z"
)");
    EXPECT_EQ(
        loaded.problems,
        (std::vector<std::u16string>{
            u"capture.toml line 0: expected [[template]]",
            u"capture.toml line 2: a template needs key, file and template",
            u"capture.toml line 5: tree-type is day, week, month, or some of year, quarter, month, week "
            u"and day"}));
    // Both tables were refused, so these two are the built-in ones.
    ASSERT_EQ(loaded.templates.size(), 2u);
    EXPECT_EQ(loaded.templates[0].key, u"t");
    EXPECT_EQ(loaded.templates[0].name, u"Personal todo");
    EXPECT_EQ(loaded.templates[0].target, Target(Target::Headline{u"todo.org", u"Inbox"}));
    EXPECT_EQ(loaded.templates[1].key, u"n");
    EXPECT_EQ(loaded.templates[1].name, u"Personal notes");
    EXPECT_EQ(loaded.templates[1].templateText, u"* %u %?\n%i\n%a");
    EXPECT_TRUE(loaded.groups.empty());

    // Groups alone lead nowhere: dropped, with the built-in templates.
    const CaptureTemplates::Loaded groups =
        CaptureTemplates::read(u"[[template]]\nkey = \"b\"\nname = \"B\"\n");
    EXPECT_EQ(keys(groups.templates), (std::vector<std::u16string>{u"t", u"n"}));
    EXPECT_TRUE(groups.groups.empty());
    // The fallback is silent here, since a group with nothing under it is not reported as a
    // problem.
    EXPECT_TRUE(groups.problems.empty());

    const CaptureTemplates::Loaded broken = CaptureTemplates::read(u"[[template]\n");
    // A syntax error spoils the whole text and gives a single message. Only its beginning is
    // compared, which leaves the wording after the line number free.
    ASSERT_EQ(broken.problems.size(), 1u);
    EXPECT_TRUE(broken.problems[0].starts_with(u"capture.toml: line 1: ")) << utf16ToUtf8(broken.problems[0]);
    EXPECT_EQ(keys(broken.templates), (std::vector<std::u16string>{u"t", u"n"}));
}

TEST(CaptureTemplates, TargetsAndOptionsFollowTheirKeys) {
    struct Case {
        const char16_t* table;
        Target target;
    };
    // Many cases set competing keys to fix their precedence: id beats clock, clock beats file and
    // headline, regexp beats headline, and headline beats olp. With datetree, olp does not compete
    // but becomes the path above the tree. Empty path parts vanish, so "A//B/" gives A and B, and
    // "/" gives an outline target with an empty path, not a plain file target.
    const std::vector<Case> cases{
        {u"id = \"abc\"", Target::Id{u"abc"}},
        {u"id = \"abc\"\nclock = true", Target::Id{u"abc"}},
        {u"file = \"a.org\"\nclock = true\nheadline = \"H\"", Target::Clock{}},
        {u"denote = true", Target::File{u""}},
        {u"file = \"a.org\"\ndatetree = true\nolp = \"A//B/\"",
         Target::DateTree{u"a.org", {u"A", u"B"}, CaptureTemplate::TreeType::day()}},
        {u"file = \"a.org\"\ndatetree = true\ntree-type = \"year week\"",
         Target::DateTree{u"a.org",
                          {},
                          CaptureTemplate::TreeType({CaptureTemplate::TreeType::Group::year,
                                                     CaptureTemplate::TreeType::Group::week})}},
        {u"file = \"a.org\"\nregexp = \"^x\"\nheadline = \"H\"", Target::Regexp{u"a.org", u"^x"}},
        {u"file = \"a.org\"\nheadline = \"H\"\nolp = \"A\"", Target::Headline{u"a.org", u"H"}},
        {u"file = \"a.org\"\nolp = \"/\"", Target::Outline{u"a.org", {}}},
        {u"file = \"a.org\"", Target::File{u"a.org"}},
        // A boolean written as a string counts as absent.
        {u"file = \"a.org\"\nclock = \"true\"", Target::File{u"a.org"}},
    };
    for (const Case& c : cases) {
        // The common part has no file on purpose. Each case brings its own, or shows that its
        // target (id or denote) can do without one.
        const std::u16string text =
            u"[[template]]\nkey = \"k\"\ntemplate = \"x\"\n" + std::u16string(c.table) + u"\n";
        const CaptureTemplates::Loaded loaded = CaptureTemplates::read(text);
        ASSERT_TRUE(loaded.problems.empty()) << utf16ToUtf8(c.table);
        // A refused table would leave the built-in keys t and n here, so this also proves that the
        // target checked next belongs to the case.
        ASSERT_EQ(keys(loaded.templates), std::vector<std::u16string>{u"k"}) << utf16ToUtf8(c.table);
        EXPECT_EQ(loaded.templates[0].target, c.target) << utf16ToUtf8(c.table);
    }

    const CaptureTemplates::Loaded noFile =
        CaptureTemplates::read(u"[[template]]\nkey = \"k\"\ntemplate = \"x\"\nclock = false\n");
    // A clock set to false is no target, so the file is required again.
    EXPECT_EQ(noFile.problems,
              std::vector<std::u16string>{u"capture.toml line 1: a template needs key, file and template"});
    const CaptureTemplates::Loaded emptyKey =
        CaptureTemplates::read(u"[[template]]\nkey = \"\"\nfile = \"a.org\"\ntemplate = \"x\"\n");
    // An empty key counts as a missing one.
    EXPECT_EQ(emptyKey.problems,
              std::vector<std::u16string>{u"capture.toml line 1: a template needs key, file and template"});
    EXPECT_EQ(keys(emptyKey.templates), keys(CaptureTemplates::defaults()));
    // Key and name with a template text are a template, which needs a file.
    const CaptureTemplates::Loaded named =
        CaptureTemplates::read(u"[[template]]\nkey = \"k\"\nname = \"N\"\ntemplate = \"x\"\n");
    EXPECT_EQ(named.problems,
              std::vector<std::u16string>{u"capture.toml line 1: a template needs key, file and template"});

    const CaptureTemplates::Loaded options =
        CaptureTemplates::read(u"[[template]]\nkey = \"k\"\nfile = \"a.org\"\ntemplate = \"x\"\ntype = "
                               u"\"table-line\"\nprepend = true\n"
                               u"empty-lines = 2\nempty-lines-after = \"3\"\nclock-in = true\nclock-keep = "
                               u"true\ntable-line-pos = \"I+1\"\n"
                               u"time-prompt = true\nimmediate-finish = true\njump-to-captured = true\n");
    // One table sets many options at once; the checks below need exactly that template to have
    // loaded.
    ASSERT_EQ(options.templates.size(), 1u);
    const CaptureTemplate& t = options.templates[0];
    EXPECT_EQ(t.kind, CaptureTemplate::Kind::tableLine);
    EXPECT_TRUE(t.options.prepend && t.options.clockIn && t.options.clockKeep && t.options.timePrompt &&
                t.options.immediateFinish && t.options.jumpToCaptured);
    // Options that the table does not mention stay off.
    EXPECT_FALSE(t.options.clockResume || t.options.denote);
    EXPECT_EQ(t.options.emptyLines, 2);
    // The value was written as the string "3", and a number in quotes counts as absent, unlike the
    // plain 2 above.
    EXPECT_EQ(t.options.emptyLinesAfter, std::nullopt);
    EXPECT_EQ(t.options.tableLinePos, u"I+1");
}

TEST(CaptureTemplates, AFileThatCannotBeReadGivesTheBuiltInsWithoutAWord) {
    const fs::path folder = fs::temp_directory_path() / ("quivane-capture-toml-" + newUUID());
    fs::create_directories(folder);
    // A well-formed table header follows the two invalid bytes, so the result shows that the file
    // is given up as a whole and not read from the first good character.
    for (const std::string& bytes : {std::string("\xff\xfe[[template]]\n")}) {
        std::ofstream(folder / "capture.toml", std::ios::binary) << bytes;
        const CaptureTemplates::Loaded loaded = CaptureTemplates::load(folder / "capture.toml");
        EXPECT_EQ(keys(loaded.templates), (std::vector<std::u16string>{u"t", u"n"}));
        EXPECT_TRUE(loaded.problems.empty());
    }
    // A missing file is the normal state of a user without own templates, so it gives no problem
    // either.
    const CaptureTemplates::Loaded missing = CaptureTemplates::load(folder / "missing.toml");
    EXPECT_EQ(keys(missing.templates), (std::vector<std::u16string>{u"t", u"n"}));
    EXPECT_TRUE(missing.problems.empty() && missing.groups.empty());
    std::ofstream(folder / "capture.toml", std::ios::binary)
        << std::string("[[template]]\r\nkey = \"j\"\r\nfile = \"j.org\"\r\ntemplate = \"* %?\"\r\n");
    // The key must be exactly j: a carriage return from the CRLF line ends may not stick to the
    // values.
    EXPECT_EQ(keys(CaptureTemplates::load(folder / "capture.toml").templates),
              std::vector<std::u16string>{u"j"});
    fs::remove_all(folder);
}

// A named pipe would wait for a writer for good, and the capture window never
// open: it is refused with its reason, as a device is.
TEST(CaptureTemplates, ANamedPipeOrDeviceGivesTheBuiltInsAndSaysWhy) {
    const fs::path folder = fs::temp_directory_path() / ("quivane-capture-toml-" + newUUID());
    fs::create_directories(folder);
    const fs::path file = folder / "capture.toml";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const CaptureTemplates::Loaded pipe = CaptureTemplates::load(file);
    EXPECT_EQ(keys(pipe.templates), (std::vector<std::u16string>{u"t", u"n"}));
    EXPECT_EQ(pipe.problems, std::vector<std::u16string>{
                                 u"capture.toml is not a regular file, so the built-in templates are used."});
    // The pipe has to go first, because a link cannot be created over an existing name.
    fs::remove(file);
    // Reading /dev/zero never reaches an end, so load has to judge what the link points to before
    // it reads.
    fs::create_symlink("/dev/zero", file);
    EXPECT_EQ(keys(CaptureTemplates::load(file).templates), (std::vector<std::u16string>{u"t", u"n"}));
    fs::remove_all(folder);
}

TEST(CaptureTemplates, TheMenuOffersGroupsOnceAndFullKeysWithoutAGroup) {
    // The key doubles as the name, which is why the labels below end in the key.
    auto make = [](const char16_t* key) {
        return CaptureTemplate(key, key, CaptureTemplate::Kind::entry, Target::File{u"a.org"}, u"x");
    };
    // At the top level ba and bb both fall under the group b, so it appears once, at the place of
    // the first of them. The group q has no template and follows after everything else.
    const std::vector<CaptureTemplate> templates{make(u"t"), make(u"ba"), make(u"bb"), make(u"xyz")};
    const std::vector<CaptureGroup> groups{{u"b", u"B"}, {u"q", u"Empty"}};
    // xyz has no group for "x": offered whole at the top; the empty group comes last.
    EXPECT_EQ(keys(CaptureTemplates::menu(templates, groups, u"")),
              (std::vector<std::u16string>{u"t", u"b", u"xyz", u"q"}));
    EXPECT_EQ(keys(CaptureTemplates::menu(templates, groups, u"b")),
              (std::vector<std::u16string>{u"ba", u"bb"}));
    // The typed text is matched from the start of a key, so the z inside xyz does not count.
    EXPECT_TRUE(CaptureTemplates::menu(templates, groups, u"z").empty());
    EXPECT_EQ(CaptureTemplates::label(make(u"t"), groups), u"t");
    EXPECT_EQ(CaptureTemplates::label(make(u"ba"), groups), u"B \u203A ba");
}

} // namespace
} // namespace quivane
