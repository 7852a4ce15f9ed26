/*
 * Checks the path from the refile settings' text to what refiling uses: Lisp target lists are
 * parsed into targets or a failure message, each target's specification becomes a heading pattern,
 * and the preferences combine three stored keys with their defaults. The last test splits a typed
 * answer into a known parent and the title of a new child.
 */
#include <gtest/gtest.h>

#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Workspace/RefileSettings.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

using Target = RefileSettings::Target;
using Spec = RefileSettings::Spec;
using Targets = std::vector<Target>;

// The parse result holds either targets or a failure. The marker makes a text that parsed against
// expectation show up as a plain mismatch.
std::u16string failureOf(std::u16string_view text) {
    const auto parsed = RefileSettings::parseTargets(text);
    const auto* failure = std::get_if<RefileSettings::Failure>(&parsed);
    return failure ? failure->message : u"(parsed)";
}

Targets targetsOf(std::u16string_view text) {
    const auto parsed = RefileSettings::parseTargets(text);
    const auto* targets = std::get_if<Targets>(&parsed);
    // EXPECT is used since the ASSERT macros can't return from a function with a result. This
    // check also matters for the "()" and "nil" cases: a failed parse returns an empty list too,
    // which would equal the expected one.
    EXPECT_NE(targets, nullptr) << utf16ToUtf8(failureOf(text));
    return targets ? *targets : Targets{};
}

TEST(RefileSettings, TheLispFormsMapToTargets) {
    // Text with nothing to read, be it blank or only a comment, means the workspace default, while
    // an explicit "()" or "nil" means no targets. A value may follow its keyword after a dot or as
    // a list element, and a leading quote is accepted. The regexp is unescaped twice, by C++ and
    // by the Lisp reader, and ends up as ^\* P.
    const struct {
        std::u16string text;
        Targets targets;
    } cases[] = {
        {u"((nil :maxlevel . 9) (org-agenda-files :maxlevel . 3))",
         {{RefileSettings::Current{}, Spec::maxLevel(9)},
          {RefileSettings::AgendaFiles{}, Spec::maxLevel(3)}}},
        {u"'((\"~/notes.org\" :level . 1))", {{RefileSettings::Paths{{u"~/notes.org"}}, Spec::level(1)}}},
        {u"(((\"a.org\" \"b.org\") :regexp . \"^\\\\* P\"))",
         {{RefileSettings::Paths{{u"a.org", u"b.org"}}, Spec::regexp(u"^\\* P")}}},
        {u"((nil . t))", {{RefileSettings::Current{}, Spec::all()}}},
        {u"((nil t 4))", {{RefileSettings::Current{}, Spec::all()}}},
        {u"((nil :tag \"proj\") (nil :todo . \"NEXT\"))",
         {{RefileSettings::Current{}, Spec::tag(u"proj")}, {RefileSettings::Current{}, Spec::todo(u"NEXT")}}},
        {u"", RefileSettings::workspaceTargets()},
        {u"  \n", RefileSettings::workspaceTargets()},
        {u"; only a comment", RefileSettings::workspaceTargets()},
        {u"()", {}},
        {u"nil", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.text));
        EXPECT_EQ(targetsOf(c.text), c.targets);
    }
}

