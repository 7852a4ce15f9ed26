#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "OrgApp/Settings/ThemeFiles.h"
#include "OrgDocument/FileStorage.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

TEST(ThemeFiles, ConfigColoursWinOverTheThemeFileOverThePalettes) {
    const fs::path folder = "/cfg";
    std::vector<fs::path> asked;
    const auto read = [&](const fs::path& p) -> std::optional<std::u16string> {
        asked.push_back(p);
        if (p == folder / "mine.toml") return u"[theme.light]\naccent = \"#111111\"\nlink = \"#222222\"\n";
        if (p == folder / "broken.toml") return u"[theme.light\n";
        return std::nullopt;
    };
    const auto result = UserConfig::theme(u"[theme.light]\naccent = \"#333333\"\n", u"mine.toml",
                                          u"nord-light", std::nullopt, folder, read);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->theme.color(u"accent", false)->hex(), u"#333333");
    EXPECT_EQ(result->theme.color(u"link", false)->hex(), u"#222222");
    EXPECT_EQ(asked, std::vector<fs::path>{folder / "mine.toml"});
    // The palette names' problems come first.
    EXPECT_EQ(result->problems, ThemeSpec::base(u"nord-light", std::nullopt).problems);
    EXPECT_EQ(result->problems.size(), 1u);

    const auto missing = UserConfig::theme(u"", u"gone.toml", std::nullopt, std::nullopt, folder, read);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->problems,
              std::vector<std::u16string>{u"config.toml: theme-file gone.toml can't be read"});
    EXPECT_EQ(missing->theme, ThemeSpec::defaults());
    const auto broken = UserConfig::theme(u"", u"broken.toml", std::nullopt, std::nullopt, folder, read);
    ASSERT_EQ(broken->problems.size(), 1u);
    EXPECT_TRUE(broken->problems[0].starts_with(u"broken.toml: line 1: "));
    asked.clear();
    EXPECT_TRUE(UserConfig::theme(u"", u"", std::nullopt, std::nullopt, folder, read));
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(UserConfig::theme(u"[theme", std::nullopt, std::nullopt, std::nullopt, folder, read));
}

TEST(ThemeFiles, CopyingAThemeWritesOnce) {
    const fs::path folder = fs::temp_directory_path() / ("quivane-theme-" + newUUID());
    fs::create_directories(folder);
    const Palette light = ThemeSpec::palettes(Palette::Appearance::light).front();
    const Palette dark = ThemeSpec::palettes(Palette::Appearance::dark).front();
    EXPECT_TRUE(UserConfig::copyTheme(light, dark, folder));
    std::ofstream(folder / "my-theme.toml", std::ios::app) << "# mine\n";
    EXPECT_FALSE(UserConfig::copyTheme(light, dark, folder));
    std::ifstream in(folder / "my-theme.toml");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(text.ends_with("# mine\n"));
    fs::remove_all(folder);
}

} // namespace
} // namespace quivane
