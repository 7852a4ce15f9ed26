#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "OrgCore/Support/Utf.h"
#include "tests/Quivane/WindowTesting.h"

// Exporting from the window through the keys of the export dispatcher.

namespace quivane {
namespace {

using namespace window_testing;

TEST(WindowExportKeys, PlainTextKeyWritesUTF8Text) {
    Program p;
    p.write("notes/garden.org", "* TODO Sow the beans\n- [X] north beds\n- south beds\n");
    p.open("notes/garden.org");
    p.keys("C-c C-e t u");
    ASSERT_TRUE(until([&] { return p.app->commands().message() == u"Exported to garden.txt"; }))
        << utf16ToUtf8(p.app->commands().message().value_or(u""));
    std::ifstream in(p.root / "notes/garden.txt", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // The heading's double rule, the bullet and the ticked box, each in UTF-8.
    EXPECT_NE(bytes.str().find("TODO Sow the beans\n\xE2\x95\x90\xE2\x95\x90"), std::string::npos)
        << bytes.str();
    EXPECT_NE(bytes.str().find("\xE2\x80\xA2 \xE2\x98\x91 north beds"), std::string::npos) << bytes.str();
}

} // namespace
} // namespace quivane
