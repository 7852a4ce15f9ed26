#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using Spec = RefileSettings::Spec;
using Style = RefileSettings::OutlinePath;
using Labels = std::vector<std::u16string>;

const std::string notesText = "#+title: My Notes\n* Projects\n** Alpha\n** A/B\n*** Deep\n**** Too deep\n"
                              "* NEXT Call :work:\n* NEXT\n";

class RefileTargets : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quivane-refile-" + newUUID());
        fs::create_directories(root / "notes");
        notes = write("notes/notes.org", notesText);
        plan = write("notes/sub/plan.org", "* Plan\n");
        workspace = std::make_unique<WorkspaceModel>(root / "data", IndexSettings{},
                                                     std::make_shared<InlineExecutor>());
        workspace->addRoot((root / "notes").string());
    }
    void TearDown() override {
        workspace.reset();
        fs::remove_all(root);
    }
    std::u16string write(const std::string& relative, const std::string& text) {
        const fs::path p = root / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return utf8ToUtf16(p.string());
    }
    static RefileSettings with(std::vector<RefileSettings::Target> targets, Style style = Style::file) {
        RefileSettings s;
        s.targets = std::move(targets);
        s.outlinePath = style;
        return s;
    }
    std::vector<RefileTarget> targets(const RefileSettings& settings,
                                      const std::optional<std::u16string>& open = std::nullopt,
                                      const std::optional<DocumentState>& document = std::nullopt) {
        return workspace->refileTargets(open, document, settings);
    }
    static Labels labels(const std::vector<RefileTarget>& list) {
        Labels out;
        for (const auto& t : list)
            out.push_back(t.label.str());
        return out;
    }
    static DocumentState load(const std::u16string& path) {
        std::ifstream in(utf16ToUtf8(path), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return DocumentState(Bytes(bytes.begin(), bytes.end()), OrgSettings::defaults());
    }

    fs::path root;
    std::u16string notes, plan;
    std::unique_ptr<WorkspaceModel> workspace;
};

