/*
 * Checks how a heading's properties and tags come from the file's keywords, its ancestors and its
 * own lines, and which source is reported for each value. The tests build a model from a short Org
 * text and one choice of inheritance settings, then query it by heading index, counted from 0 in
 * document order. A property lookup without an index asks for the file's own value. The outline
 * text is read with inheritance on and off, so the same lookups show what the setting changes.
 */
#include <gtest/gtest.h>

#include "OrgCore/Semantic/DocumentModel.h"
#include "tests/OrgCore/Semantic/ModelTestSupport.h"

using namespace quivane;
using quivane::testing::modelOf;
using PI = SemanticSettings::PropertyInheritance;
using TI = SemanticSettings::TagInheritance;
using R = Resolved<std::u16string>;

namespace {

SemanticSettings withProperties(PI p) {
    SemanticSettings s;
    s.propertyInheritance = std::move(p);
    return s;
}

SemanticSettings withTags(TI t, TextSet excluded = {}) {
    SemanticSettings s;
    s.tagInheritance = std::move(t);
    s.tagsExcludedFromInheritance = std::move(excluded);
    return s;
}

// Heading indices: Top 0, Middle 1, Leaf 2, Plain 3, Below plain 4. A + after the key adds to the
// value built so far. The mixed case of var+ and Category lets the lookups show that case doesn't
// matter.
const std::u16string outline = u"#+PROPERTY: VAR a\n#+PROPERTY: ID file-id\n#+PROPERTY: OWN file\n"
                               u"#+PROPERTY: category misc\n#+PROPERTY: header-args :x 1\n"
                               u"* Top\n:PROPERTIES:\n:VAR+: b\n:ID: top\n:END:\n"
                               u"** Middle\n:PROPERTIES:\n:Category: mid\n:END:\n"
                               u"*** Leaf\n:PROPERTIES:\n:var+: c\n:END:\n"
                               u"* Plain\n:PROPERTIES:\n:VAR: p\n:VAR: q\n:END:\n"
                               u"** Below plain\n:PROPERTIES:\n:VAR+: r\n:END:\n";

} // namespace

TEST(Inheritance, Inherits) {
    const auto off = modelOf(u"", withProperties(PI::none()));
    const auto all = modelOf(u"", withProperties(PI::all()));
    const auto only = modelOf(u"", withProperties(PI::only({u"VAR", u"ID"})));
    // These keys are inherited even under none(), in either case and with a language after
    // header-args.
    for (const auto* key : {u"CATEGORY", u"archive", u"Columns", u"LOGGING", u"header-args", u"HEADER-ARGS:python"})
        EXPECT_TRUE(off.inherits(key));
    EXPECT_FALSE(off.inherits(u"VAR"));
    EXPECT_TRUE(all.inherits(u"VAR"));
    EXPECT_TRUE(only.inherits(u"var"));
    EXPECT_FALSE(only.inherits(u"OTHER"));
    // Naming ID in only() doesn't make it inheritable: the refusal outranks the setting.
    for (const auto* m : {&off, &all, &only}) {
        EXPECT_FALSE(m->inherits(u"ID"));
        EXPECT_FALSE(m->inherits(u"custom_id"));
    }
}

TEST(Inheritance, PropertyValuesAndSources) {
    const auto m = modelOf(outline, withProperties(PI::all()));
    ASSERT_EQ(m.headings.size(), 5u);
    // File value, then the additive values of the ancestors and the heading.
    EXPECT_EQ(m.property(u"VAR", 2), R(u"a b c", ValueSource::heading(2)));
    // Middle has no VAR, so the source is the nearest heading that contributed, Top, and not the
    // heading asked about.
    EXPECT_EQ(m.property(u"VAR", 1), R(u"a b", ValueSource::heading(0)));
    // A plain value replaces what came before; the later of two plain ones wins.
    EXPECT_EQ(m.property(u"VAR", 3), R(u"q", ValueSource::heading(3)));
    // The file's a gives way to p, p gives way to q, and then r is added to q.
    EXPECT_EQ(m.property(u"VAR", 4), R(u"q r", ValueSource::heading(4)));
    EXPECT_EQ(m.property(u"VAR", std::nullopt), R(u"a", ValueSource::file()));
    // Keys match in any case; values come back as written.
    EXPECT_EQ(m.property(u"CATEGORY", 2), R(u"mid", ValueSource::heading(1)));
    // ID is never inherited: only the heading's own counts, the file's at file level.
    EXPECT_EQ(m.property(u"ID", 0), R(u"top", ValueSource::heading(0)));
    // Middle has no ID of its own, so neither top nor file-id may show through.
    EXPECT_EQ(m.property(u"ID", 1), std::nullopt);
    EXPECT_EQ(m.property(u"ID", std::nullopt), R(u"file-id", ValueSource::file()));
    EXPECT_EQ(m.property(u"MISSING", 2), std::nullopt);
    // An index past the last heading gives nothing, not the file's value a.
    EXPECT_EQ(m.property(u"VAR", 99), std::nullopt);
}

