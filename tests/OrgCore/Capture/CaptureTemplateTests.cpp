/*
 * Checks how date-tree shapes and entry kinds are read from text and written back, how options and
 * targets shape a template, what an empty capture context yields, and when a capture path needs
 * confirmation. The tests share no state: they build plain values and compare results directly.
 * Text results go through utf8() in many places, so that a failed comparison prints readable
 * strings. The fixed clock and calendar come from the helpers in CaptureTesting.h.
 */
#include <gtest/gtest.h>

#include "OrgCore/Capture/CaptureTemplate.h"
#include "OrgCore/Support/Paths.h"
#include "tests/OrgCore/Capture/CaptureTesting.h"

using namespace quivane;
using namespace quivane::CaptureTesting;
using TreeType = CaptureTemplate::TreeType;
using Group = TreeType::Group;

// The exact words day, week and month stand for fixed sets of levels, while other text is split at
// blanks and each word adds just its own level. So "day" gives year, month and day, but "day day"
// and " day" give the day alone. An unknown word, a comma, a capital letter or blank text gives no
// value.
TEST(CaptureTemplate, TreeTypeTextForms) {
    struct Case {
        std::u16string_view text;
        std::optional<std::set<Group>> groups;
        // The text written back need not read as the same set: "day day" is written as "day",
        // which reads as three levels.
        std::string written;
    } cases[] = {
        {u"day", std::set{Group::year, Group::month, Group::day}, "day"},
        {u"week", std::set{Group::year, Group::week, Group::day}, "week"},
        {u"month", std::set{Group::year, Group::month}, "month"},
        {u"year month day", std::set{Group::year, Group::month, Group::day}, "day"},
        {u"month year", std::set{Group::year, Group::month}, "month"},
        {u"year  quarter\tmonth", std::set{Group::year, Group::quarter, Group::month}, "year quarter month"},
        {u"day day", std::set{Group::day}, "day"},
        {u"week week", std::set{Group::week}, "week"},
        {u"", std::nullopt, ""},
        {u"   ", std::nullopt, ""},
        {u"Day", std::nullopt, ""},
        {u"year,month", std::nullopt, ""},
        {u"year month fortnight", std::nullopt, ""},
        {u" day", std::set{Group::day}, "day"},
    };
    for (const auto& c : cases) {
        const auto t = TreeType::fromRawValue(c.text);
        // A mismatch has to end the test here, because the comparison below dereferences both
        // optionals.
        ASSERT_EQ(t.has_value(), c.groups.has_value()) << utf8(c.text);
        if (!t) continue;
        EXPECT_EQ(t->groups, *c.groups) << utf8(c.text);
        EXPECT_EQ(utf8(t->rawValue()), c.written) << utf8(c.text);
    }
    // One-group shapes write as the word of a three-level constant.
    EXPECT_EQ(TreeType::fromRawValue(TreeType({Group::day}).rawValue()), TreeType::day());
    EXPECT_EQ(utf8(TreeType().rawValue()), "");
    // This set equals none of the single-word shapes, so nothing is lost when it is written and
    // read again.
    const TreeType quarterly({Group::year, Group::quarter, Group::week});
    EXPECT_EQ(TreeType::fromRawValue(quarterly.rawValue()), quarterly);
}

TEST(CaptureTemplate, KindsAndOptions) {
    EXPECT_EQ(CaptureTemplate::kindFromRawValue(u"table-line"), CaptureTemplate::Kind::tableLine);
    EXPECT_EQ(CaptureTemplate::kindFromRawValue(u"checkitem"), CaptureTemplate::Kind::checkitem);
    // Matching is exact: the enumerator's own spelling and a capital letter are both refused, so
    // stored templates must use the lower-case, hyphenated form.
    EXPECT_EQ(CaptureTemplate::kindFromRawValue(u"tableLine"), std::nullopt);
    EXPECT_EQ(CaptureTemplate::kindFromRawValue(u"Entry"), std::nullopt);
    EXPECT_EQ(CaptureTemplate::kindFromRawValue(u""), std::nullopt);
    EXPECT_EQ(utf8(CaptureTemplate::rawValue(CaptureTemplate::Kind::tableLine)), "table-line");

    CaptureTemplate::Options off;
    CaptureTemplate::Options on;
    on.prepend = true;
    const CaptureTemplate::Target file = CaptureTemplate::Target::File{u"/n/a.org"};
    // Either the constructor's flag or the option is enough to prepend; with neither, the entry is
    // appended.
    EXPECT_TRUE(CaptureTemplate(u"t", u"T", CaptureTemplate::Kind::entry, file, u"", true, off).prepend());
    EXPECT_TRUE(CaptureTemplate(u"t", u"T", CaptureTemplate::Kind::entry, file, u"", false, on).prepend());
    EXPECT_FALSE(CaptureTemplate(u"t", u"T", CaptureTemplate::Kind::entry, file, u"").prepend());

    using Target = CaptureTemplate::Target;
    // Only targets that carry a path can name their file from the template alone.
    EXPECT_EQ(Target(Target::Id{u"x"}).file(), std::nullopt);
    EXPECT_EQ(Target(Target::Clock{}).file(), std::nullopt);
    EXPECT_EQ(Target(Target::DateTree{u"/n/d.org", {}, TreeType::day()}).file(), u"/n/d.org");

    CaptureTemplate::Options timed;
    timed.timePrompt = true;
    // The date question depends on the option and the target together. After retargeting to a
    // heading the options still compare equal, yet no date is asked.
    const CaptureTemplate tree(u"d", u"D", CaptureTemplate::Kind::entry,
                               Target::DateTree{u"/n/d.org", {}, TreeType::day()}, u"", false, timed);
    EXPECT_TRUE(tree.asksTreeDate());
    const CaptureTemplate moved = tree.retargeted(Target::Heading{u"/n/d.org", 5});
    EXPECT_FALSE(moved.asksTreeDate());
    EXPECT_EQ(moved.key, tree.key);
    EXPECT_EQ(moved.options, tree.options);
}

TEST(CaptureTemplate, ContextDefaults) {
    const CaptureContext c = context();
    EXPECT_TRUE(c.linkProperties.empty());
    EXPECT_EQ(c.directory, OrgPaths::home());
    // The path may well exist on the machine running the test, but a context given no files still
    // yields nothing.
    EXPECT_EQ(c.readFile(u"/etc/hostname"), std::nullopt);
}

TEST(CaptureTemplate, TargetsOutsideTheWorkspaceNeedConfirmation) {
    // One root ends in a slash and the other doesn't; both must work.
    const std::vector<std::u16string> roots{u"/home/u/notes/", u"/srv/org"};
    EXPECT_EQ(Capture::confirmationFor(u"/home/u/notes/inbox.org", roots), std::nullopt);
    EXPECT_EQ(Capture::confirmationFor(u"/srv/org/a/b.org", roots), std::nullopt);
    // The path is resolved before it is compared: it begins with a root as text, but ".." leads
    // out of notes, and the question shows the resolved path.
    EXPECT_EQ(utf8(*Capture::confirmationFor(u"/home/u/notes/../.bashrc", roots)),
              "Capture into /home/u/.bashrc, which lies outside the workspace folders?");
    // Roots match whole folder names, so /srv/organised isn't inside /srv/org. With no roots at
    // all, a path needs confirmation too.
    EXPECT_TRUE(Capture::confirmationFor(u"/srv/organised/x.org", roots));
    EXPECT_TRUE(Capture::confirmationFor(u"/tmp/x.org", {}));
}
