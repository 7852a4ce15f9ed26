#include "NotesTesting.h"
#include "OrgApp/Notes/DenoteCapture.h"
#include "OrgApp/Settings/UserConfig.h"

namespace quivane::testing {
namespace {

class DenoteCaptureTest : public NotesTest {
  protected:
    DenoteCaptureTest() {
        write(u"N/20250305T120000--a.org");
        write(u"N/20250305T120001--b.org");
        settings.set("denoteDirectory", std::u16string(u"N"));
    }
    DenoteCapture capture() {
        DenoteCapture out(roots, {path(u"N/20250305T120000--a__old.org"), path(u"x__New_old.org")}, settings);
        out.calendar = CalendarContext::utc();
        return out;
    }
};

TEST_F(DenoteCaptureTest, StepsFollowThePromptWordsOnceEach) {
    settings.set("denotePrompts", std::u16string(u"keywords title keywords date bogus"));
    const DenoteCapture denote = capture();
    EXPECT_EQ(denote.steps, (std::vector<std::u16string>{u"title", u"keywords", u"date"}));
    ASSERT_EQ(denote.questions.size(), 3u);
    EXPECT_EQ(denote.questions[0].prompt, u"New file TITLE");
    EXPECT_EQ(denote.questions[1].choices, (std::vector<std::u16string>{u"new", u"old"}));
    EXPECT_EQ(denote.questions[2].kind, Capture::Question::Kind::date(true, false));
    EXPECT_EQ(DenoteNote::unusedIdentifier(at(2025, 3, 5, 12), denote.roots, CalendarContext::utc()),
              u"20250305T120002");
}

TEST_F(DenoteCaptureTest, AnswersMakeTheNote) {
    settings.set("denotePrompts", std::u16string(u"title keywords date"));
    const std::u16string made =
        capture().create({u"  My Note ", u"Emacs, org:notes  idea", u""}, at(2025, 3, 5, 12));
    EXPECT_EQ(made, path(u"N/20250305T120002--my-note__emacs_idea_notes_org.org"));
    EXPECT_TRUE(
        read(u"N/20250305T120002--my-note__emacs_idea_notes_org.org").starts_with("#+title:      My Note\n"));
}

TEST_F(DenoteCaptureTest, FoldersTemplatesAndFallbacks) {
    std::filesystem::create_directories(utf16ToUtf8(path(u"N/sub")));
    UserConfig::setDenoteTemplates({{u"j", u"* Journal\n"}, {u"m", u"* Meeting\n"}}, settings);
    settings.set("denotePrompts", std::u16string(u"title subdirectory template date"));
    const DenoteCapture denote = capture();
    ASSERT_EQ(denote.steps, (std::vector<std::u16string>{u"title", u"subdirectory", u"template", u"date"}));
    EXPECT_EQ(denote.questions[1].choices, (std::vector<std::u16string>{u".", u"sub"}));
    EXPECT_EQ(denote.questions[1].defaultValue, u".");
    EXPECT_EQ(denote.questions[2].defaultValue, u"j");
    const std::u16string made = denote.create({u"T", u"sub", u"m", u"2025-01-02 10:00"}, now);
    EXPECT_EQ(made, path(u"N/sub/20250102T100000--t.org"));
    EXPECT_TRUE(read(u"N/sub/20250102T100000--t.org").ends_with("\n* Meeting\n"));
    // Answers that fit nothing fall back; missing answers keep the start values.
    EXPECT_EQ(denote.create({u"U", u"nowhere", u"zz", u"not a date at all ~~"}, now),
              path(u"N/20250305T093000--u.org"));
    EXPECT_EQ(denote.create({}, now + std::chrono::seconds(5)), path(u"N/20250305T093005.org"));

    roots.clear();
    settings.set("denoteDirectory", std::u16string(u""));
    try {
        capture().create({u"x"}, now);
        ADD_FAILURE();
    } catch (const NoteFailure& failure) {
        EXPECT_EQ(failure.description(), u"No folder for new notes");
    }
}

} // namespace
} // namespace quivane::testing