TEST(RefileSettings, SpecificationsThatDoNotFitSayWhy) {
    // The message quotes the part that doesn't fit, printed back as Lisp. One bad entry fails the
    // whole list: the valid first target in the ":colour" case is not returned. Text that ends too
    // early is quoted in full.
    const struct {
        std::u16string text;
        std::u16string failure;
    } cases[] = {
        {u"((foo :level . 1))", u"files foo aren't supported"},
        {u"(((\"a.org\" 3) :level . 1))", u"files (\"a.org\" 3) aren't supported"},
        {u"42", u"not a list of targets"},
        {u"\"text\"", u"not a list of targets"},
        {u"((nil :level . \"2\"))", u"(nil :level . \"2\") isn't a target"},
        {u"((nil :maxlevel))", u"(nil :maxlevel) isn't a target"},
        {u"((nil \"k\" 1))", u"(nil \"k\" 1) isn't a target"},
        {u"((nil :level . 1) (nil :colour . \"red\"))", u"(nil :colour . \"red\") isn't a target"},
        {u"((nil :level . 1", u"can't read ((nil :level . 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.text));
        EXPECT_EQ(failureOf(c.text), c.failure);
    }
}

TEST(RefileSettings, HeadingPatternsQuoteTheirTexts) {
    // The dot of the tag is escaped, so a.b can't match "axb".
    EXPECT_EQ(RefileSettings::regexp(Spec::tag(u"a.b")), u"^\\*+[ \t]+.*?:a\\.b:");
    EXPECT_EQ(RefileSettings::regexp(Spec::todo(u"NEXT")), u"^\\*+[ \t]+NEXT[ \t]");
    EXPECT_EQ(RefileSettings::regexp(Spec::level(2)), u"^\\*\\{2\\}[ \t]");
    // The blank after the stars is what sets the upper bound: with "**** A" the pattern could take
    // three stars, but then meets a fourth instead of a blank. A regexp given by the user passes
    // through unchanged, as the last check shows.
    EXPECT_EQ(RefileSettings::regexp(Spec::maxLevel(3)), u"^\\*\\{1,3\\}[ \t]");
    EXPECT_EQ(RefileSettings::regexp(Spec::all()), u"^\\*+[ \t]");
    EXPECT_EQ(RefileSettings::regexp(Spec::regexp(u"x[")), u"x[");
}

TEST(RefileSettings, ThePreferencesReadTheirThreeKeys) {
    SettingsStore store;
    RefileSettings s = OrgPreferences::refileSettings(store);
    EXPECT_EQ(s.targets, RefileSettings::workspaceTargets());
    EXPECT_EQ(s.outlinePath, RefileSettings::OutlinePath::file);
    EXPECT_EQ(s.creating, RefileSettings::Creating::no);

    store.set("refileTargets", std::u16string(u"((nil . t))"));
    store.set("refileUseOutlinePath", std::u16string(u"buffer-name"));
    store.set("refileAllowCreatingParentNodes", std::u16string(u"confirm"));
    s = OrgPreferences::refileSettings(store);
    EXPECT_EQ(s.targets, (Targets{{RefileSettings::Current{}, Spec::all()}}));
    EXPECT_EQ(s.outlinePath, RefileSettings::OutlinePath::bufferName);
    EXPECT_EQ(s.creating, RefileSettings::Creating::confirm);

    // Targets that can't be parsed and an unknown outline word fall back to the same values as
    // missing keys, without affecting the third key, where "t" means yes.
    store.set("refileTargets", std::u16string(u"((foo :level . 1))"));
    store.set("refileUseOutlinePath", std::u16string(u"sideways"));
    store.set("refileAllowCreatingParentNodes", std::u16string(u"t"));
    s = OrgPreferences::refileSettings(store);
    EXPECT_EQ(s.targets, RefileSettings::workspaceTargets());
    EXPECT_EQ(s.outlinePath, RefileSettings::OutlinePath::file);
    EXPECT_EQ(s.creating, RefileSettings::Creating::yes);
}

TEST(RefileSettings, ATypedAnswerSplitsIntoATargetAndANewChild) {
    const RefileTarget projects{u"Projects", u"/w/a.org", 0, u"Projects", 1, ""};
    // A slash inside a heading is written as \/ in the target's name, so "a\/b/c" splits at its
    // last slash into the parent a\/b and the child c.
    const RefileTarget slashed{u"a\\/b", u"/w/a.org", 20, u"a/b", 1, ""};
    const std::vector<RefileTarget> targets{projects, slashed};
    // There is a new node only if the part before the slash names a known target and something
    // besides blanks follows it. Blanks around the child and a doubled slash are dropped.
    const struct {
        std::u16string answer;
        std::optional<RefileTarget> parent;
        std::u16string child;
    } cases[] = {
        {u"Projects/New idea", projects, u"New idea"},
        {u"Projects/  New  ", projects, u"New"},
        {u"Projects//New", projects, u"New"},
        {u"a\\/b/c", slashed, u"c"},
        {u"Projects/", std::nullopt, u""},
        {u"New", std::nullopt, u""},
        {u"Projects/ \t", std::nullopt, u""},
        {u"Other/New", std::nullopt, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.answer));
        const auto node = RefileSettings::newNode(c.answer, targets);
        // This must be an ASSERT: if a node came back where none is expected, reading c.parent
        // below would dereference an empty optional.
        ASSERT_EQ(node.has_value(), c.parent.has_value());
        if (!node) continue;
        EXPECT_EQ(node->parent, *c.parent);
        EXPECT_EQ(node->child, c.child);
    }
}

} // namespace
} // namespace quivane
