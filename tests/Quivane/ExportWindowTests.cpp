#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "OrgCore/Support/Utf.h"
#include "tests/Quivane/WindowTesting.h"

// Exporting from the window through the keys of the export dispatcher.

namespace quivane {
namespace {

using namespace window_testing;

TEST(WindowExportKeys, PlainTextKeyWritesASCIIText) {
    Program p;
    p.write("notes/garden.org", "* TODO Sow the beans\n- [X] north beds\n- south beds\n");
    p.open("notes/garden.org");
    p.keys("C-c C-e t u");
    ASSERT_TRUE(until([&] { return p.app->commands().message() == u"Exported to garden.txt"; }))
        << utf16ToUtf8(p.app->commands().message().value_or(u""));
    std::ifstream in(p.root / "notes/garden.txt", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // The command is the ASCII one: the heading's rule, the dash and the
    // bracketed box in plain ASCII, and no byte outside it.
    EXPECT_NE(bytes.str().find("TODO Sow the beans\n==="), std::string::npos) << bytes.str();
    EXPECT_NE(bytes.str().find("- [X] north beds"), std::string::npos) << bytes.str();
    const std::string text = bytes.str();
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
    })) << text;
}

// With no program on the desktop to open a page, Export to HTML and Open
// says so after the export, and why.
TEST(WindowExportKeys, HTMLAndOpenSaysWhenNothingOpensThePage) {
    Program p;
    const fs::path bin = p.root / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    p.open("notes/garden.org");
    p.keys("C-c C-e h o");
    const bool said = until([&] {
        return p.app->commands().message().value_or(u"").starts_with(
            u"garden.html could not be opened: no program for this kind of file was found (xdg-open: no method");
    });
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(said) << utf16ToUtf8(p.app->commands().message().value_or(u""));
    EXPECT_TRUE(fs::exists(p.root / "notes/garden.html"));
}

} // namespace
} // namespace quivane
