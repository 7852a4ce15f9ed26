/*
 * Covers what happens before a program starts: building PATH, deciding whether a name is an
 * installed program, splitting a command into words without a shell, and picking the Emacs
 * executable. The tests build small environments by hand and put files with chosen modes into
 * temporary folders, so the programs installed on the machine don't affect the outcome.
 */
#include "OrgPrograms/ProgramLookup.h"

#include "OrgCore/Support/Paths.h"
#include "ProgramTesting.h"

namespace quivane {
namespace {

using namespace testing_programs;

// The order matters, as folders that PATH lacks are appended in this order.
const std::vector<std::string> specFolders{"/opt/homebrew/bin", "/usr/local/bin", "/Library/TeX/texbin", "/usr/bin",
                                           "/bin"};

TEST(ProgramEnvironmentTest, PathKeepsItsOrderAndGainsTheMissingFoldersInTheirOrder) {
    struct Case {
        std::optional<std::string> path;
        std::string expected;
    };
    // Folders already on PATH keep their place and aren't added twice. Empty entries vanish, so
    // "/a::/b:" starts as "/a:/b". Folders are compared as text: "/usr/bin/" doesn't count as
    // "/usr/bin", and both end up in the result.
    const Case cases[] = {
        {"/usr/bin:/opt/homebrew/bin", "/usr/bin:/opt/homebrew/bin:/usr/local/bin:/Library/TeX/texbin:/bin"},
        {"", "/opt/homebrew/bin:/usr/local/bin:/Library/TeX/texbin:/usr/bin:/bin"},
        {std::nullopt, "/opt/homebrew/bin:/usr/local/bin:/Library/TeX/texbin:/usr/bin:/bin"},
        {"/a::/b:", "/a:/b:/opt/homebrew/bin:/usr/local/bin:/Library/TeX/texbin:/usr/bin:/bin"},
        {"/usr/bin/", "/usr/bin/:/opt/homebrew/bin:/usr/local/bin:/Library/TeX/texbin:/usr/bin:/bin"},
    };
    for (const auto& c : cases) {
        ProgramEnvironment env{{{"HOME", "/h"}}, specFolders, {}};
        // Without a path the variable stays absent, which is a different input from an empty one
        // but has the same result.
        if (c.path) env.base["PATH"] = *c.path;
        const auto result = BabelRunner::environment(env);
        EXPECT_EQ(result.at("PATH"), c.expected) << c.path.value_or("(none)");
        EXPECT_EQ(result.at("HOME"), "/h");
    }
}

TEST(ProgramEnvironmentTest, LinuxFoldersReplaceTheOtherSystemsOnes) {
    const auto folders = ProgramEnvironment::linuxSearchFolders();
    // An assertion that ends the test here, because the lines below index the list up to 4.
    ASSERT_EQ(folders.size(), 5u);
    EXPECT_EQ(folders[0], "/usr/local/bin");
    EXPECT_EQ(folders[1], "/usr/bin");
    EXPECT_EQ(folders[2], "/bin");
    EXPECT_EQ(folders[3], utf16ToUtf8(OrgPaths::home()) + "/.local/bin");
    EXPECT_EQ(folders[4], "/snap/bin");
}

TEST(InstalledTest, OnlyExecutableRegularFilesCount) {
    TempFolder bin;
    bin.write("tool", "#!/bin/sh\n", fs::perms(0755));
    bin.write("plain", "data", fs::perms(0644));
    // Folders normally carry execute permission too, so a check of the mode alone would take this
    // one for a program.
    fs::create_directory(bin.file("folder"));
    ProgramEnvironment env{{{"PATH", bin.path()}}, {}, {}};
    EXPECT_TRUE(BabelRunner::installed("tool", env));
    EXPECT_FALSE(BabelRunner::installed("plain", env));
    EXPECT_FALSE(BabelRunner::installed("folder", env));
    EXPECT_FALSE(BabelRunner::installed("missing", env));
    EXPECT_TRUE(BabelRunner::installed(bin.file("tool"), env));
    // A name with a slash is that path, whatever PATH holds.
    EXPECT_FALSE(BabelRunner::installed(bin.path() + "/nothing/tool", env));
    EXPECT_FALSE(BabelRunner::installed("", env));
}

TEST(WordsTest, SplitsLikeTheShellWithoutRunningAnything) {
    TempFolder place;
    ProgramEnvironment env{{{"PATH", "/usr/bin:/bin"}, {"HOME", "/home/me"}, {"TOOL", "node"}}, {}, {}};
    struct Case {
        std::string command;
        std::vector<std::string> words;
    };
    // An empty list means the command can't be split without a shell: it has a command
    // substitution, an operator, a redirection or a pattern next to quotes, an open quote, or no
    // word at all. Quoted and plain parts that touch form one word, so "a b"c becomes a bc. A
    // tilde is expanded just outside quotes, and an unset variable standing alone leaves no word.
    const Case cases[] = {
        {"node", {"node"}},
        {"node --harmony", {"node", "--harmony"}},
        {"  python3\t-X  utf8 ", {"python3", "-X", "utf8"}},
        {"node $(echo x)", {}},
        {"node `echo x`", {}},
        {"'my node' -e", {"my node", "-e"}},
        {"\"a b\"c d\\ e", {"a bc", "d e"}},
        {"~/bin/node", {"/home/me/bin/node"}},
        {"'~/bin/node'", {"~/bin/node"}},
        {"$TOOL -v", {"node", "-v"}},
        {"\"${TOOL}\"js", {"nodejs"}},
        {"$UNSET node", {"node"}},
        {"'node' ; touch X", {}},
        {"'node' && touch X", {}},
        {"'node' > out", {}},
        {"'node' *.js", {}},
        {"'unterminated", {}},
        {"\"$1\"", {}},
        {"''", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(BabelRunner::words(c.command, env), c.words) << c.command;
}

TEST(WordsTest, ALanguageCommandThatWouldRunSomethingCreatesNothing) {
    TempFolder place;
    const std::string target = place.file("X");
    ProgramEnvironment env = environmentWith();
    // The returned words don't matter here; what counts is that splitting leaves no file behind.
    // In the last command the substitution stands inside single quotes, where a shell would keep
    // it as text as well.
    for (const std::string& command : {"node; touch " + target, "node 'x'; touch " + target,
                                       "\"node\" && touch " + target, "node '$(touch " + target + ")'"})
        BabelRunner::words(command, env);
    EXPECT_FALSE(fs::exists(target));
    // Without quotes the words are split at blanks; nothing runs either.
    EXPECT_EQ(BabelRunner::words("node; touch X", env), (std::vector<std::string>{"node;", "touch", "X"}));
    EXPECT_FALSE(fs::exists("X"));
}

TEST(EmacsExecutableTest, QuivaneEmacsFirstThenTheFixedCandidates) {
    TempFolder place;
    place.write("mine", "#!/bin/sh\n", fs::perms(0755));
    place.write("first", "#!/bin/sh\n", fs::perms(0755));
    place.write("last", "#!/bin/sh\n", fs::perms(0755));
    place.write("plain", "", fs::perms(0644));
    const std::vector<std::string> candidates{place.file("first"), place.file("last")};
    EXPECT_EQ(EmacsRunner::executable({{"QUIVANE_EMACS", place.file("mine")}}, candidates), place.file("mine"));
    // An empty value, a path that doesn't exist, a file without execute permission and a folder
    // are all passed over, and the first candidate is used.
    for (const std::string& bad : {std::string(), place.file("missing"), place.file("plain"), place.path()})
        EXPECT_EQ(EmacsRunner::executable({{"QUIVANE_EMACS", bad}}, candidates), place.file("first")) << bad;
    // Candidates are tried in order, and one that doesn't exist is skipped.
    EXPECT_EQ(EmacsRunner::executable({}, {place.file("missing"), place.file("last")}), place.file("last"));
    EXPECT_EQ(EmacsRunner::executable({{"PATH", place.path()}}, {place.file("missing")}), std::nullopt);
}

} // namespace
} // namespace quivane
