/*
 * Checks the functions of UserConfig that turn one configuration text into another: rewriting a
 * single setting, making the template, moving old names and adding missing tables. They work on
 * strings, so no file is touched and the expected texts are compared to the last space and line
 * end. The template tests also send a text through apply() into a second store, to show that what
 * is written can be read back. Texts that do not parse are expected to come back unchanged from
 * migration and completion.
 */
#include <gtest/gtest.h>

#include <string>

#include "OrgApp/Settings/UserConfig.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

// Comparing in UTF-8 makes a failed check print readable text.
std::string utf8(std::u16string_view s) {
    return utf16ToUtf8(s);
}

TEST(ConfigText, SettingRewritesOneLineAndKeepsEverythingElse) {
    // An empty section stands for the top level, above the first table.
    struct Case {
        const char16_t* text;
        const char16_t* section;
        const char16_t* key;
        TOML::Value value;
        const char16_t* expected;
    };
    // What is before the value stays, so "  fill-column=72" keeps its indent and becomes "
    // fill-column= 80", with one space put after the sign and no line end added. In the
    // single-quoted case the backslash is an ordinary character in TOML, so the quote after it
    // closes the string and the comment starts where it seems to. When a key occurs twice, the
    // first line that is not a comment is the one rewritten.
    const Case cases[] = {
        {u"a = 1\nfill-column = 80  # M-q fills to this column\n[x]\n", u"", u"fill-column", std::int64_t(72),
         u"a = 1\nfill-column = 72  # M-q fills to this column\n[x]\n"},
        {u"  fill-column=72", u"", u"fill-column", std::int64_t(80), u"  fill-column= 80"},
        // The "#" inside the string is not the comment; the comment's spaces become two.
        {u"org-tag-alist = \"a#b\"   # x\n", u"", u"org-tag-alist", u"c", u"org-tag-alist = \"c\"  # x\n"},
        {u"k = 'a\\'   # c\n", u"", u"k", u"d", u"k = \"d\"  # c\n"},
        {u"# fill-column = 1\nfill-column = 2\nfill-column = 3\n", u"", u"fill-column", std::int64_t(4),
         u"# fill-column = 1\nfill-column = 4\nfill-column = 3\n"},
        // A missing key goes under the table's last non-empty line.
        {u"[theme]\nfont-size = 13\n\n[quivane]\n", u"theme", u"font", u"Menlo",
         u"[theme]\nfont-size = 13\nfont = \"Menlo\"\n\n[quivane]\n"},
        {u"[theme]\n[quivane]\n", u"theme", u"font", u"Menlo", u"[theme]\nfont = \"Menlo\"\n[quivane]\n"},
        // A missing table is appended.
        {u"fill-column = 80\n", u"quivane", u"save", u"explicit",
         u"fill-column = 80\n\n[quivane]\nsave = \"explicit\"\n"},
        {u"", u"quivane", u"save", u"explicit", u"\n[quivane]\nsave = \"explicit\"\n"},
        // A top-level key in a text that starts with a table goes above it.
        {u"[quivane]\nsave = \"explicit\"\n", u"", u"fill-column", std::int64_t(72),
         u"fill-column = 72\n\n[quivane]\nsave = \"explicit\"\n"},
        {u"\n\n", u"", u"fill-column", std::int64_t(72), u"\n\n\nfill-column = 72\n"},
        // Lines under an array of tables are never matched.
        {u"[[publish]]\nname = \"a\"\n", u"publish", u"name", u"b",
         u"[[publish]]\nname = \"a\"\n\n[publish]\nname = \"b\"\n"},
        // CR LF lines stay CR LF, the rewritten and the added ones too.
        {u"x = 1\r\nfill-column = 80  # c\r\n", u"", u"fill-column", std::int64_t(72),
         u"x = 1\r\nfill-column = 72  # c\r\n"},
        {u"x = 1\r\n", u"quivane", u"save", u"explicit",
         u"x = 1\r\n\r\n[quivane]\r\nsave = \"explicit\"\r\n"},
        {u"[theme]\r\nfont-size = 13\r\n", u"theme", u"font", u"M",
         u"[theme]\r\nfont-size = 13\r\nfont = \"M\"\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8(UserConfig::setting(c.text, c.section, c.key, c.value)), utf8(c.expected))
            << utf8(c.text);
    }
}

TEST(ConfigText, TheTemplateShowsTheStoreAndReadsBackWithoutProblems) {
    SettingsStore empty;
    const std::u16string text = UserConfig::templateText(empty);
    EXPECT_TRUE(text.starts_with(
        u"# quivane settings. The Settings window writes its changes here, and edits made here\n"
        u"# apply while quivane runs. Keys go in keymap.toml, capture templates in capture.toml\n"
        u"# and saved agenda views in views.toml, all in this folder.\n"
        u"\n"
        u"# Emacs variables, by their Emacs names.\n"
        u"fill-column = 80  # M-q fills to this column\n"));
    // The two line ends in front show that an empty line separates each table from what comes
    // before it.
    for (const char16_t* table :
         {u"\n\n[org-agenda-prefix-format]\n", u"\n\n[theme]\n", u"\n\n[quivane]\n"}) {
        EXPECT_NE(text.find(table), std::u16string::npos) << utf8(table);
    }

    SettingsStore store;
    store.set("fillColumn", std::int64_t(72));
    store.set("keymap", std::u16string(u"mac"));
    const std::u16string mine = UserConfig::templateText(store);
    EXPECT_NE(mine.find(u"\nfill-column = 72  # M-q fills to this column\n"), std::u16string::npos);
    SettingsStore read;
    // apply() returns the problems it found, so an empty list means that each line of the template
    // was accepted.
    EXPECT_TRUE(UserConfig::apply(mine, read).empty());
    EXPECT_EQ(read.integer("fillColumn"), 72);
    // Making the template again from the store just read gives the same text, so no value shown in
    // it was lost or altered on the way. A complete text also gains nothing from the next call.
    EXPECT_EQ(UserConfig::templateText(read), mine);
    EXPECT_EQ(UserConfig::addingMissingSections(mine, read), mine);
    EXPECT_FALSE(UserConfig::usesLegacyNames(mine));
}

TEST(ConfigText, LegacyNamesMoveToTheirCurrentPlace) {
    EXPECT_TRUE(UserConfig::usesLegacyNames(u"[general]\nkeymap = \"mac\"\n"));
    EXPECT_FALSE(UserConfig::usesLegacyNames(u"[general\nkeymap = \"mac\"\n")); // does not parse
    struct Case {
        const char16_t* text;
        const char16_t* expected;
    };
    // In the first case the key moves with its comment, the emptied [general] goes, and [quivane]
    // is appended after an empty line. An old table's header stays while anything is left under
    // it, be it a key with no new place, like x = 4, or just a note. A key that belongs at the top
    // level, like fill-column, moves above the tables.
    const Case cases[] = {
        {u"[general]\nkeymap = \"mac\"  # mine\n", u"\n[quivane]\nkeymap = \"mac\"  # mine\n"},
        {u"fill-column = 70\n[general]\nkeymap = \"mac\"\n\n[quivane]\nsave = \"explicit\"\n",
         u"fill-column = 70\n[quivane]\nsave = \"explicit\"\nkeymap = \"mac\"\n"},
        // The current name wins; the older line goes and nothing moves.
        {u"fill-column = 80\n[editor]\nfill-column = 72\nx = 4\n", u"fill-column = 80\n[editor]\nx = 4\n"},
        {u"[editor]\nfill-column = 72\n# my note\n", u"fill-column = 72\n\n[editor]\n# my note\n"},
        {u"[general]\r\nkeymap = \"mac\"  # mine\r\n", u"\r\n[quivane]\r\nkeymap = \"mac\"  # mine\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8(UserConfig::migratingLegacyNames(c.text)), utf8(c.expected)) << utf8(c.text);
    }
    // The table's bracket is not closed, so the text can't be parsed and comes back as it was, old
    // names included.
    const std::u16string broken = u"[general\nkeymap = \"mac\"\n";
    EXPECT_EQ(UserConfig::migratingLegacyNames(broken), broken);
}

TEST(ConfigText, MissingTablesAreAppendedWhole) {
    SettingsStore store;
    const std::u16string full = UserConfig::templateText(store);
    // The match begins at the line end just before the header, which is the empty line's own. The
    // cut text therefore ends with the line before it, and the empty line has to be added again
    // along with the table.
    const std::size_t quivane = full.find(u"\n[quivane]\n");
    const std::u16string without = full.substr(0, quivane);
    const std::u16string added = UserConfig::addingMissingSections(without, store);
    EXPECT_EQ(utf8(added), utf8(full));
    const std::u16string tail = added.substr(without.size());
    // Two line ends for the empty line and the header, then 19 for the lines of the table. The
    // number has to follow when that table gains or loses a line.
    EXPECT_EQ(std::count(tail.begin(), tail.end(), u'\n'), 2 + 19) << utf8(tail);

    // Single missing keys of a present table are not added; [theme.light] is not [theme].
    const std::u16string light =
        UserConfig::addingMissingSections(u"fill-column = 70\n[theme.light]\n[quivane]\n", store);
    // [theme.light] alone does not count as [theme], so that table is added.
    EXPECT_NE(light.find(u"\n[theme]\n"), std::u16string::npos);
    // The bare [quivane] header is present, so it is neither filled in nor added a second time.
    EXPECT_EQ(light.find(u"\n[quivane]\nsave"), std::u16string::npos);

    // A text that does not parse is never extended with copies of its tables.
    const std::u16string broken = u"[quivane\nsave = 1\n";
    EXPECT_EQ(UserConfig::addingMissingSections(broken, store), broken);
}

} // namespace
} // namespace quivane
