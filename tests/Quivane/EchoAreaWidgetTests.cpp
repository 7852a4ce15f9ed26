#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrgApp/Shell/AppCommands.h"
#include "Quivane/Shared/EchoArea.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

using testing::ManualClock;

void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &down);
}

// A hub and an echo area with a pinned clock, zone and locale; every reply is recorded.
struct Strip {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    AppCommands hub{clock};
    EchoArea echo{(testing::app(), hub), clock};
    std::vector<std::optional<std::u16string>> replies;

    Strip() {
        echo.calendar = *CalendarContext::inZone(u"Europe/Berlin");
        echo.locale = "en_US";
        echo.now = [] { return Instant(std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + std::chrono::hours(10)); };
        echo.resize(900, 300);
    }
    void ask(Prompt prompt) {
        hub.ask(std::move(prompt), [this](std::optional<std::u16string> value) { replies.push_back(value); });
    }
};

TEST(EchoAreaView, CandidatesReturnAndEscapeAnswerOnce) {
    Strip s;
    Prompt prompt;
    prompt.message = u"Pick: ";
    prompt.choices = {u"b", u"a"};
    prompt.requireMatch = true;
    s.ask(prompt);
    EXPECT_FALSE(s.echo.promptForm()->isHidden());
    EXPECT_TRUE(s.echo.line()->isHidden());
    EXPECT_EQ(s.echo.candidates(), (QStringList{"b", "a"}));
    s.echo.answerField()->setText("zz");
    EXPECT_TRUE(s.echo.candidates().isEmpty());
    press(s.echo.answerField(), Qt::Key_Return);
    EXPECT_TRUE(s.hub.prompt()); // requires a match: nothing matches, the prompt stays
    s.echo.answerField()->clear();
    press(s.echo.answerField(), Qt::Key_Return);
    EXPECT_EQ(s.replies, (std::vector<std::optional<std::u16string>>{u"b"}));
    EXPECT_FALSE(s.hub.prompt());
    press(s.echo.answerField(), Qt::Key_Return); // no prompt left: nothing more is answered
    EXPECT_EQ(s.replies.size(), 1u);

    // Thirty matching choices show twelve rows.
    prompt.choices.clear();
    for (int index = 0; index < 30; ++index) {
        prompt.choices.push_back(u"item" + QString::number(index).toStdU16String());
    }
    prompt.requireMatch = false;
    prompt.initial = u"it";
    s.ask(prompt);
    EXPECT_EQ(s.echo.candidates().size(), EchoArea::shownCandidates);
    EXPECT_EQ(s.echo.answerField()->text(), "it");
    press(s.echo.answerField(), Qt::Key_Return); // without a required match the typed text is the answer
    press(s.echo.answerField(), Qt::Key_Escape);
    EXPECT_EQ(s.replies, (std::vector<std::optional<std::u16string>>{u"b", u"it"}));
    s.ask(prompt);
    press(s.echo.answerField(), Qt::Key_Escape);
    EXPECT_EQ(s.replies.back(), std::nullopt);
    EXPECT_EQ(s.replies.size(), 3u);
}

TEST(EchoAreaView, TabCompletesBetweenSeparatorsAndClicksComplete) {
    Strip s;
    Prompt prompt;
    prompt.message = u"Tags: ";
    prompt.choices = {u"work", u"home"};
    prompt.completionSeparator = U':';
    s.ask(prompt);
    press(s.echo.answerField(), Qt::Key_Tab);
    EXPECT_EQ(s.echo.answerField()->text(), ":work:");
    s.echo.answerField()->setText(":work:ho");
    press(s.echo.answerField(), Qt::Key_Tab);
    EXPECT_EQ(s.echo.answerField()->text(), ":work:home:");
    s.echo.answerField()->setText(":work:");
    s.echo.clickCandidate(1);
    EXPECT_EQ(s.echo.answerField()->text(), ":work:home:");
    EXPECT_TRUE(s.replies.empty());

    // Without a separator a click answers at once; a new request brings its own text.
    prompt.completionSeparator.reset();
    prompt.initial = u"first";
    s.ask(prompt);
    s.echo.answerField()->setText("typed");
    prompt.initial = u"second";
    s.ask(prompt);
    EXPECT_EQ(s.echo.answerField()->text(), "second");
    s.echo.answerField()->clear();
    s.echo.clickCandidate(1);
    EXPECT_EQ(s.replies, (std::vector<std::optional<std::u16string>>{u"home"}));
}

TEST(EchoAreaView, MainLinePendingKeysAndDelayedHints) {
    Strip s;
    s.hub.show(u"Saved");
    EXPECT_EQ(s.echo.line()->text(), "Saved");
    s.hub.setKeyHints({{u"t", u"Cycle TODO"}, {u"C-x", u"+prefix"}});
    s.hub.setPendingKeys(u"C-c");
    EXPECT_EQ(s.echo.line()->text(), "C-c-");
    EXPECT_TRUE(s.echo.hints()->isHidden());
    s.clock->advance(599);
    EXPECT_TRUE(s.echo.hints()->isHidden());
    s.clock->advance(1);
    EXPECT_FALSE(s.echo.hints()->isHidden());
    s.hub.setPendingKeys(std::nullopt);
    EXPECT_TRUE(s.echo.hints()->isHidden());
    EXPECT_EQ(s.echo.line()->text(), "Saved");
}

