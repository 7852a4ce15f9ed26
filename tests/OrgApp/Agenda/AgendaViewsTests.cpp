#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "OrgApp/Agenda/AgendaViews.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

class Views : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/quivane-views-XXXXXX";
        folder = mkdtemp(name);
        file = folder / "conf" / "views.toml";
    }
    void TearDown() override { fs::remove_all(folder); }
    void write(const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    std::string contents() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::u16string> names(const std::vector<AgendaViewDefinition>& views) {
        std::vector<std::u16string> out;
        for (const auto& v : views)
            out.push_back(v.name);
        return out;
    }
    std::u16string failure(std::u16string_view name, const AgendaMode& mode) {
        try {
            AgendaViewLoader::save(name, mode, file, store);
        } catch (const AgendaViewLoader::SaveFailure& e) {
            return utf8ToUtf16(e.what());
        }
        return u"";
    }
    fs::path folder, file;
    SettingsStore store;
};

TEST_F(Views, LoadsViewsWithTheirProblemsInOrder) {
    write("name = \"x\"\n"
          "\n"
          "[[view]]\n"
          "name = \"Work\"\n"
          "type = \"todo-match\"\n"
          "match = \"+work\"\n"
          "[[view]]\n"
          "name = \"Week\"\n"
          "span = \"7\"\n"
          "[[view]]\n"
          "name = \"Sorted\"\n"
          "type = \"todo\"\n"
          "sorting-strategy = \"priority-down nonsense effort-up bogus\"\n"
          "[[view]]\n"
          "type = \"todo\"\n");
    AgendaViewLoader::Loaded loaded = AgendaViewLoader::load(file, store);
    EXPECT_EQ(names(loaded.views), (std::vector<std::u16string>{u"Agenda", u"TODO List", u"Stuck Projects",
                                                                u"Work", u"Week", u"Sorted"}));
    EXPECT_EQ(loaded.problems,
              (std::vector<std::u16string>{u"views.toml line 0: expected [[view]]",
                                           u"views.toml line 14: a view needs a name",
                                           u"views.toml line 10: unknown sorting key nonsense"}));
    EXPECT_EQ(loaded.views[3].mode.title(), u"TODO entries matching +work");
    EXPECT_EQ(loaded.views[4].mode, AgendaMode::agenda()); // a quoted span is no number
    EXPECT_EQ(loaded.views[4].mode.title(), u"Agenda");
    EXPECT_EQ(loaded.views[5].settings.sortingStrategy,
              (std::vector<std::u16string>{u"priority-down", u"effort-up"}));
    AgendaViewSettingsMap overrides = AgendaViewLoader::settings(loaded.views);
    ASSERT_EQ(overrides.size(), 1u);
    EXPECT_EQ(overrides[0].first, AgendaMode::todo());
}

TEST_F(Views, BlocksSkipsAndBadTables) {
    write("[[view.block]]\n"
          "type = \"todo\"\n"
          "[[view]]\n"
          "name = \"Day\"\n"
          "span = 7\n"
          "header = \"Mine\"\n"
          "prefix-format = \" %i \"\n"
          "[[view.block]]\n"
          "type = \"agenda\"\n"
          "[[view.block]]\n"
          "type = \"todo\"\n"
          "header = \"Open\"\n"
          "skip-entry-if = \"'scheduled\"\n"
          "skip-subtree-if = \"'deadline\"\n"
          "[[view.block]]\n"
          "type = \"search\"\n"
          "[[view]]\n"
          "name = \"Broken\"\n"
          "type = \"weird\"\n"
          "skip-entry-if = \"'nonsense\"\n"
          "[view]\n"
          "name = \"plain\"\n");
    AgendaViewLoader::Loaded loaded = AgendaViewLoader::load(file, store);
    ASSERT_EQ(loaded.views.size(), 4u);
    const AgendaViewDefinition& day = loaded.views[3];
    ASSERT_EQ(day.mode.kind, AgendaMode::Kind::blocks);
    ASSERT_EQ(day.mode.blocks.size(), 2u);
    EXPECT_EQ(day.mode.blocks[0].mode, AgendaMode::agenda(7));
    EXPECT_EQ(day.mode.blocks[0].settings.prefixFormat, u" %i ");
    EXPECT_EQ(day.mode.blocks[0].settings.header, std::nullopt); // never inherited
    EXPECT_EQ(day.mode.blocks[1].mode, AgendaMode::todo());
    EXPECT_EQ(day.mode.blocks[1].settings.header, u"Open");
    ASSERT_TRUE(day.mode.blocks[1].settings.skip);
    EXPECT_TRUE(day.mode.blocks[1].settings.skip->subtree);
    EXPECT_EQ(day.settings.header, u"Mine");
    ASSERT_EQ(loaded.problems.size(), 4u);
    EXPECT_EQ(loaded.problems[0], u"views.toml line 1: [[view.block]] before any [[view]]");
    EXPECT_EQ(loaded.problems[1], u"views.toml line 21: expected [[view]]");
    EXPECT_EQ(loaded.problems[2], u"views.toml line 15: Day needs a match");
    EXPECT_TRUE(loaded.problems[3].starts_with(u"views.toml line 17: skip-entry-if: "))
        << utf16ToUtf8(loaded.problems[3]);

    write("[[view]\n");
    loaded = AgendaViewLoader::load(file, store);
    EXPECT_EQ(loaded.views.size(), 3u);
    ASSERT_EQ(loaded.problems.size(), 1u);
    EXPECT_TRUE(loaded.problems[0].starts_with(u"views.toml: line 1: "));
    fs::remove(file);
    EXPECT_EQ(AgendaViewLoader::load(file, store).problems, std::vector<std::u16string>{});
}

