/*
 * Drives AppCommands as the meeting point between parts of the program: callers post messages,
 * prompts, command runs, captures, jumps and outside links, and observers learn of them through
 * signals or by reading the latest request. Time comes from a manual clock, so time-outs are
 * stepped exactly and no test waits. Requests carry serials that tell equal ones apart, and a
 * prompt's reply comes back through the callback given with it. A fake link reader stands in where
 * the routing of links is tested, and later tests use the hub's default readers and the starting
 * editor settings.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <QUrlQuery>

#include "OrgApp/Shell/AppCommands.h"
#include "OrgCore/Keymap/Presets.h"
#include "ShellTesting.h"

namespace quivane {
namespace {

using testing::ManualClock;


// The clock is declared before the hub because members are initialised in declaration order and
// the hub is built from the clock. Tests advance that same clock to make the hub's time-outs fall
// due.
struct Hub {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    AppCommands hub{clock};
};

// Counted from the first message, the second comes at 3000 ms. The time-out due at 4000 must leave
// it alone, it still stands at 6999 and it goes at 7000.
TEST(AppCommands, AMessageStaysFourSecondsAfterTheLatestMessage) {
    Hub h;
    h.hub.show(u"first");
    h.clock->advance(3000);
    h.hub.show(u"second");
    h.clock->advance(1000); // the first one's time-out finds a newer message
    EXPECT_EQ(h.hub.message(), u"second");
    h.clock->advance(2999);
    EXPECT_EQ(h.hub.message(), u"second");
    h.clock->advance(1);
    EXPECT_FALSE(h.hub.message());

    // The same text again two seconds later restarts its four seconds.
    h.hub.show(u"again");
    h.clock->advance(2000);
    h.hub.show(u"again");
    h.clock->advance(3999);
    EXPECT_EQ(h.hub.message(), u"again");
    h.clock->advance(1);
    EXPECT_FALSE(h.hub.message());
    // Four calls to show gave four IDs, so repeating the same text also counts as a new message.
    EXPECT_EQ(h.hub.messageID(), 4);
}

// "Can't open fifo.org: it is not a regular file." was said behind the
// first start's sheets and gone before they were closed.
TEST(AppCommands, AMessageBehindAFirstStartSheetStaysUntilTheSheetsClose) {
    Hub h;
    h.hub.setWhatsNew(ReleaseNotes{u"1.0", {}});
    h.hub.setShowingWelcome(true);
    h.hub.show(u"Can't open /p/fifo.org: it is not a regular file.");
    h.clock->advance(60000);
    // One of the two sheets closes here while the welcome sheet stays up, so the next minute must
    // not remove the message either. Its four seconds start when the last sheet closes, not when
    // the message was posted.
    h.hub.setWhatsNew(std::nullopt);
    h.clock->advance(60000);
    EXPECT_EQ(h.hub.message(), u"Can't open /p/fifo.org: it is not a regular file.");
    h.hub.setShowingWelcome(false);
    h.clock->advance(3999);
    EXPECT_EQ(h.hub.message(), u"Can't open /p/fifo.org: it is not a regular file.");
    h.clock->advance(1);
    EXPECT_FALSE(h.hub.message());
    // Without a sheet a message keeps its four seconds.
    h.hub.show(u"later");
    h.clock->advance(4000);
    EXPECT_FALSE(h.hub.message());
}

TEST(AppCommands, EqualValuesNotifyNobodyButRequestsAlwaysDo) {
    Hub h;
    int flags = 0, runs = 0, prompts = 0, settings = 0;
    QObject::connect(&h.hub, &AppCommands::showingPaletteChanged, [&] { ++flags; });
    QObject::connect(&h.hub, &AppCommands::runRequested, [&] { ++runs; });
    QObject::connect(&h.hub, &AppCommands::promptChanged, [&] { ++prompts; });
    QObject::connect(&h.hub, &AppCommands::editorSettingsChanged, [&] { ++settings; });
    h.hub.setShowingPalette(true);
    h.hub.setShowingPalette(true);
    h.hub.run(u"app.pane-next");
    h.hub.run(u"app.pane-next");
    // Equal to what the hub already holds, so it sends no signal; the changed copy below accounts
    // for the single notification counted.
    h.hub.setEditorSettings(EditorSettings::starting());
    EditorSettings hidden = EditorSettings::starting();
    hidden.showLineNumbers = false;
    h.hub.setEditorSettings(hidden);
    // Unlike the flag and the settings, a prompt is announced even when it goes from none to none.
    h.hub.setPrompt(std::nullopt);
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(prompts, 1);
    // Two equal requests differ by their serials.
    EXPECT_EQ(h.hub.runRequest(), (AppCommands::RunRequest{u"app.pane-next", 2}));
}

TEST(AppCommands, ARunRequestIsTakenOnce) {
    Hub h;
    // Taking hands over the pending request and leaves none behind, so an empty result is normal
    // and callers have to check for it.
    EXPECT_FALSE(h.hub.takeRunRequest());
    h.hub.run(u"app.window-new");
    EXPECT_EQ(h.hub.takeRunRequest()->serial, 1);
    EXPECT_FALSE(h.hub.takeRunRequest()); // a window opening again does not run it twice
    h.hub.run(u"app.window-new");
    // Taking a request does not reset the counter, so the next one gets serial 2 and cannot be
    // mistaken for the first.
    EXPECT_EQ(h.hub.takeRunRequest()->serial, 2);
}

TEST(AppCommands, CaptureAndJumpRequestsCarryTheirCounters) {
    Hub h;
    h.hub.capture(738000);
    // With no template chosen and no properties, the request carries just the number passed in and
    // its serial.
    EXPECT_EQ(h.hub.captureRequest(), (AppCommands::CaptureRequest{std::nullopt, {}, 738000, 1}));
    EXPECT_FALSE(h.hub.runRequest()); // the agenda window opens the capture window itself
    h.hub.jump(u"/w/a.org", 5);
    h.hub.jump(u"/w/a.org", 5);
    // Both jumps have the same path and offset; the serial, now 2, is what lets an observer see
    // that a second one was made.
    EXPECT_EQ(h.hub.jumpRequest(), (AppCommands::JumpRequest{u"/w/a.org", 5, 2}));
}

TEST(AppCommands, AnAnswerClearsThePromptGivesFocusBackThenRepliesOnce) {
    testing::app();
    Hub h;
    auto editor = std::make_shared<testing::FakeEditor>();
    QWidget window;
    // The view and the other widget share one window so that focus can move between them. The
    // window is shown and made active before setFocus, since hasFocus is true only in an active
    // window.
    editor->textView()->setParent(&window);
    editor->textView()->setFocusPolicy(Qt::StrongFocus);
    QWidget other(&window);
    other.setFocusPolicy(Qt::StrongFocus);
    window.show();
    QApplication::setActiveWindow(&window);
    other.setFocus();
    h.hub.setEditor(editor);

    std::vector<std::optional<std::u16string>> replies;
    bool promptGoneFirst = false, focusBackFirst = false;
    // The callback records what is true at the moment it runs: the prompt must already be gone and
    // focus already returned, so that a reply may ask a new question or use the editor at once.
    h.hub.ask(Prompt{u"k", u"State: "}, [&](std::optional<std::u16string> answer) {
        promptGoneFirst = !h.hub.prompt();
        focusBackFirst = editor->textView()->hasFocus();
        replies.push_back(answer);
    });
    ASSERT_TRUE(h.hub.prompt());
    h.hub.answer(u"DONE");
    h.hub.answer(u"again"); // nothing pending: nothing happens
    EXPECT_EQ(replies, (std::vector<std::optional<std::u16string>>{u"DONE"}));
    EXPECT_TRUE(promptGoneFirst);
    EXPECT_TRUE(focusBackFirst);

    // A cancel replies with none; a replaced prompt's reply gets none on the
    // next turn of the event loop, once, and leaves the new prompt up.
    std::vector<std::optional<std::u16string>> earlier;
    h.hub.ask(Prompt{u"a"}, [&](std::optional<std::u16string> answer) { earlier.push_back(answer); });
    h.hub.ask(Prompt{u"b"}, [&](std::optional<std::u16string> answer) { replies.push_back(answer); });
    // Nothing has arrived yet: the replaced prompt's reply is queued, not called from inside ask,
    // and needs the processEvents below.
    EXPECT_TRUE(earlier.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(earlier, (std::vector<std::optional<std::u16string>>{std::nullopt}));
    ASSERT_TRUE(h.hub.prompt());
    EXPECT_EQ(h.hub.prompt()->prompt.key, u"b");
    h.hub.answer(std::nullopt);
    // A second turn of the loop shows that the replaced prompt is not answered again when its
    // successor is cancelled.
    QCoreApplication::processEvents();
    EXPECT_EQ(earlier.size(), 1u);
    EXPECT_EQ(replies.back(), std::nullopt);
    // A QWidget deletes its children when it is destroyed, so the view is detached before the
    // window goes out of scope.
    editor->textView()->setParent(nullptr);
}

TEST(AppCommands, KeyLabelsComeFromTheKeymapInTheChosenModes) {
    Hub h;
    std::vector<std::u16string> problems;
    // Three bindings apply without a mode and one only in normal mode, all for the same command.
    // This makes both the limit of two labels and the filter by mode visible in a single keymap.
    h.hub.setKeymap(Keymap(u"[[bind]]\nkeys = \"C-c C-t\"\ncommand = \"org.todo.cycle\"\n"
                           u"[[bind]]\nkeys = \"C-c t\"\ncommand = \"org.todo.cycle\"\n"
                           u"[[bind]]\nkeys = \"C-c x\"\ncommand = \"org.todo.cycle\"\n"
                           u"[[bind]]\nkeys = \"t\"\ncommand = \"org.todo.cycle\"\nmode = \"normal\"\n",
                           problems));
    ASSERT_TRUE(problems.empty());
    const std::optional<std::u16string> plain = h.hub.keyLabel(u"org.todo.cycle");
    ASSERT_TRUE(plain);
    // One comma means two labels, so one of the three plain bindings was left out.
    EXPECT_EQ(std::count(plain->begin(), plain->end(), u','), 1); // never more than two
    EXPECT_NE(plain->substr(0, 2), u"t,"); // the normal-mode binding is not among them
    EXPECT_EQ(plain->find(u", t"), std::u16string::npos);
    h.hub.setModal(true);
    // In modal use the normal-mode key stands alone, without the plain bindings beside it.
    EXPECT_EQ(h.hub.keyLabel(u"org.todo.cycle"), u"t");
    EXPECT_FALSE(h.hub.keyLabel(u"org.unbound"));
}

TEST(AppCommands, ANewEmacsJobCancelsTheOldOneWhichLeavesTheNewHandleAlone) {
    Hub h;
    std::stop_token first;
    std::function<void()> finishFirst, finishSecond;
    // The job keeps its token and done callback instead of finishing, so the test decides when
    // each job ends and in what order.
    h.hub.runInEmacs([&](std::stop_token token, std::function<void()> done) {
        first = token;
        finishFirst = done;
    });
    const auto firstTask = h.hub.emacsTask();
    h.hub.runInEmacs([&](std::stop_token, std::function<void()> done) { finishSecond = done; });
    EXPECT_TRUE(first.stop_requested());
    // The cancelled job reports its end late, after the second has started. Its done callback must
    // clear the handle only if the handle is still its own, or the running job could no longer be
    // found.
    finishFirst();
    ASSERT_TRUE(h.hub.emacsTask());
    EXPECT_NE(h.hub.emacsTask(), firstTask);
    finishSecond();
    EXPECT_FALSE(h.hub.emacsTask());
    // A job that finishes at once leaves no handle behind.
    h.hub.runInEmacs([](std::stop_token, std::function<void()> done) { done(); });
    EXPECT_FALSE(h.hub.emacsTask());
}

// Reads links the way the links layer will: enough grammar for the routing table.
class FakeLinks : public LinkReaders {
public:
    bool available() const override { return true; }
    std::optional<AppLink> appLink(const std::u16string& url) const override { return AppLink::parse(url); }
    // Text with another scheme gives none. Any host but store-link is read as a capture with the
    // request's kind left at its default, so this reader does not reject unknown org-protocol
    // hosts.
    std::optional<ProtocolRequest> orgProtocol(const std::u16string& text) const override {
        const QUrl url(QString::fromStdU16String(text));
        if (url.scheme() != "org-protocol") {
            return std::nullopt;
        }
        const QUrlQuery query(url);
        ProtocolRequest request;
        if (url.host() == "store-link") {
            request.kind = ProtocolRequest::Kind::storeLink;
            request.url = query.queryItemValue("url").toStdU16String();
            request.title = query.queryItemValue("title").toStdU16String();
        } else {
            request.templateKey = query.queryItemValue("template").toStdU16String();
            request.properties[u"url"] = query.queryItemValue("url").toStdU16String();
        }
        return request;
    }
    // New links go to the front, and only the front is compared. Storing A, B, A therefore gives
    // A, B, A, while A, A keeps a single entry and returns the other message.
    std::u16string addStoredLink(const StoredLink& link, std::vector<StoredLink>& list) const override {
        if (!list.empty() && list.front() == link) {
            return u"This link has already been stored";
        }
        list.insert(list.begin(), link);
        return u"Stored: " + link.description.value_or(link.link);
    }
};

TEST(AppCommands, OutsideLinksBecomeRequests) {
    // One link and the state it should leave behind; an empty field means that the hub must hold
    // nothing of that sort afterwards. A capture link fills two fields, the command to run and the
    // details it reads.
    struct Case {
        std::u16string url;
        std::optional<std::u16string> run;
        std::optional<AppCommands::CaptureRequest> capture;
        std::optional<AppCommands::JumpRequest> jump;
        std::optional<std::u16string> message;
    };
    const std::u16string refused = u"quivane handles org-protocol capture and store-link";
    // The malformed offset 12x is refused as a whole, not read as 12, and links with an unknown
    // target or scheme get the same message.
    const std::vector<Case> cases = {
        {u"quivane://agenda", u"app.agenda", {}, {}, {}},
        {u"quivane://clock", u"app.clock.goto", {}, {}, {}},
        {u"quivane://capture",
         u"app.capture",
         AppCommands::CaptureRequest{std::nullopt, {}, std::nullopt, 1},
         {},
         {}},
        {u"quivane://capture?template=inbox",
         u"app.capture",
         AppCommands::CaptureRequest{u"inbox", {}, std::nullopt, 1},
         {},
         {}},
        // A link's text opens the capture window on it; it is never filed unseen.
        {u"quivane://capture?text=Buy%20milk",
         u"app.capture",
         AppCommands::CaptureRequest{std::nullopt, {{u"initial", u"Buy milk"}}, std::nullopt, 1},
         {},
         {}},
        {u"quivane://entry?path=/w/a.org&offset=42",
         {},
         {},
         AppCommands::JumpRequest{u"/w/a.org", 42, 1},
         {}},
        {u"quivane://entry?path=/w/a.org&offset=12x", {}, {}, {}, refused},
        {u"quivane://settings", {}, {}, {}, refused},
        {u"mailto:someone@example.org", {}, {}, {}, refused},
        {u"not a url at all", {}, {}, {}, refused},
        {u"org-protocol://capture?template=t&url=https://example.org",
         u"app.capture",
         AppCommands::CaptureRequest{u"t", {{u"url", u"https://example.org"}}, std::nullopt, 1},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.url).toStdString());
        // A new hub for each link keeps requests from leaking between cases and makes every
        // expected serial 1.
        AppCommands hub(std::make_shared<ManualClock>(), std::make_shared<FakeLinks>());
        hub.handle(c.url);
        // Only the command's id is compared; the request is turned into an optional id so that no
        // request matches an empty expectation.
        EXPECT_EQ(hub.runRequest() ? std::optional(hub.runRequest()->id) : std::nullopt, c.run);
        EXPECT_EQ(hub.captureRequest(), c.capture);
        EXPECT_EQ(hub.jumpRequest(), c.jump);
        EXPECT_EQ(hub.message(), c.message);
    }
}

TEST(AppCommands, StoreLinkPutsTheLinkFirstAndLeavesTheClipboardAlone) {
    AppCommands hub(std::make_shared<ManualClock>(), std::make_shared<FakeLinks>());
    std::vector<std::u16string> copied;
    // Replaces the hub's copy function with a recorder, so that a copy would show up in the list
    // without touching the system clipboard.
    hub.copyText = [&](const std::u16string& text) { copied.push_back(text); };
    int notified = 0;
    QObject::connect(&hub, &AppCommands::storedLinksChanged, [&] { ++notified; });
    const std::u16string url = u"org-protocol://store-link?url=https://example.org/a&title=A";
    hub.handle(url);
    EXPECT_EQ(hub.message(), u"Stored: A");
    hub.handle(url);
    EXPECT_EQ(hub.message(), u"This link has already been stored");
    EXPECT_EQ(hub.storedLinks().size(), 1u);
    EXPECT_EQ(notified, 2); // told also when the list stayed the same
    EXPECT_TRUE(copied.empty());
}

TEST(AppCommands, TheProgramsReadersReadOutsideLinks) {
    // No readers are passed here, unlike in the tests above, so the hub falls back on its own.
    AppCommands hub(std::make_shared<ManualClock>());
    hub.handle(u"quivane://agenda");
    EXPECT_EQ(hub.runRequest()->id, u"app.agenda");
    // Without a description the message names the link itself.
    hub.storeLink({u"https://example.org", std::nullopt});
    EXPECT_EQ(hub.message(), u"Stored: https://example.org");
    EXPECT_EQ(hub.storedLinks().size(), 1u);
}

TEST(EditorSettings, StartingValueAndSettingReaders) {
    const EditorSettings start = EditorSettings::starting();
    EXPECT_TRUE(start.showLineNumbers);
    EXPECT_EQ(start.keymap, KeymapPreset(KeymapPreset::emacs).keymap());
    EXPECT_EQ(start.optionAsMeta, 1);
    EXPECT_EQ(start.lineNumbersType, u"t");
    EXPECT_TRUE(EditorSettings::modalFor(u"doom"));
    EXPECT_FALSE(EditorSettings::modalFor(u"emacs"));
    // Preset names are matched with their case, so Doom is not doom.
    EXPECT_FALSE(EditorSettings::modalFor(u"Doom"));
    EXPECT_EQ(EditorSettings::lineNumbersTypeFor(u"relative"), u"relative");
    // An unknown line number type falls back to t, the starting value, instead of being passed on.
    EXPECT_EQ(EditorSettings::lineNumbersTypeFor(u"sideways"), u"t");
}

} // namespace
} // namespace quivane
