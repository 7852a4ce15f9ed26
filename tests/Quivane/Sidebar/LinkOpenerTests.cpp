/*
 * Checks how LinkOpener::open turns the outcome of following a link into a message, a question, a
 * URL to open or a form to run. Two recorders replace the session and the prompt: one answers each
 * link from a lambda and logs its raw text, the other logs each prompt and keeps its reply
 * callback, so a test can answer after open has returned. Choosing a file sends control back
 * through the follow function with a new link, which may lead to a further question.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Quivane/Window/LinkOpener.h"

namespace quivane {
namespace {

// A session stand-in: the outcome of each followed path, and every link followed.
struct Following {
    std::vector<std::u16string> followed;
    std::function<LinkFollow(const OrgLink&)> answer;
    // The returned function holds a pointer to this object, so the object must stay in place and
    // outlive every callback that may still follow a link.
    LinkOpener::Follow follow() {
        return [this](const OrgLink& link) {
            followed.push_back(link.raw);
            return answer(link);
        };
    }
};

struct Asked {
    std::vector<Prompt> prompts;
    LinkOpener::Reply reply;
    LinkOpener::Ask ask() {
        return [this](const Prompt& prompt, LinkOpener::Reply r) {
            prompts.push_back(prompt);
            // A later question overwrites the reply of the earlier one, so calling reply answers
            // the latest prompt.
            reply = std::move(r);
        };
    }
};

TEST(LinkOpener, SeveralFilesAskByNameAndTheFirstOfASharedNameIsFollowed) {
    Following f;
    f.answer = [](const OrgLink& link) {
        // The id link gets the question and the file link made from the answer ends the chain;
        // without this branch the choice would be offered again.
        if (link.type == u"file") return LinkFollow::shownTarget();
        return LinkFollow::choose(u"Which file? ", {u"/p/x.org", u"/q/x.org"});
    };
    Asked a;
    std::vector<std::u16string> opened;
    const auto message =
        LinkOpener::open(OrgLink{u"id", u"x", std::nullopt, u"id:x", std::nullopt}, f.follow(), a.ask(), {},
                         [&](const std::u16string& url) { opened.push_back(url); });
    EXPECT_EQ(message, std::nullopt);
    ASSERT_EQ(a.prompts.size(), 1u);
    EXPECT_EQ(a.prompts[0].key, u"file");
    EXPECT_EQ(a.prompts[0].message, u"Which file? ");
    // Choices are file names without folders, so /p/x.org and /q/x.org give two equal entries.
    EXPECT_EQ(a.prompts[0].choices, (std::vector<std::u16string>{u"x.org", u"x.org"}));
    EXPECT_TRUE(a.prompts[0].requireMatch);
    a.reply(u"x.org");
    // The answer x.org matches both candidates and the first, /p/x.org, wins. It is followed as a
    // file link carrying the full path.
    EXPECT_EQ(f.followed, (std::vector<std::u16string>{u"id:x", u"file:/p/x.org"}));
    EXPECT_TRUE(opened.empty());
}

TEST(LinkOpener, UnknownAnswersAndCancelsDoNothingAChosenFileMayGoToTheDesktop) {
    Following f;
    f.answer = [](const OrgLink& link) {
        // The first link has the path "p" and falls through to the question; only the chosen
        // file's full path matches here.
        if (link.path == u"/p/photo.png") return LinkFollow::openExternally(u"file:///p/photo.png");
        return LinkFollow::choose(u"Which file? ", {u"/p/photo.png", u"/q/y.org"});
    };
    Asked a;
    std::vector<std::u16string> opened;
    const auto openHere = [&](const std::u16string& url) { opened.push_back(url); };
    LinkOpener::open(OrgLink{u"fuzzy", u"p", std::nullopt, u"p", std::nullopt}, f.follow(), a.ask(), {},
                     openHere);
    a.reply(std::nullopt);
    a.reply(u"nothing.org");
    // Neither the cancel nor the unlisted name followed anything, so only the original link is
    // logged. The reply still works afterwards, as the next line shows.
    EXPECT_EQ(f.followed.size(), 1u);
    a.reply(u"photo.png");
    EXPECT_EQ(opened, (std::vector<std::u16string>{u"file:///p/photo.png"}));
    EXPECT_EQ(a.prompts.size(), 1u); // no question follows the desktop

    // Following the chosen file may offer a choice again, with a reply of its own.
    Following again;
    again.answer = [](const OrgLink&) { return LinkFollow::choose(u"Which? ", {u"/a/z.org", u"/b/w.org"}); };
    Asked b;
    LinkOpener::open(OrgLink{u"fuzzy", u"z", std::nullopt, u"z", std::nullopt}, again.follow(), b.ask(), {},
                     openHere);
    b.reply(u"w.org");
    // One prompt came from open and the second from following /b/w.org, since this lambda answers
    // every link with a choice.
    EXPECT_EQ(b.prompts.size(), 2u);
}

TEST(LinkOpener, MessagesAndElispLinks) {
    Following f;
    f.answer = [](const OrgLink& link) {
        return link.type == u"elisp" ? LinkFollow::elisp(u"(message \"hi\")")
                                     : LinkFollow::message(u"No match");
    };
    const OrgLink elisp{u"elisp", u"(message \"hi\")", std::nullopt, u"elisp:(message \"hi\")", std::nullopt};
    // With no function to run forms, the elisp link ends in a message. With one, as below, it
    // receives the form and open returns no message.
    EXPECT_EQ(LinkOpener::open(elisp, f.follow(), {}, {}, {}), u"quivane doesn't run elisp links here");
    std::vector<std::u16string> ran;
    EXPECT_EQ(
        LinkOpener::open(elisp, f.follow(), {}, [&](const std::u16string& form) { ran.push_back(form); }, {}),
        std::nullopt);
    EXPECT_EQ(ran, (std::vector<std::u16string>{u"(message \"hi\")"}));
    EXPECT_EQ(LinkOpener::open(OrgLink{u"file", u"a", std::nullopt, u"file:a", std::nullopt}, f.follow(), {},
                               {}, {}),
              u"No match");
}

} // namespace
} // namespace quivane
