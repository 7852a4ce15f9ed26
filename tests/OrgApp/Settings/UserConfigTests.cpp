#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "OrgApp/Settings/UserConfig.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using UserConfig::Setting;

const Setting& row(const char* key) {
    return *UserConfig::settingWithDefaultsKey(key);
}

std::vector<std::string> utf8(const std::vector<std::u16string>& list) {
    std::vector<std::string> out;
    for (const auto& s : list)
        out.push_back(utf16ToUtf8(s));
    return out;
}

TEST(UserConfig, ApplyReportsProblemsInOrderAndKeepsGoing) {
    SettingsStore store;
    const auto problems = UserConfig::apply(u"fill-column = \"80\"\n"
                                            u"org-agenda-start-day = \"3\"\n"
                                            u"zzz = 1\n"
                                            u"keymap = \"mac\"\n"
                                            u"org-log-done = \"time\"\n"
                                            u"[quivane]\n"
                                            u"save = \"sometimes\"\n"
                                            u"[theme]\n"
                                            u"accent = \"#ff0000\"\n"
                                            u"font-size = 5000\n"
                                            u"[theme.dark]\n"
                                            u"background = \"#000000\"\n"
                                            u"[publish]\n"
                                            u"b = 1\n"
                                            u"a = 2\n"
                                            u"[[publish]]\n"
                                            u"name = \"site\"\n"
                                            u"[org-structure-template-alist]\n"
                                            u"z = \"\"\n"
                                            u"s = \"src\"\n"
                                            u"[denote-templates]\n"
                                            u"j = 3\n"
                                            u"m = \"* meeting\"\n",
                                            store);
    EXPECT_EQ(utf8(problems),
              (std::vector<std::string>{
                  "config.toml: fill-column has the wrong kind of value",
                  "config.toml: unknown setting keymap, which belongs in the [quivane] table",
                  "config.toml: org-agenda-start-day must look like \"-3d\" or \"+0d\"",
                  "config.toml: unknown setting zzz",
                  "config.toml: save must be one of automatic, explicit",
                  "config.toml: font-size must be between 6 and 96",
                  "config.toml: unknown setting publish.a",
                  "config.toml: unknown setting publish.b",
                  "config.toml: org-structure-template-alist.z must be a block type, such as \"src python\"",
                  "config.toml: denote-templates.j must be text",
              }));
    EXPECT_EQ(store.string("logDone"), u"time");
    EXPECT_FALSE(store.contains("fillColumn"));
    EXPECT_FALSE(store.contains("themeFontSize"));
    EXPECT_EQ(UserConfig::structureTemplates(store), (std::vector<StructureTemplate>{{u"s", u"src"}}));
    EXPECT_EQ(UserConfig::denoteTemplates(store),
              (std::vector<UserConfig::DenoteTemplate>{{u"m", u"* meeting"}}));
}

TEST(UserConfig, ApplyResetsWhatTheFileDropsAndReadsLegacyPaths) {
    SettingsStore store;
    EXPECT_TRUE(UserConfig::apply(u"[editor]\nfill-column = 72\n[denote-templates]\n", store).empty());
    EXPECT_EQ(store.integer("fillColumn"), 72);
    EXPECT_EQ(store.stringArray("denoteTemplates"), std::vector<std::u16string>{});
    EXPECT_EQ(utf8(UserConfig::apply(u"[editor]\nfill-column = \"72\"\n", store)),
              std::vector<std::string>{"config.toml: fill-column has the wrong kind of value"});
    EXPECT_EQ(store.integer("fillColumn"), 72); // present in the file, so not reset
    EXPECT_FALSE(store.contains("denoteTemplates"));
    EXPECT_TRUE(UserConfig::apply(u"", store).empty());
    EXPECT_FALSE(store.contains("fillColumn"));
    EXPECT_EQ(UserConfig::value(row("fillColumn"), store), TOML::Value(std::int64_t{80}));

    // A text that does not parse changes nothing and says where it failed.
    store.set("fillColumn", std::int64_t{60});
    std::string parseError;
    try {
        TOML::parse(u"fill-column = \n");
    } catch (const std::exception& e) {
        parseError = e.what();
    }
    ASSERT_TRUE(parseError.starts_with("line 1: "));
    EXPECT_EQ(utf8(UserConfig::apply(u"fill-column = \n", store)),
              std::vector<std::string>{"config.toml: " + parseError});
    EXPECT_EQ(store.integer("fillColumn"), 60);
}

