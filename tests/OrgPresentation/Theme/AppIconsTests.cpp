/*
 * Checks the app icon catalogue and the names derived from an icon id: the display name, the dock
 * file and the alternate icon name. The derivations go from id to text by rule, while the way back
 * from an alternate name accepts only icons in the catalogue. An id without a result gives an
 * empty optional.
 */
#include <gtest/gtest.h>

#include "OrgPresentation/Theme/AppIcons.h"

using namespace quivane;

TEST(AppIcons, CatalogueNamesAndFiles) {
    ASSERT_EQ(AppIcons::ids().size(), 13u);
    EXPECT_EQ(AppIcons::ids().front(), u"default");
    EXPECT_EQ(AppIcons::ids().back(), u"unicorn-pastel");
    struct Case {
        std::u16string_view id, name;
    } names[] = {{u"terminal", u"Terminal"}, {u"mono", u"Mono"},           {u"org", u"Org"},
                 {u"unicorn", u"Quivane"},   {u"midnight", u"Midnight"},   {u"deep-sea", u"Deep Sea"},
                 {u"a--b", u"A B"},          {u"\u00e9t\u00e9", u"\u00c9t\u00e9"}};
    // Hyphens separate words and empty pieces vanish, so "a--b" becomes "A B". "unicorn" is an
    // exception with a name of its own.
    for (const Case& c : names) EXPECT_EQ(AppIcons::name(c.id), c.name);
    for (auto id : AppIcons::ids()) EXPECT_EQ(AppIcons::name(id).find(u' ') == std::u16string::npos,
                                              id != u"unicorn-night" && id != u"unicorn-pastel");

    EXPECT_EQ(AppIcons::dockFile(u"paper", false), u"paper-light");
    EXPECT_EQ(AppIcons::dockFile(u"midnight", true), u"midnight-dark");
    EXPECT_EQ(AppIcons::dockFile(u"unicorn-pastel", false), u"unicorn-pastel-light");
    EXPECT_EQ(AppIcons::dockFile(u"default", true), std::nullopt);
    EXPECT_EQ(AppIcons::dockFile(u"deep-sea", true), std::nullopt);
}

TEST(AppIcons, AlternateNamesBothWays) {
    EXPECT_EQ(AppIcons::alternateName(u"unicorn-pastel"), u"AppIcon-UnicornPastel");
    EXPECT_EQ(AppIcons::alternateName(u"midnight"), u"AppIcon-Midnight");
    EXPECT_EQ(AppIcons::alternateName(u"deep-sea"), u"AppIcon-DeepSea");
    EXPECT_EQ(AppIcons::alternateName(u"default"), std::nullopt);
    for (auto id : AppIcons::ids())
        if (id != u"default") {
            // The default icon has no alternate name, so it must be skipped before the optional is
            // dereferenced.
            EXPECT_EQ(AppIcons::id(*AppIcons::alternateName(id)), id);
        }
    // Not in the catalogue, so it maps to default although alternateName can spell it.
    EXPECT_EQ(AppIcons::id(u"AppIcon-DeepSea"), u"default");
    EXPECT_EQ(AppIcons::id(u""), u"default");
    EXPECT_EQ(AppIcons::id(std::nullopt), u"default");
    EXPECT_EQ(AppIcons::id(u"AppIcon-Default"), u"default");
}
