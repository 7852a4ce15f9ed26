/*
 * Pins three things: which regions get Letter rather than A4, how a region is cut out of a locale
 * name, and which environment variable supplies that name. The last test rewrites the process's
 * own environment and ends with LC_ALL set to C.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "OrgApp/Export/PaperSize.h"

namespace quivane {
namespace {

TEST(PaperSize, LetterRegionsExactly) {
    for (const char16_t* region : {u"US", u"CA", u"MX", u"PH", u"CL", u"CO", u"VE", u"PR"})
        EXPECT_TRUE(PaperSize::usesLetter(std::u16string(region)));
    // The match is on the exact code, so lower case, a three-letter code and an empty region all
    // fall to A4.
    for (const char16_t* region : {u"GB", u"DE", u"us", u"USA", u""})
        EXPECT_FALSE(PaperSize::usesLetter(std::u16string(region)));
    EXPECT_FALSE(PaperSize::usesLetter(std::nullopt));
}

TEST(PaperSize, RegionOfALocaleName) {
    struct Case {
        const char* name;
        std::optional<std::u16string> region;
    };
    for (const Case& c :
         {Case{"en_US.UTF-8", u"US"}, Case{"de_DE@euro", u"DE"}, Case{"en_GB", u"GB"},
          Case{"sr_RS.UTF-8@latin", u"RS"}, Case{"C", std::nullopt}, Case{"C.UTF-8", std::nullopt},
          Case{"POSIX", std::nullopt}, Case{"en", std::nullopt}, Case{"en_", std::nullopt}})
        EXPECT_EQ(PaperSize::regionOfLocale(c.name), c.region) << c.name;
}

TEST(PaperSize, TheFirstSetVariableDecides) {
    // Sets or clears all three variables on each call, so no case inherits a value from the one
    // before it.
    const auto with = [](const char* all, const char* paper, const char* lang) {
        for (auto [name, value] : {std::pair{"LC_ALL", all}, {"LC_PAPER", paper}, {"LANG", lang}}) {
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
        return PaperSize::currentRegion();
    };
    EXPECT_EQ(with("en_US.UTF-8", "en_GB.UTF-8", "de_DE.UTF-8"), u"US");
    // An empty LC_ALL counts as not set, so LC_PAPER decides.
    EXPECT_EQ(with("", "en_CA.UTF-8", "de_DE.UTF-8"), u"CA");
    EXPECT_EQ(with(nullptr, nullptr, "fr_FR.UTF-8"), u"FR");
    // C wins over a LANG that has a region: no region, so A4.
    EXPECT_EQ(with("C", nullptr, "en_US.UTF-8"), std::nullopt);
    EXPECT_EQ(with(nullptr, nullptr, nullptr), std::nullopt);
    ::setenv("LC_ALL", "C", 1);
}

} // namespace
} // namespace quivane