TEST(UserConfig, ApplyingTheSameTextTwiceWritesNothing) {
    SettingsStore store;
    const std::u16string text =
        u"fill-column = 72\norg-agenda-start-day = \"-3d\"\n[quivane]\noption-as-meta = \"both\"\n";
    ASSERT_TRUE(UserConfig::apply(text, store).empty());
    int changes = 0;
    store.observe([&](const std::string&) { ++changes; });
    ASSERT_TRUE(UserConfig::apply(text, store).empty());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(store.integer("optionAsMeta"), 3);
    EXPECT_EQ(store.integer("agendaStartOffset"), -3);
}

TEST(UserConfig, ValuesRoundTripThroughTheStoreForEveryKind) {
    struct Case {
        const char* key;
        TOML::Value written;
        TOML::Value readBack;
    };
    const Case cases[] = {
        {"logDone", u"note", u"note"},
        {"optionAsMeta", u"none", u"none"},
        {"splitLine", true, true},
        {"tagsColumn", std::int64_t{-60}, std::int64_t{-60}},
        {"archiveLocation", u"a \"b\"\n", u"a \"b\"\n"},
        {"agendaStartOffset", u"+2d", u"+2d"},
        {"agendaStartOffset", u"2d", u"+2d"},
        {"agendaStartOffset", u"-3d", u"-3d"},
        {"showLineNumbers", u"nil", false},
        {"showLineNumbers", u"t", true},
        {"showLineNumbers", u"relative", u"relative"},
        {"showLineNumbers", true, true},
        {"showLineNumbers", u"visual", u"visual"},
    };
    for (const Case& c : cases) {
        SettingsStore store;
        EXPECT_EQ(UserConfig::store(c.written, row(c.key), store), std::nullopt) << c.key;
        EXPECT_EQ(UserConfig::value(row(c.key), store), c.readBack) << c.key;
    }
    SettingsStore store;
    EXPECT_EQ(UserConfig::store(u"nil", row("showLineNumbers"), store), std::nullopt);
    EXPECT_EQ(store.string("lineNumbersType"), u"t");
    EXPECT_EQ(UserConfig::store(std::int64_t{1}, row("showLineNumbers"), store),
              u"display-line-numbers-type has the wrong kind of value");
    EXPECT_EQ(UserConfig::store(u"sometimes", row("logDone"), store),
              u"org-log-done must be one of nil, time, note");
    EXPECT_EQ(UserConfig::store(std::int64_t{0}, row("fillColumn"), store),
              u"fill-column must be between 1 and 1000");
    EXPECT_FALSE(store.contains("fillColumn"));
}

TEST(UserConfig, StoredValuesOfTheWrongKindReadAsTheFallback) {
    SettingsStore store;
    store.set("fillColumn", std::u16string(u"72"));
    store.set("splitLine", std::int64_t{1});
    store.set("logDone", std::u16string(u"sometimes"));
    store.set("archiveLocation", true);
    EXPECT_EQ(UserConfig::value(row("fillColumn"), store), TOML::Value(std::int64_t{80}));
    EXPECT_EQ(UserConfig::value(row("splitLine"), store), TOML::Value(false));
    EXPECT_EQ(UserConfig::value(row("logDone"), store), TOML::Value(u"nil"));
    EXPECT_EQ(UserConfig::value(row("archiveLocation"), store), TOML::Value(u""));
}

TEST(UserConfig, FormatsAndReadsDayOffsets) {
    EXPECT_EQ(UserConfig::format(u"q\"b\\n\nt\t"), u"\"q\\\"b\\\\n\\nt\\t\"");
    EXPECT_EQ(UserConfig::format(true), u"true");
    EXPECT_EQ(UserConfig::format(std::int64_t{-77}), u"-77");
    struct Case {
        const char16_t* text;
        std::optional<std::int64_t> days;
    };
    const Case cases[] = {{u"+3d", 3},
                          {u"-3d", -3},
                          {u"3d", 3},
                          {u"+0d", 0},
                          {u"1+2d", 12},
                          {u"3", {}},
                          {u"d", {}},
                          {u"+d", {}},
                          {u"x3d", {}},
                          {u"-d", {}},
                          {u"99999999999999999999d", {}}};
    for (const Case& c : cases)
        EXPECT_EQ(UserConfig::dayOffset(c.text), c.days) << utf16ToUtf8(c.text);
    const auto v = UserConfig::values(u"a = 1\n[t]\nb = \"x\"\n[[t]]\nb = \"y\"\n");
    EXPECT_EQ(v.at(u"a"), TOML::Value(std::int64_t{1}));
    EXPECT_EQ(v.at(u"t.b"), TOML::Value(u"y"));
    EXPECT_TRUE(UserConfig::values(u"a = ").empty());
}

