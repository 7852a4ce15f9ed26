/*
 * Drives the agenda's actions through the view and judges them by its message, the text of the
 * files and the tick counter, which shows whether a recomputation was asked for. Commands go
 * through run, and text questions through answer, which gives the reply and turns the event loop
 * so that the follow-up happens. A bulk action is therefore a chain: askBulk, an answer with the
 * letter, then an answer with the value. After a change of files or view, settle has to run before
 * lines are selected or titles read.
 */
#include <QCoreApplication>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Commands/Outline/PriorityCommands.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "OrgCore/Commands/Time/TimestampCommands.h"
#include "Quivane/Agenda/AgendaTexts.h"
#include "tests/Quivane/Agenda/AgendaActionsTesting.h"

namespace quivane {
namespace {

using namespace agenda_testing;

std::string u8(const std::u16string& s) {
    return utf16ToUtf8(s);
}

// Hands the application a request, as following a link does.
struct AskTheApplication final : OrgCommand {
    std::u16string id() const override { return u"test.external"; }
    std::u16string title() const override { return u"External"; }
    // Applies everywhere, so a refusal in a test comes from what run returns and not from this
    // check.
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext&) const override {
        return CommandStep::external(ExternalRequest{ExternalRequest::Agenda{1, 1}});
    }
};

class Actions : public ActionsFixture {
  protected:
    void run(std::shared_ptr<const OrgCommand> command, bool atMarker = false) {
        view->run(std::move(command), atMarker, {}, std::nullopt);
    }
    // A text question answered with OK; its action runs on the next turn.
    void answer(const std::string& text) {
        // A failed ASSERT returns from this helper alone, and the caller carries on without its
        // question answered.
        ASSERT_TRUE(view->textPrompt());
        view->textAnswer = utf8ToUtf16(text);
        view->answerText();
        QCoreApplication::processEvents();
    }
};

TEST_F(Actions, APriorityAskedInTheWindowIsWrittenToTheClosedFile) {
    make();
    select("Write report");
    const std::int64_t tick = view->tick();
    run(std::make_shared<SetPriority>());
    ASSERT_TRUE(view->prompt());
    EXPECT_TRUE(view->prompt()->prompt.fast);
    EXPECT_EQ(tick, view->tick()) << "a question recomputes nothing";
    view->promptText = u"A";
    view->answerPrompt();
    EXPECT_FALSE(view->prompt());
    // The first 26 characters are the heading of 24, its newline and the first space of the
    // SCHEDULED line, so the cookie went in without disturbing the line break.
    EXPECT_EQ(read("tasks.org").substr(0, 26), "* TODO [#A] Write report\n ");
    EXPECT_EQ(view->tick(), tick + 1);
    EXPECT_EQ(message(), "(none)");
}

TEST_F(Actions, RefusedAndUnavailableCommandsSayWhy) {
    make();
    select("Write report");
    // The file changed since the agenda was computed: the heading moved.
    write("tasks.org", std::string("* NEW\n") + tasks);
    // No settle follows the write, so the view still holds the old position: the entry stood at
    // offset 0 and now starts at 6, after "* NEW" and its newline. The command must leave the file
    // alone and cause exactly one refresh.
    const std::int64_t tick = view->tick();
    run(std::make_shared<TodoCycle>());
    EXPECT_EQ(message(), "The entry changed; the agenda has been refreshed.");
    EXPECT_EQ(view->tick(), tick + 1);
    EXPECT_EQ(read("tasks.org"), std::string("* NEW\n") + tasks);
    settle();

    select("Write report");
    run(std::make_shared<AskTheApplication>());
    EXPECT_EQ(message(), "Not available from the agenda");

    view->setSelection(std::nullopt);
    run(std::make_shared<TodoCycle>());
    EXPECT_EQ(message(), "No entry selected");
    actions->refile(false);
    EXPECT_EQ(message(), "No entry selected");
    EXPECT_FALSE(commands.prompt()) << "nothing is asked";

    view->chooseView(u"TODO List");
    settle();
    select("Call Bob");
    const std::int64_t before = view->tick();
    run(std::make_shared<ShiftTimestampDay>(true), true);
    EXPECT_EQ(message(), "Only dated entries can move");
    // Unlike the stale entry above, this refusal says nothing about the agenda being out of date,
    // so no refresh is due.
    EXPECT_EQ(view->tick(), before);
}

// Headings at the given offsets, the rest filled with body text.
std::string headingsAt(const std::vector<std::pair<std::int64_t, std::string>>& headings) {
    std::string text;
    // Filler stops one character short of the offset and a newline takes that last place: for
    // offset 10, nine x, the newline at 9 and the heading at 10. Offsets must ascend and leave
    // room for the heading before, since text is only ever appended; one that is too small would
    // put its heading further on.
    for (const auto& [offset, line] : headings) {
        while (std::int64_t(text.size()) < offset - 1)
            text += std::int64_t(text.size()) % 40 == 39 ? '\n' : 'x';
        if (!text.empty()) text += '\n';
        text += line + "\n";
    }
    return text;
}

TEST_F(Actions, MarkedEntriesAreVisitedByFileFromTheEndOfEachFile) {
    write("a.org", headingsAt({{10, "* TODO A10"}, {90, "* TODO A90"}, {500, "* TODO A500"}}));
    write("b.org", headingsAt({{5, "* TODO B5"}}));
    make();
    // The order is mixed on purpose: b.org comes first and the entries of a.org are not sorted, so
    // the visiting order has to come from eachEntry.
    std::vector<AgendaView::EntryRef> refs{{path("b.org"), u"* TODO B5", 5},
                                           {path("a.org"), u"* TODO A10", 10},
                                           {path("a.org"), u"* TODO A500", 500},
                                           {path("a.org"), u"* TODO A90", 90}};
    std::vector<std::string> visited;
    // Going backwards keeps the remaining offsets valid. An edit at 500 can change the length of
    // the text there without moving the headings at 90 and 10.
    actions->eachEntry(refs, [&](const AgendaView::EntryRef& ref, std::int64_t offset) {
        visited.push_back(u8(ref.line) + "@" + std::to_string(offset));
        return AgendaActions::Outcome{};
    });
    EXPECT_EQ(visited,
              (std::vector<std::string>{"* TODO A500@500", "* TODO A90@90", "* TODO A10@10", "* TODO B5@5"}));
}

TEST_F(Actions, BulkActionsAskThenChangeEveryMarkedEntry) {
    // Each entry gets a date in the week of Monday 16 March, so all three have a line to select.
    write("tasks.org", "* TODO Write report\n  SCHEDULED: <2026-03-16 Mon>\n"
                       "* TODO Call Bob\n  SCHEDULED: <2026-03-17 Tue>\n"
                       "* TODO Pay rent\n  SCHEDULED: <2026-03-18 Wed>\n");
    make();
    view->markSelected(true);
    EXPECT_EQ(message(), "No entry selected");
    actions->askBulk();
    EXPECT_EQ(message(), "No entries are marked");
    EXPECT_FALSE(view->textPrompt());
    // Pay rent is marked twice to show that marking neither toggles nor adds a duplicate: the
    // count stays at 3.
    for (const char* title : {"Write report", "Call Bob", "Pay rent", "Pay rent"}) {
        select(title);
        view->markSelected(true);
    }
    EXPECT_EQ(message(), "3 marked");

    actions->askBulk();
    ASSERT_TRUE(view->textPrompt());
    EXPECT_EQ(u8(view->textPrompt()->title),
              "Bulk action on 3: [$] archive [r] refile [t] TODO state [+] tag "
              "[-] untag [s] schedule [d] deadline");
    answer("x");
    EXPECT_EQ(message(), "No bulk action x");
    // A letter without an action keeps the marks, so the user can ask again without marking anew.
    EXPECT_EQ(view->marked().size(), 3u);

    actions->askBulk();
    // The spaces around the letter are dropped before it is looked up.
    answer(" t ");
    ASSERT_TRUE(view->textPrompt());
    EXPECT_EQ(u8(view->textPrompt()->title), "TODO state (empty for none):");
    // Taken once the second question is open, so the check below covers the change alone: three
    // entries are written but the agenda is recomputed once.
    const std::int64_t tick = view->tick();
    answer("");
    EXPECT_EQ(message(), "Done with 3 entries");
    EXPECT_TRUE(view->marked().empty());
    EXPECT_EQ(view->tick(), tick + 1);
    EXPECT_EQ(read("tasks.org"), "* Write report\n  SCHEDULED: <2026-03-16 Mon>\n"
                                 "* Call Bob\n  SCHEDULED: <2026-03-17 Tue>\n"
                                 "* Pay rent\n  SCHEDULED: <2026-03-18 Wed>\n");
}

TEST_F(Actions, ABulkActionTellsSkippedAndFailedEntriesApart) {
    write("tasks.org", "* TODO One\n  SCHEDULED: <2026-03-16 Mon>\n"
                       "* TODO Two\n  SCHEDULED: <2026-03-17 Tue>\n");
    // The file declares its own keywords. WAIT is valid for Three and unknown to the two entries
    // in tasks.org, which gives one success and two failures.
    write("waits.org", "#+TODO: TODO WAIT | DONE\n* TODO Three\n  SCHEDULED: <2026-03-16 Mon>\n");
    make();
    const auto markAll = [this] {
        for (const char* title : {"One", "Two", "Three"}) {
            select(title);
            view->markSelected(true);
        }
    };
    markAll();
    // Only waits.org knows WAIT.
    actions->askBulk();
    answer("t");
    answer("WAIT");
    EXPECT_EQ(message(), "Done with 1 of 3 entries; 2 failed: \"WAIT\" is not a valid TODO state");
    ASSERT_EQ(view->marked().size(), 2u) << "the failed entries stay marked";
    // The failed entries come back in the order they were visited, from the end of the file, so
    // Two stands before One.
    EXPECT_EQ(u8(view->marked()[0].line) + ", " + u8(view->marked()[1].line), "* TODO Two, * TODO One");
    EXPECT_NE(read("waits.org").find("* WAIT Three"), std::string::npos);

    settle();
    // Two entries are still marked from the failed action. Clearing them makes the second half
    // start from markAll alone.
    view->setMarked({});
    markAll();
    // Uno is as long as One, so both headings keep their offsets. The first is skipped because its
    // text differs from the marked line, while Two still matches and gets its tag.
    write("tasks.org", "* TODO Uno\n  SCHEDULED: <2026-03-16 Mon>\n"
                       "* TODO Two\n  SCHEDULED: <2026-03-17 Tue>\n");
    actions->askBulk();
    answer("+");
    answer("urgent");
    EXPECT_EQ(message(), "1 marked entry changed and was skipped");
    EXPECT_NE(read("tasks.org").find("* TODO Two"), std::string::npos);
    EXPECT_NE(read("tasks.org").find(":urgent:"), std::string::npos);
}

TEST_F(Actions, RefileAsksInTheMainWindowAndMovesOnTheAnswer) {
    write("projects.org", "* Projects\n");
    make();
    select("Write report");
    actions->refile(false);
    ASSERT_TRUE(commands.prompt());
    // A copy, because the prompt is answered below and its choices are needed after that.
    const Prompt asked = commands.prompt()->prompt;
    EXPECT_EQ(u8(asked.key), "refile");
    EXPECT_EQ(u8(asked.message), "Refile to:");
    EXPECT_TRUE(asked.requireMatch);
    EXPECT_EQ(opened, std::vector<std::string>{"main"});
    ASSERT_FALSE(asked.choices.empty());

    const std::string before = read("tasks.org");
    const std::int64_t tick = view->tick();
    // No value means the question was cancelled: nothing is written and nothing recomputed.
    commands.answer(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(read("tasks.org"), before);
    EXPECT_EQ(view->tick(), tick);

    // The prompt accepts only one of its choices, so the answer is the offered label that contains
    // the heading's name and not a text made up here.
    std::u16string projects;
    for (const std::u16string& label : asked.choices)
        if (label.find(u"Projects") != std::u16string::npos) projects = label;
    ASSERT_FALSE(projects.empty());
    actions->refile(false);
    commands.answer(projects);
    QCoreApplication::processEvents();
    // The SCHEDULED line leaves with its heading. In projects.org the entry gains a star, as it is
    // now a child of Projects.
    EXPECT_EQ(read("tasks.org"), "* TODO Call Bob\n");
    EXPECT_NE(read("projects.org").find("** TODO Write report"), std::string::npos);
    // Compared with the count from before the cancelled attempt, so the two attempts together cost
    // one recomputation.
    EXPECT_EQ(view->tick(), tick + 1);
}

TEST_F(Actions, SpansAndTitlesWithAMondayWeekStart) {
    make();
    ASSERT_EQ(view->agenda().startOnWeekday(), 1);
    // The 15th is the last day of a week that starts on Monday, so the span must reach back to the
    // 9th. A week starting on Sunday would begin on the 15th itself.
    const std::int64_t sunday = Days::absolute(2026, 3, 15);
    view->setSpan(AgendaSpan::week, sunday);
    settle();
    EXPECT_EQ(view->agenda().start(), Days::absolute(2026, 3, 9));
    EXPECT_EQ(u8(view->title()), "Week of 9 Mar 2026");

    // The length follows the month of the given day: 29 days in February of a leap year, and 31
    // for December even when the day is its last.
    view->setSpan(AgendaSpan::month, Days::absolute(2024, 2, 10));
    EXPECT_EQ(view->agenda().mode().span, 29);
    view->setSpan(AgendaSpan::month, Days::absolute(2023, 12, 31));
    EXPECT_EQ(view->agenda().mode().span, 31);

    // Without a day the span falls on the current one, here in March 2026.
    view->setSpan(AgendaSpan::month, std::nullopt);
    settle();
    EXPECT_EQ(u8(view->title()), "March 2026");
    view->move(true);
    view->move(true); // two quick steps land on two months
    settle();
    EXPECT_EQ(u8(view->title()), "May 2026");
    view->move(false);
    settle();
    EXPECT_EQ(u8(view->title()), "April 2026");
    EXPECT_EQ(view->agenda().mode().span, 30);

    view->setSpan(AgendaSpan::day, Days::absolute(2026, 3, 16));
    settle();
    EXPECT_EQ(u8(view->title()), "Monday 16 March 2026");
    view->move(true);
    // The start is right before settle runs, so moving sets it at once and does not wait for the
    // refresh.
    EXPECT_EQ(view->agenda().start(), Days::absolute(2026, 3, 17));
    view->goToday();
    EXPECT_EQ(view->agenda().start(), Days::absolute(2026, 3, 16));

    view->chooseView(u"TODO List");
    commands.setAgendaRequest(AppCommands::AgendaRequest{Days::absolute(2025, 12, 28), 7});
    settle();
    EXPECT_EQ(u8(view->viewName()), "Agenda");
    EXPECT_FALSE(view->spanKind());
    EXPECT_EQ(u8(view->title()), "28 Dec 2025 \u2013 3 Jan 2026");
    EXPECT_FALSE(commands.agendaRequest());

    // The time is a plain number, hours times 100 plus minutes: 23 * 100 + 59 is 2359, and
    // midnight is 0.
    EXPECT_EQ(AgendaTexts::hhmm(*utc.instant(2026, 3, 16, 23, 59), utc), 2359);
    EXPECT_EQ(AgendaTexts::hhmm(*utc.instant(2026, 3, 16, 0, 0), utc), 0);
}

TEST_F(Actions, FilterPromptsBuildTheirTerms) {
    write("tasks.org", "#+CATEGORY: work\n* TODO Write report\n  SCHEDULED: <2026-03-16 Mon>\n"
                       "* TODO Call Bob :home:\n  SCHEDULED: <2026-03-16 Mon>\n");
    make();
    const auto apply = [this](char16_t kind, const std::string& text) {
        view->askFilter(kind);
        view->filterText = utf8ToUtf16(text);
        view->applyFilter();
    };
    AgendaFilter start;
    start.categories = {u"+work"};
    start.tags = {u"-home"};
    view->setFilter(start);
    // The question opens with the current terms as text. Applying that text unchanged must give
    // back the same filter, so "+work" has to return as a category and "-home" as a tag.
    view->askFilter(u'/');
    EXPECT_EQ(u8(view->filterPrompt()->first), "Filter [+cat-tag<0:10-/regexp/]:");
    EXPECT_EQ(u8(view->filterText), "+work-home");
    view->applyFilter();
    EXPECT_EQ(view->filter(), start);

    // This prompt sorts its terms by what the agenda's lines have. Neither foo nor bar is known,
    // so both are dropped, and the earlier work and home terms are gone as well.
    apply(u'/', "+foo -bar");
    EXPECT_EQ(message(), "+foo -bar ignored: no line has that tag or category");
    EXPECT_TRUE(view->filter().isEmpty());

    // A sign or a space starts a new term, and a term without a sign counts as +, so the text
    // splits into +a, -b and +c. Here the tags are kept although no line has them.
    apply(u'\\', "+a-b c");
    EXPECT_EQ(view->filter().tags, (std::vector<std::u16string>{u"+a", u"-b", u"+c"}));
    apply(u'=', "urgent");
    EXPECT_EQ(view->filter().regexps, std::vector<std::u16string>{u"+urgent"});
    apply(u'=', "-urgent");
    EXPECT_EQ(view->filter().regexps, std::vector<std::u16string>{u"-urgent"});
    apply(u'_', "<0:30");
    EXPECT_EQ(view->filter().efforts, std::vector<std::u16string>{u"+<0:30"});
    EXPECT_EQ(view->filter().tags.size(), 3u) << "each prompt keeps the other terms";
    // An empty answer removes the terms of its own kind. For the / prompt that is the whole
    // filter, as the tags and the effort set above go too.
    apply(u'=', "");
    EXPECT_TRUE(view->filter().regexps.empty());
    apply(u'/', "");
    EXPECT_TRUE(view->filter().isEmpty());

    select("Call Bob");
    // The category comes from the selected line, which has it from the file's CATEGORY keyword. A
    // second call takes the same term out again.
    view->toggleCategoryFilter();
    EXPECT_EQ(view->filter().categories, std::vector<std::u16string>{u"+work"});
    view->toggleCategoryFilter();
    EXPECT_TRUE(view->filter().categories.empty());
}

TEST_F(Actions, FoldersHiddenByHandOrByTheFocus) {
    make();
    // Drops the trailing slash that path leaves for an empty name, so the text equals the root as
    // it was added to the workspace.
    const std::u16string notes = path("").substr(0, path("").size() - 1);
    EXPECT_FALSE(view->foldersMenuShown()) << "one shown root needs no menu";
    // A folder hidden by the focus is listed but switched off and disabled, and the menu now
    // appears even for a single root.
    hidden.setFocus({notes});
    EXPECT_TRUE(view->foldersMenuShown());
    ASSERT_EQ(view->folderToggles().size(), 1u);
    EXPECT_FALSE(view->folderToggles()[0].enabled);
    EXPECT_FALSE(view->folderToggles()[0].on);
    EXPECT_TRUE(view->anyFocusHidden());
    EXPECT_EQ(u8(view->shownFolders().value_or(u"")), "No folders");
    // Asking to show such a folder must not leave an entry in the list of folders hidden by hand,
    // which would outlast the focus.
    view->setFolderShown(notes, true);
    EXPECT_TRUE(hidden.manual().empty()) << "the focus decides for its folders";
}

TEST_F(Actions, QueriesSavedAsViewsReadBack) {
    make();
    view->chooseView(u"Match\u2026");
    // Choosing the query view is not enough; saving needs a query that has been applied.
    EXPECT_FALSE(view->canSaveView()) << "no query applied yet";
    view->matchText = u"+work";
    view->applyView();
    ASSERT_TRUE(view->canSaveView());
    view->saveView();
    ASSERT_TRUE(view->textPrompt());
    EXPECT_EQ(u8(view->textPrompt()->title), "Name for this view:");
    answer("Work items");
    EXPECT_EQ(u8(view->viewName()), "Work items");
    std::ifstream in(root / "config" / "views.toml");
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_EQ(file.str(), "[[view]]\nname = \"Work items\"\ntype = \"match\"\nmatch = \"+work\"\n");
    // The saved view is now the current one and runs the same query as before.
    EXPECT_EQ(view->agenda().mode(), AgendaMode::match(u"+work", false));

    // Sets no query of its own, so applyView works with the match text the view holds at that
    // point.
    const auto saveAs = [this](const std::string& name) {
        view->chooseView(u"Match\u2026");
        view->applyView();
        view->saveView();
        answer(name);
    };
    saveAs("Agenda");
    EXPECT_EQ(message(), "There is already a view named Agenda.");
    // A name of spaces alone counts as empty.
    saveAs("   ");
    EXPECT_EQ(message(), "A view needs a name.");
    // TOML allows no bare carriage return inside a quoted string, so the name must be escaped when
    // written. Loading the file again shows that it still parses and gives back the same name.
    saveAs("Two\rlines");
    EXPECT_EQ(u8(view->viewName()), "Two\rlines");
    view->loadViews();
    EXPECT_EQ(message(), "(none)") << "the file still reads";
    EXPECT_EQ(u8(view->views().back().name), "Two\rlines");
}

} // namespace
} // namespace quivane
