// An exported document is only useful if TeX accepts it: where pdflatex is
// installed, a fixture using most constructs must compile to a PDF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "LaTeXTesting.h"
#include "OrgCore/Support/Utf.h"

extern char** environ;

namespace quivane {
namespace {

std::optional<std::string> onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

int run(const std::vector<std::string>& argv, const std::string& directory) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LaTeXCompile, FixtureCompilesWherePdflatexIsPresent) {
    const auto pdflatex = onPath("pdflatex");
    if (!pdflatex) GTEST_SKIP() << "pdflatex is not installed";
    const std::u16string fixture = u"#+TITLE: Compiles\n#+AUTHOR: Tester\n"
                                   u"* Section with *bold*, /italic/, =code= and 50% & $5\n"
                                   u"Text with a footnote[fn:1] and a link [[https://example.org/a_b][site]].\n"
                                   u"** Lists\n- one\n- [X] two\n  1. nested\n- term :: description\n"
                                   u"** Table\n| a | b |\n|---+---|\n| 1 | 2.5 |\n"
                                   u"** Code\n#+begin_src c\nint main(void) { return 0; }\n#+end_src\n"
                                   u"#+begin_quote\nA quotation.\n#+end_quote\n"
                                   u"[fn:1] The note.\n";
    char pattern[] = "/tmp/quivane-latex-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    {
        std::ofstream out(folder + "/doc.tex", std::ios::binary);
        out << utf16ToUtf8(latexDocument(fixture, u"Tester"));
    }
    const int status = run({*pdflatex, "-interaction=nonstopmode", "-halt-on-error", "-no-shell-escape", "doc.tex"},
                           folder);
    const bool made = std::filesystem::exists(folder + "/doc.pdf");
    std::filesystem::remove_all(folder);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(made);
}

} // namespace
} // namespace quivane