TEST_F(Views, SavesAppendTablesAndRefuseWhatTheyCannotWrite) {
    EXPECT_EQ(failure(u"Agenda", AgendaMode::todo()), u"There is already a view named Agenda.");
    EXPECT_EQ(failure(u"  \n", AgendaMode::todo()), u"A view needs a name.");
    EXPECT_EQ(failure(u"B", AgendaMode::blockView({})),
              u"This view can't be saved from here; write it in views.toml.");
    EXPECT_EQ(failure(u"S", AgendaMode::stuckProjects(StuckProjects{})),
              u"This view can't be saved from here; write it in views.toml.");
    EXPECT_FALSE(fs::exists(file));

    EXPECT_EQ(failure(u"  Week \"W\" ", AgendaMode::agenda(7, -1)), u"");
    EXPECT_EQ(contents(), "[[view]]\nname = \"Week \\\"W\\\"\"\ntype = \"agenda\"\nspan = 7\nstart = -1\n");
    write("# mine");
    EXPECT_EQ(failure(u"Mine", AgendaMode::search(u"a\"b", true)), u"");
    EXPECT_EQ(contents(),
              "# mine\n\n[[view]]\nname = \"Mine\"\ntype = \"todo-search\"\nmatch = \"a\\\"b\"\n");
    EXPECT_EQ(failure(u"Mine", AgendaMode::todo()), u"There is already a view named Mine.");
    EXPECT_EQ(AgendaViewLoader::load(file, store).views.back().mode, AgendaMode::search(u"a\"b", true));
}

TEST(AgendaModes, TitlesAndViewKeys) {
    struct Case {
        std::optional<std::int64_t> span;
        std::u16string title;
    } spans[] = {{std::nullopt, u"Agenda"}, {1, u"Day agenda"},     {7, u"Week agenda"},
                 {14, u"Fortnight agenda"}, {30, u"Month agenda"},  {31, u"Month agenda"},
                 {365, u"Year agenda"},     {28, u"28-day agenda"}, {0, u"0-day agenda"}};
    for (const Case& c : spans)
        EXPECT_EQ(AgendaMode::spanTitle(c.span), c.title);
    EXPECT_EQ(AgendaMode::todo().title(), u"TODO items: all");
    EXPECT_EQ(AgendaMode::search(u"x", false).title(), u"Entries containing x");
    EXPECT_EQ(AgendaMode::stuckProjects().viewKey(), u"tags");
    EXPECT_EQ(AgendaMode::search(u"x", false).viewKey(), u"search");

    AgendaViewSettings s;
    s.sortingStrategy = std::vector<std::u16string>{};
    s.prefixFormat = u"%c";
    AgendaOptions o = s.apply(AgendaOptions(), u"tags");
    EXPECT_EQ(o.sortingStrategy.at(u"tags"), std::vector<std::u16string>{});
    EXPECT_EQ(o.prefixFormat.at(u"tags"), u"%c");
}

} // namespace
} // namespace quivane