TEST(UserConfig, FindsTheConfigurationFolder) {
    struct Case {
        UserConfig::Environment environment;
        std::string home;
        bool sandboxed;
        std::string expected;
    };
    const std::string box = "/home/me/box";
    const Case cases[] = {
        {{{"QUIVANE_CONFIG_DIR", "/tmp/cfg"}, {"QUIVANE_DATA_DIR", "/tmp/data"}},
         "/home/me",
         false,
         "/tmp/cfg"},
        {{{"QUIVANE_DATA_DIR", "/tmp/data"}}, "/home/me", false, "/tmp/data"},
        {{{"XDG_CONFIG_HOME", ""}}, "/home/me", false, "/home/me/.config/quivane"},
        {{{"XDG_CONFIG_HOME", "/home/me/cfg"}}, "/home/me", false, "/home/me/cfg/quivane"},
        {{{"QUIVANE_CONFIG_DIR", ""}, {"XDG_CONFIG_HOME", "/x"}}, "/home/me", false, "/x/quivane"},
        {{{"QUIVANE_CONFIG_DIR", "/tmp/cfg"}}, box, true, box + "/.config/quivane"},
        {{{"QUIVANE_CONFIG_DIR", box}}, box, true, box + "/.config/quivane"},
        {{{"QUIVANE_CONFIG_DIR", box + "/a/../cfg/"}}, box, true, box + "/a/../cfg/"},
        {{{"QUIVANE_CONFIG_DIR", "~/cfg"}}, box, true, "~/cfg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UserConfig::defaultDirectory(c.environment, c.home, c.sandboxed).string(), c.expected);
    }
}

TEST(UserConfig, UsesAnOlderFileUntilTheFolderHasItsOwn) {
    const fs::path root = fs::temp_directory_path() / ("quivane-userconfig-" + newUUID());
    fs::create_directories(root / "cfg");
    fs::create_directories(root / "data");
    setenv("QUIVANE_CONFIG_DIR", (root / "cfg").c_str(), 1);
    setenv("QUIVANE_DATA_DIR", (root / "data").c_str(), 1);
    EXPECT_EQ(UserConfig::file("views.toml"), root / "cfg" / "views.toml");
    std::ofstream(root / "data" / "views.toml") << "";
    EXPECT_EQ(UserConfig::file("views.toml"), root / "data" / "views.toml");
    std::ofstream(root / "cfg" / "views.toml") << "";
    EXPECT_EQ(UserConfig::file("views.toml"), root / "cfg" / "views.toml");
    EXPECT_EQ(UserConfig::configFile(), root / "cfg" / "config.toml");
    unsetenv("QUIVANE_CONFIG_DIR");
    unsetenv("QUIVANE_DATA_DIR");
    fs::remove_all(root);
}

TEST(UserConfig, TemplatesSplitAtTheFirstTab) {
    SettingsStore store;
    store.set("structureTemplates",
              std::vector<std::u16string>{u"s\tsrc", u"e\texample", u"bad", u"x\tsrc a\tb"});
    EXPECT_EQ(UserConfig::structureTemplates(store),
              (std::vector<StructureTemplate>{{u"s", u"src"}, {u"e", u"example"}, {u"x", u"src a\tb"}}));
    UserConfig::setDenoteTemplates({{u"m", u"* a\n"}, {u"j", u""}}, store);
    EXPECT_EQ(store.stringArray("denoteTemplates"), (std::vector<std::u16string>{u"m\t* a\n", u"j\t"}));
    EXPECT_EQ(UserConfig::denoteTemplates(store).size(), 2u);
}

} // namespace
} // namespace quivane
