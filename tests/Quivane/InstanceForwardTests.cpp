#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>

#include "Quivane/InstanceRequests.h"
#include "Quivane/Shared/InstanceForward.h"

using namespace quivane;

namespace {

std::optional<std::vector<std::string>> plain(std::vector<std::string> arguments) {
    std::vector<const char*> argv{"quivane"};
    for (const std::string& a : arguments)
        argv.push_back(a.c_str());
    return InstanceForward::plainArguments(static_cast<int>(argv.size()), argv.data());
}

} // namespace

// The launcher hands over only what it reads as the program would; anything
// that needs Qt's reading of a URL, and the commands the program answers
// itself, go to the program.
TEST(InstanceForward, HandsOverOnlyWhatItReadsAsTheProgramDoes) {
    const std::string here = std::filesystem::current_path().string();
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::vector<std::string>> sent;
    };
    const std::vector<Case> cases = {
        {{"quivane://agenda"}, std::vector<std::string>{"quivane://agenda"}},
        {{"/home/a/notes.org", "quivane://entry?id=1%202"},
         std::vector<std::string>{"/home/a/notes.org", "quivane://entry?id=1%202"}},
        {{"org-protocol://capture?template=t&url=https%3A%2F%2Fexample.org"},
         std::vector<std::string>{"org-protocol://capture?template=t&url=https%3A%2F%2Fexample.org"}},
        {{"file:///home/a/notes.org"}, std::vector<std::string>{"file:///home/a/notes.org"}},
        // Relative paths are made absolute and plain, as the program makes them.
        {{"notes/../todo.org"}, std::vector<std::string>{here + "/todo.org"}},
        {{"/home/a/./b//c.org"}, std::vector<std::string>{"/home/a/b/c.org"}},
        {{"/home/a/café.org"}, std::vector<std::string>{"/home/a/café.org"}},
        // A single letter before a colon is a drive to Qt, not a scheme: a path.
        {{"c:notes.org"}, std::vector<std::string>{here + "/c:notes.org"}},
        // A colon after a folder begins no scheme.
        {{"notes/a:b.org"}, std::vector<std::string>{here + "/notes/a:b.org"}},
        // Left to the program.
        {{}, std::nullopt},
        {{"capture", "text"}, std::nullopt},
        {{"focus", "--clear"}, std::nullopt},
        {{""}, std::nullopt},
        {{"https://example.org"}, std::nullopt},
        {{"notes.org:12"}, std::nullopt},
        {{"quivane://agenda now"}, std::nullopt},
        {{"quivane://agenda%zz"}, std::nullopt},
        {{"quivane://user@agenda"}, std::nullopt},
        {{"quivane://[::1]/agenda"}, std::nullopt},
        {{"/home/a/\xff.org"}, std::nullopt},
        {{"/home/a/notes.org", "https://example.org"}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain(c.arguments), c.sent) << (c.arguments.empty() ? std::string("(none)") : c.arguments[0]);
        if (!c.sent) continue;
        // The program takes each argument handed over.
        for (const std::string& argument : *c.sent)
            EXPECT_EQ(InstanceRequests::refusal(argument), std::nullopt) << argument;
    }
}

// The request is the JSON array the program reads, whatever the names hold.
TEST(InstanceForward, TheRequestReadsBackAsTheArguments) {
    const std::vector<std::string> arguments = {"/home/a/notes.org", "/home/a/say \"hi\".org",
                                                "/home/a/back\\slash.org", "/home/a/tab\there.org",
                                                "/home/a/café ☕.org", "quivane://agenda"};
    const std::string request = InstanceForward::request(arguments);
    const std::optional<InstanceRequests::Open> open =
        InstanceRequests::readOpen(QByteArray::fromStdString(request), 256);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->arguments, arguments);
    EXPECT_TRUE(open->refused.empty());
    EXPECT_EQ(InstanceForward::request({}), "[]");
}