TEST_F(RefileTargets, EachOutlineStyleLabelsTheDefaultTargets) {
    const std::u16string full = notes;
    const struct {
        Style style;
        Labels labels;
    } cases[] = {
        {Style::file,
         {u"notes.org", u"notes.org/Projects", u"notes.org/Projects/Alpha", u"notes.org/Projects/A\\/B",
          u"notes.org/Projects/A\\/B/Deep", u"notes.org/NEXT Call", u"notes.org/NEXT", u"sub/plan.org",
          u"sub/plan.org/Plan"}},
        {Style::full,
         {u"Projects (notes.org)", u"Projects/Alpha (notes.org)", u"Projects/A\\/B (notes.org)",
          u"Projects/A\\/B/Deep (notes.org)", u"NEXT Call (notes.org)", u"NEXT (notes.org)",
          u"Plan (plan.org)"}},
        {Style::none,
         {u"Projects (notes.org)", u"Alpha (notes.org)", u"A/B (notes.org)", u"Deep (notes.org)",
          u"NEXT Call (notes.org)", u"NEXT (notes.org)", u"Plan (plan.org)"}},
        {Style::bufferName,
         {u"notes.org (notes.org)", u"notes.org/Projects (notes.org)",
          u"notes.org/Projects/Alpha (notes.org)", u"notes.org/Projects/A\\/B (notes.org)",
          u"notes.org/Projects/A\\/B/Deep (notes.org)", u"notes.org/NEXT Call (notes.org)",
          u"notes.org/NEXT (notes.org)", u"sub/plan.org (plan.org)", u"sub/plan.org/Plan (plan.org)"}},
        {Style::fullFilePath,
         {full, full + u"/Projects", full + u"/Projects/Alpha", full + u"/Projects/A\\/B",
          full + u"/Projects/A\\/B/Deep", full + u"/NEXT Call", full + u"/NEXT", plan, plan + u"/Plan"}},
        {Style::title,
         {u"My Notes", u"My Notes/Projects", u"My Notes/Projects/Alpha", u"My Notes/Projects/A\\/B",
          u"My Notes/Projects/A\\/B/Deep", u"My Notes/NEXT Call", u"My Notes/NEXT", u"sub/plan.org",
          u"sub/plan.org/Plan"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(RefileSettings::rawValue(c.style)));
        EXPECT_EQ(labels(targets(with(RefileSettings::workspaceTargets(), c.style))), c.labels);
    }
    // The open file's own targets carry no suffix.
    EXPECT_EQ(
        labels(targets(with({{RefileSettings::Current{}, Spec::level(1)}}, Style::full), notes, load(notes))),
        (Labels{u"Projects", u"NEXT Call", u"NEXT"}));
    const auto all = targets(with(RefileSettings::workspaceTargets()));
    EXPECT_EQ(all[3].title, u"A/B");
    EXPECT_EQ(all[3].level, 2);
    EXPECT_EQ(all[0].start, std::nullopt);
    EXPECT_EQ(all[1].start, 18);
}

TEST_F(RefileTargets, RulesSelectTheirHeadingsOnceAndInOrder) {
    const RefileSettings::Paths both{{u"notes.org"}};
    const struct {
        std::string name;
        std::vector<RefileSettings::Target> rules;
        Labels labels;
    } cases[] = {
        {"a repeated heading is offered once",
         {{RefileSettings::Workspace{}, Spec::level(1)}, {RefileSettings::Workspace{}, Spec::maxLevel(1)}},
         {u"notes.org", u"notes.org/Projects", u"notes.org/NEXT Call", u"notes.org/NEXT", u"sub/plan.org",
          u"sub/plan.org/Plan"}},
        {"a file listed twice is offered once",
         {{RefileSettings::Paths{{u"notes.org", u"notes.org"}}, Spec::level(1)}},
         {u"notes.org", u"notes.org/Projects", u"notes.org/NEXT Call", u"notes.org/NEXT"}},
        {"a tag", {{both, Spec::tag(u"work")}}, {u"notes.org", u"notes.org/NEXT Call"}},
        {"a keyword needs a blank after it",
         {{both, Spec::todo(u"NEXT")}},
         {u"notes.org", u"notes.org/NEXT Call"}},
        {"a pattern",
         {{both, Spec::regexp(u"^\\*+ A")}},
         {u"notes.org", u"notes.org/Projects/Alpha", u"notes.org/Projects/A\\/B"}},
        {"a pattern that does not compile", {{both, Spec::regexp(u"\\(")}}, {u"notes.org"}},
        {"a pattern that matches everywhere",
         {{both, Spec::regexp(u"")}},
         {u"notes.org", u"notes.org/Projects", u"notes.org/Projects/Alpha", u"notes.org/Projects/A\\/B",
          u"notes.org/Projects/A\\/B/Deep", u"notes.org/Projects/A\\/B/Deep/Too deep", u"notes.org/NEXT Call",
          u"notes.org/NEXT"}},
        {"the current file without one open", {{RefileSettings::Current{}, Spec::all()}}, {}},
        {"agenda files: those directly in a root",
         {{RefileSettings::AgendaFiles{}, Spec::level(1)}},
         {u"notes.org", u"notes.org/Projects", u"notes.org/NEXT Call", u"notes.org/NEXT"}},
        {"a missing file", {{RefileSettings::Paths{{u"gone.org"}}, Spec::tag(u"x")}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Relative paths are taken from the first root without an open file.
        EXPECT_EQ(labels(targets(with(c.rules))), c.labels);
    }
}

TEST_F(RefileTargets, ListedPathsAreExpandedAndFilesOutsideTheIndexAreRead) {
    const std::u16string outside = write("elsewhere/inbox.org", "* Inbox\n** Later\n");
    const std::u16string open = write("elsewhere/open.org", "* Open\n");
    // Relative to the open file's folder; the file is in no index, so read.
    auto list = targets(with({{RefileSettings::Paths{{u"./inbox.org"}}, Spec::maxLevel(2)}}), open);
    EXPECT_EQ(labels(list), (Labels{u"inbox.org", u"inbox.org/Inbox", u"inbox.org/Inbox/Later"}));
    EXPECT_EQ(list[0].path, outside);
    // Without an open file: relative to the first root; ".." steps are resolved.
    list = targets(with({{RefileSettings::Paths{{u"../elsewhere//inbox.org"}}, Spec::level(1)}}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].path, outside);
}

TEST_F(RefileTargets, LocateKeepsTheStartOfAnUnchangedFileElseGoesByTitleAndLevel) {
    write("notes/notes.org", "* Alpha\n* Beta\n* Alpha\n");
    workspace->refresh();
    const auto list = targets(with({{RefileSettings::Workspace{}, Spec::level(1)}}));
    ASSERT_EQ(labels(list)[3], u"notes.org/Alpha");
    const RefileTarget second = list[3]; // the second Alpha
    EXPECT_EQ(second.start, 15);
    EXPECT_EQ(second.locate(load(notes)), std::optional<std::optional<std::int64_t>>(15));

    // Unsaved edits: the stored start can't be trusted, the first Alpha wins.
    DocumentState edited = load(notes);
    edited.apply({TextEdit{{0, 0}, u"* New\n"}}, edited.revision());
    EXPECT_EQ(second.locate(edited), std::optional<std::optional<std::int64_t>>(6));
    // Changed on disk: the same.
    write("notes/notes.org", "* Beta\n* Alpha\n");
    EXPECT_EQ(second.locate(load(notes)), std::optional<std::optional<std::int64_t>>(7));
    write("notes/notes.org", "* Beta\n* Gamma\n");
    EXPECT_EQ(second.locate(load(notes)), std::nullopt);
    // The file itself is always there.
    EXPECT_EQ(list[0].locate(load(notes)),
              std::optional<std::optional<std::int64_t>>(std::optional<std::int64_t>{}));
}

TEST_F(RefileTargets, TheOpenFileIsReadFromItsLiveText) {
    DocumentState document = load(notes);
    document.apply({TextEdit{{18, 18}, u"* Fresh\n"}}, document.revision());
    const auto list = targets(with({{RefileSettings::Workspace{}, Spec::level(1)}}), notes, document);
    EXPECT_EQ(labels(list),
              (Labels{u"notes.org", u"notes.org/Fresh", u"notes.org/Projects", u"notes.org/NEXT Call",
                      u"notes.org/NEXT", u"sub/plan.org", u"sub/plan.org/Plan"}));
    EXPECT_EQ(list[1].start, 18);
}

TEST(RefileHeadings, FileTitlesJoinEveryTitleLine) {
    EXPECT_EQ(WorkspaceModel::fileTitle(u"#+TITLE:  One \n* H\n#+title: Two\n"), u"One Two");
    EXPECT_EQ(WorkspaceModel::fileTitle(u"* H\n"), std::nullopt);
    EXPECT_EQ(WorkspaceModel::fileTitle(u" #+title: Indented\n"), std::nullopt);
}

} // namespace
} // namespace quivane