TEST(EchoAreaView, AMessageWiderThanTheWindowWrapsAndShowsWhole) {
    testing::app();
    // The strip at the foot of a narrow window, below a stretching editor.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QWidget(&window), 1);
    auto clock = std::make_shared<ManualClock>();
    AppCommands hub{clock};
    auto* echo = new EchoArea(hub, clock, &window);
    layout->addWidget(echo);
    window.resize(420, 600);
    window.show();
    const QString message = QStringLiteral(
        "Can't save notes.org: Couldn't write \"/home/someone/Documents/notes.org\": No space left on "
        "device. The unsaved text is kept in the recovery folder.");
    for (int round = 0; round < 2; ++round) {
        hub.show(message.toStdU16String());
        QApplication::processEvents();
        layout->activate();
        QLabel* line = echo->line();
        EXPECT_EQ(line->text(), message);
        EXPECT_EQ(window.width(), 420); // the message does not widen the window
        EXPECT_LE(line->geometry().right(), window.width());
        const QRect room = line->contentsRect();
        const QRect needed =
            line->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, message);
        EXPECT_GT(needed.height(), line->fontMetrics().height()); // it takes more than one line
        EXPECT_LE(needed.height(), room.height());
        EXPECT_LE(needed.width(), room.width());
        // A short message gives the room back.
        hub.show(u"Saved");
        QApplication::processEvents();
        layout->activate();
        EXPECT_LT(line->height(), 2 * line->fontMetrics().height() + 8 + 1);
    }
}

TEST(EchoAreaView, FastSelectionAnswersSingleKeysAndCancels) {
    Strip s;
    Prompt prompt;
    prompt.message = u"TODO state";
    FastSelection todo;
    todo.items = {FastSelection::option(U't', u"TODO"), FastSelection::option(U'd', u"DONE")};
    prompt.fast = todo;
    s.ask(prompt);
    ASSERT_TRUE(s.echo.fastView());
    EXPECT_TRUE(s.echo.promptForm()->isHidden());
    EXPECT_EQ(s.echo.fastView()->lines(), (QStringList{"[t] TODO  [d] DONE", "TODO state"}));
    press(s.echo.fastView(), Qt::Key_T, Qt::NoModifier, "t");
    s.ask(prompt);
    press(s.echo.fastView(), Qt::Key_G, Qt::ControlModifier, QString(QChar(7)));
    s.ask(prompt);
    press(s.echo.fastView(), Qt::Key_Escape);
    EXPECT_EQ(s.replies, (std::vector<std::optional<std::u16string>>{u"t", std::nullopt, std::nullopt}));

    // Multiple mode: Tab opens the tag field, q cancels when no option owns it.
    todo.multiple = true;
    prompt.fast = todo;
    s.ask(prompt);
    press(s.echo.fastView(), Qt::Key_D, Qt::NoModifier, "d");
    EXPECT_EQ(s.echo.fastView()->lines().front(), "Current: :DONE:");
    press(s.echo.fastView(), Qt::Key_Tab);
    EXPECT_TRUE(s.echo.fastView()->menu().typing());
    s.echo.fastView()->tagField()->setText("x");
    Q_EMIT s.echo.fastView()->tagField()->textEdited("x");
    press(s.echo.fastView()->tagField(), Qt::Key_Return);
    press(s.echo.fastView(), Qt::Key_Return);
    EXPECT_EQ(s.replies.back(), u"d\tx\n");
    s.ask(prompt);
    press(s.echo.fastView(), Qt::Key_Q, Qt::NoModifier, "q");
    EXPECT_EQ(s.replies.back(), std::nullopt);
    EXPECT_EQ(s.replies.size(), 5u);
}

TEST(EchoAreaView, DatePromptFollowsTypingAndShiftArrows) {
    Strip s;
    Prompt prompt;
    prompt.message = u"Date: ";
    prompt.date = Prompt::DateRead{};
    prompt.initial = u"2024-03-05";
    s.ask(prompt);
    ASSERT_TRUE(s.echo.datePicker());
    EXPECT_EQ(s.echo.datePicker()->stamp(), "=> <2024-03-05 Tue>");
    EXPECT_EQ(s.echo.datePicker()->title(), "March 2024");
    press(s.echo.answerField(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(s.echo.answerField()->text(), "2024-03-06");
    press(s.echo.answerField(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(s.echo.answerField()->text(), "2024-02-28");
    EXPECT_EQ(s.echo.datePicker()->title(), "February 2024");
    press(s.echo.answerField(), Qt::Key_Right); // a plain arrow moves the caret only
    EXPECT_EQ(s.echo.answerField()->text(), "2024-02-28");
    s.echo.answerField()->setText("2024-02-28 14:30");
    EXPECT_EQ(s.echo.datePicker()->stamp(), "=> <2024-02-28 Wed 14:30>");
    s.echo.datePicker()->moveMonth(1);
    EXPECT_EQ(s.echo.datePicker()->title(), "March 2024");
    ASSERT_EQ(s.echo.datePicker()->days().size(), 31u);
    s.echo.datePicker()->days()[11]->click();
    EXPECT_EQ(s.replies, (std::vector<std::optional<std::u16string>>{u"2024-03-12 14:30"}));

    // An inactive prompt with an empty text reads as today.
    prompt.date->inactive = true;
    prompt.initial.clear();
    s.ask(prompt);
    EXPECT_EQ(s.echo.datePicker()->stamp(), "=> [2024-03-05 Tue]");
}

} // namespace
} // namespace quivane
