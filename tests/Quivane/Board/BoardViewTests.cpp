/*
 * Checks the board from loading to editing: what it lists, how a keyword or property change
 * reaches the file, and which loads count. Tests act on BoardView and then read the file, the
 * bar's message and the counters. In these tests tick rises by one for a command that runs, even
 * one that is refused, and stays put when nothing runs. Questions go through the shared
 * AppCommands, whose answer continues the action.
 */
#include "OrgCore/Commands/Engine/EditContext.h"
#include "tests/Quivane/Board/BoardTesting.h"

namespace quivane::board_testing {
namespace {

using Strings = std::vector<std::string>;

Strings u8(const std::vector<std::u16string>& list) {
    Strings out;
    for (const auto& s : list)
        out.push_back(utf16ToUtf8(s));
    return out;
}

// Replaces the first occurrence of a text in the buffer.
struct Replace final : OrgCommand {
    // from has to occur in the text, as the result of find is not checked. For "Write report" in
    // a.org the match starts at 27 and is 12 long, so the edit covers 27 to 39.
    std::u16string from, to;
    std::u16string id() const override { return u"test.replace"; }
    std::u16string title() const override { return u"Replace"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override {
        const std::int64_t at = std::int64_t(context.text().find(from));
        // The edit carries the revision its offsets were computed from, since they mean nothing in
        // another text.
        return CommandStep::commit(EditResult{
            context.revision(), {TextEdit{{at, at + std::int64_t(from.size())}, to}}, std::nullopt, {}});
    }
};

// Asks once for a title, then writes it over the heading's title.
struct AskTitle final : OrgCommand {
    std::u16string id() const override { return u"test.ask-title"; }
    std::u16string title() const override { return u"Ask Title"; }
    bool applies(const EditContext&) const override { return true; }
    // Runs twice. The first time there is no answer and it returns a prompt; the second time the
    // answer is there and it commits. The key "title" must be the same in both places, or the
    // command would ask again.
    CommandStep run(const EditContext& context) const override {
        const auto answer = context.answer(u"title");
        if (!answer) return CommandStep::prompt(Prompt{u"title", u"Title: "});
        const std::u16string from = u"Write report";
        const std::int64_t at = std::int64_t(context.text().find(from));
        return CommandStep::commit(EditResult{
            context.revision(), {TextEdit{{at, at + std::int64_t(from.size())}, *answer}}, std::nullopt, {}});
    }
};

TEST_F(BoardFixture, LoadsTheTodoEntriesOfEveryFileWithTheirKeywordsInFileOrder) {
    BoardView& v = shown();
    EXPECT_EQ(u8(v.keywords()), (Strings{"TODO", "DONE", "WAIT", "CANCELLED"}));
    EXPECT_EQ(titles(), (Strings{"Write report", "Ship", "Call Bob"}));
    EXPECT_EQ(u8(v.propertyColumns()), Strings{"EFFORT"});
    EXPECT_EQ(v.cards(u"WAIT").size(), 1u);
    // A declared keyword without entries is still a column, just an empty one.
    EXPECT_TRUE(v.cards(u"CANCELLED").empty());

    v.setMatch(u"+work");
    EXPECT_EQ(titles(), Strings{"Write report"});
    // The match is also written to the settings store, not only held by the view.
    EXPECT_EQ(store.string("boardMatch"), u"+work");
    // Split at the commas this gives "", " effort ", "" and "Owner ". Empty parts drop out, the
    // others are trimmed and put in upper case.
    v.setColumnText(u", effort ,,Owner ");
    EXPECT_EQ(u8(v.propertyColumns()), (Strings{"EFFORT", "OWNER"}));
    // A match that headings without a keyword satisfy lists them too.
    v.setMatch(u"-work");
    EXPECT_EQ(titles(), (Strings{"Ship", "Notes", "Call Bob"}));
}

TEST_F(BoardFixture, AnOpenFilesUnsavedTextIsWhatTheBoardLists) {
    document->open(path("a.org"));
    shown();
    Replace retitle;
    retitle.from = u"Write report";
    retitle.to = u"Write summary";
    // Edits the open buffer through the session without saving, which is why the file still equals
    // aOrg at the end.
    ASSERT_TRUE(document->perform(retitle, path("a.org"), 0, std::nullopt, {}, Instant{}).isCommit());
    // Typing in an editor moves the key; here the next load comes from the match.
    view->setMatch(u" ");
    // A blank match filters like none, so "Notes" stays out. It still differs from the previous
    // match, and that is what starts the load.
    EXPECT_EQ(titles(), (Strings{"Write summary", "Ship", "Call Bob"}));
    EXPECT_EQ(read("a.org"), aOrg);
}

TEST_F(BoardFixture, AKeywordTheFileDoesNotDeclareFailsInTheBarAndLeavesTheFile) {
    BoardView& v = shown();
    // Taken before the action, so the check below counts only the load that the refused change
    // sets off.
    const std::int64_t loads = v.loadsShown();
    v.setTodo(entry("Write report"), u"WAIT");
    EXPECT_EQ(message(), "\"WAIT\" is not a valid TODO state");
    EXPECT_EQ(read("a.org"), aOrg);
    EXPECT_EQ(v.tick(), 1);
    EXPECT_EQ(v.loadsShown(), loads + 1);

    // The next action that works clears the bar; "None" removes the keyword.
    v.setTodo(entry("Write report"), std::nullopt);
    EXPECT_EQ(message(), "(none)");
    // rfind with position 0 matches only at the very start, so this is a prefix test.
    EXPECT_EQ(read("a.org").rfind("#+TODO: TODO | DONE\n* Write report ", 0), 0u) << read("a.org");
    EXPECT_EQ(titles(), (Strings{"Ship", "Call Bob"}));
}

TEST_F(BoardFixture, DroppingACardOnAnotherColumnSetsThatKeywordAndOnItsOwnDoesNothing) {
    BoardView& v = shown();
    // Copied as a string, so it can be used for each drop below; nothing changes b.org before the
    // last one.
    const std::u16string id = entry("Call Bob").id();
    // drop returns true for a card's own column and for an id that no entry has. Only tick and the
    // file show that nothing happened.
    EXPECT_TRUE(v.drop(id, u"WAIT"));
    EXPECT_EQ(v.tick(), 0);
    EXPECT_EQ(read("b.org"), bOrg);
    EXPECT_TRUE(v.drop(u"/nowhere.org#0", u"DONE"));
    EXPECT_EQ(v.tick(), 0);

    EXPECT_TRUE(v.drop(id, u"CANCELLED"));
    EXPECT_EQ(read("b.org"), "#+TODO: TODO WAIT | DONE CANCELLED\n* CANCELLED Call Bob\n");
    EXPECT_EQ(v.tick(), 1);
    ASSERT_EQ(v.cards(u"CANCELLED").size(), 1u);
    // CANCELLED stands after the bar in b.org's sequence, so the card counts as done.
    EXPECT_TRUE(v.cards(u"CANCELLED").front()->isDone);
}

TEST_F(BoardFixture, ACRLFFileChangesLikeAnLFFile) {
    // Written before the board is built, so the first load already sees the CRLF text.
    write("b.org", "#+TODO: TODO WAIT | DONE CANCELLED\r\n* WAIT Call Bob\r\n* TODO Later\r\n");
    BoardView& v = shown();
    EXPECT_EQ(titles(), (Strings{"Write report", "Ship", "Call Bob", "Later"}));
    // The line break at the end of the dropped id is ignored and the card is still found.
    v.drop(entry("Call Bob").id() + u"\r\n", u"CANCELLED");
    EXPECT_EQ(message(), "(none)");
    EXPECT_EQ(read("b.org"), "#+TODO: TODO WAIT | DONE CANCELLED\r\n* CANCELLED Call Bob\r\n* TODO Later\r\n");
    // CANCELLED is five characters longer than WAIT, so "Later" has moved by five. Calling entry
    // again takes it from the reloaded list.
    v.setTodo(entry("Later"), u"WAIT");
    EXPECT_EQ(read("b.org"), "#+TODO: TODO WAIT | DONE CANCELLED\r\n* CANCELLED Call Bob\r\n* WAIT Later\r\n");
}

TEST_F(BoardFixture, SetPropertyAsksInTheMainWindowAndParsesTheAnswer) {
    BoardView& v = shown();
    // Opens the prompt, checks its shape and answers it. The prompt requires a match but offers no
    // choices, and free text still gets through.
    const auto ask = [&](const std::string& answer) {
        v.askProperty(entry("Write report"));
        ASSERT_TRUE(commands.prompt());
        EXPECT_EQ(commands.prompt()->prompt.key, u"property");
        EXPECT_EQ(commands.prompt()->prompt.message, u"Property (NAME value):");
        EXPECT_TRUE(commands.prompt()->prompt.requireMatch);
        EXPECT_TRUE(commands.prompt()->prompt.choices.empty());
        commands.answer(utf8ToUtf16(answer));
    };
    // The first space separates the name from the value: "EFFORT" and "1:30".
    ask("EFFORT 1:30");
    EXPECT_EQ(opened, Strings{"main"});
    EXPECT_NE(read("a.org").find("* TODO Write report :work:\n:PROPERTIES:\n:EFFORT:   1:30\n:END:\n"),
              std::string::npos)
        << read("a.org");
    EXPECT_EQ(entry("Write report").properties.at(u"EFFORT"), u"1:30");

    const std::string before = read("a.org");
    // With a space in front, the part before the first space is empty, so the name is refused and
    // the file stays as it was.
    ask(" EFFORT 1:30");
    EXPECT_EQ(message(), "Invalid property name: \"\"");
    EXPECT_EQ(read("a.org"), before);

    // No space: nothing runs and the bar keeps what it had.
    const std::int64_t tick = v.tick();
    ask("EFFORT");
    EXPECT_EQ(v.tick(), tick);
    EXPECT_EQ(message(), "Invalid property name: \"\"");

    ask("todo DONE");
    EXPECT_NE(read("a.org").find("* DONE Write report"), std::string::npos) << read("a.org");
    EXPECT_EQ(message(), "(none)");

    v.askProperty(entry("Ship"));
    // An empty answer cancels the question, so "Ship" gets no drawer.
    commands.answer(std::nullopt);
    EXPECT_EQ(read("a.org").find("Ship\n:PROPERTIES:"), std::string::npos);
}

TEST_F(BoardFixture, ACommandsQuestionIsAskedInTheMainWindowAndItsAnswerRunsItAgain) {
    BoardView& v = shown();
    v.perform(std::make_shared<AskTitle>(), entry("Write report"));
    // The run that ends in a question counts too; the run with the answer makes it 2.
    EXPECT_EQ(v.tick(), 1);
    ASSERT_TRUE(commands.prompt());
    EXPECT_EQ(commands.prompt()->prompt.key, u"title");
    EXPECT_EQ(opened, Strings{"main"});
    commands.answer(u"Plan");
    EXPECT_EQ(v.tick(), 2);
    EXPECT_NE(read("a.org").find("* TODO Plan :work:"), std::string::npos) << read("a.org");
}

TEST_F(BoardFixture, AnEntryChangedSinceTheLoadIsRefused) {
    BoardView& v = shown();
    // A copy, because the test needs the entry as it was at load time.
    const BoardEntry stale = entry("Call Bob");
    // Changes the file behind the board's back. The new heading pushes "Call Bob" down by 11
    // characters, so the old entry no longer fits the text, and the command must not touch either
    // heading.
    write("b.org", std::string("#+TODO: TODO WAIT | DONE CANCELLED\n* Inserted\n") + "* WAIT Call Bob\n");
    v.setTodo(stale, u"DONE");
    EXPECT_EQ(message(), "The entry changed; the agenda has been refreshed.");
    EXPECT_EQ(read("b.org").find("DONE Call Bob"), std::string::npos);
}

TEST_F(BoardFixture, OnlyTheLatestKeysLoadIsShown) {
    // Queued work runs only when the test calls runNext, so the second load can start while the
    // first is still waiting.
    auto executor = std::make_shared<ManualExecutor>();
    BoardView& v = make(executor);
    v.appear();
    v.setMatch(u"+work");
    EXPECT_EQ(v.loadsStarted(), 2);
    // The first load's two steps finish after the key changed: dropped.
    while (executor->pending() > 0)
        executor->runNext();
    // Two loads started and one is shown: the result for the old key is thrown away even though it
    // was finished.
    EXPECT_EQ(v.loadsShown(), 1);
    EXPECT_EQ(titles(), Strings{"Write report"});

    // An unchanged key starts nothing.
    v.setMatch(u"+work");
    // Sorting is not part of the load key, so a new order starts no load.
    v.setSortOrder(BoardRows::clicked(v.sortOrder(), BoardKey::title));
    EXPECT_EQ(v.loadsStarted(), 2);
}

} // namespace
} // namespace quivane::board_testing