TEST(Inheritance, PropertiesWithInheritanceOff) {
    const auto m = modelOf(outline, withProperties(PI::none()));
    EXPECT_EQ(m.property(u"OWN", 2), std::nullopt);
    // With nothing inherited, the + has no earlier value to add to, so c stands alone.
    EXPECT_EQ(m.property(u"VAR", 2), R(u"c", ValueSource::heading(2)));
    EXPECT_EQ(m.property(u"CATEGORY", 2), R(u"mid", ValueSource::heading(1)));
    EXPECT_EQ(m.property(u"CATEGORY", 3), R(u"misc", ValueSource::file()));
    EXPECT_EQ(m.property(u"header-args", 2), R(u":x 1", ValueSource::file()));
}

TEST(Inheritance, AncestorsAndOutlinePaths) {
    const auto m = modelOf(u"* A\n** B\n*** C\n** D\n* \n");
    EXPECT_EQ(m.ancestors(2), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(m.ancestors(3), (std::vector<std::int64_t>{0}));
    EXPECT_TRUE(m.ancestors(0).empty());
    EXPECT_EQ(m.outlinePath(2), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    // An empty title still takes its place in the path, which tells it from the empty path of an
    // index out of range.
    EXPECT_EQ(m.outlinePath(4), (std::vector<std::u16string>{u""}));
    EXPECT_TRUE(m.outlinePath(5).empty());
    EXPECT_TRUE(m.ancestors(-1).empty());
}

TEST(Inheritance, Tags) {
    // Seen from C, the tag a occurs in both A and C and must be reported once, with C as its
    // source, while shared stays with the file. The doubled c must also come out once.
    const std::u16string text = u"#+FILETAGS: :file:shared:\n* A :shared:a:work:\n** B :b:\n*** C :a:c:c:\n";
    struct Case {
        const char* name;
        SemanticSettings settings;
        std::vector<R> expected;
    };
    const auto h = [](std::int64_t i) { return ValueSource::heading(i); };
    // The pattern ^[bw] lets both work and b through, and the exclusion then removes b. So
    // exclusions bear on all() and matching() but not on only(). Own tags stay even when excluded,
    // as c does.
    const Case cases[] = {
        {"all: first occurrence wins, own tags last",
         withTags(TI::all()),
         {R(u"file", ValueSource::file()), R(u"shared", ValueSource::file()), R(u"work", h(0)), R(u"b", h(1)),
          R(u"a", h(2)), R(u"c", h(2))}},
        {"none: own tags only", withTags(TI::none()), {R(u"a", h(2)), R(u"c", h(2))}},
        {"all with exclusions",
         withTags(TI::all(), {u"work", u"file", u"c"}),
         {R(u"shared", ValueSource::file()), R(u"b", h(1)), R(u"a", h(2)), R(u"c", h(2))}},
        {"only ignores the exclusions",
         withTags(TI::only({u"work"}), {u"work"}),
         {R(u"work", h(0)), R(u"a", h(2)), R(u"c", h(2))}},
        {"matching", withTags(TI::matching(u"^[bw]"), {u"b"}), {R(u"work", h(0)), R(u"a", h(2)), R(u"c", h(2))}},
        {"bad pattern inherits nothing", withTags(TI::matching(u"(")), {R(u"a", h(2)), R(u"c", h(2))}},
    };
    for (const auto& c : cases) {
        const auto m = modelOf(text, c.settings);
        EXPECT_EQ(m.tags(2), c.expected) << c.name;
    }
}
