/*
 * Runs the whole program on a copy of the example workspace and follows a link from one note to
 * another by keyboard.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "OrgCore/Support/Utf.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;
namespace fs = std::filesystem;

TEST(LinkWindow, ControlCControlOOnALinkBetweenTwoNotesOpensTheOtherInThePane) {
    Program p;
    fs::copy(fs::path(QUIVANE_FIXTURES) / ".." / ".." / "examples" / "workspace", p.root / "notes",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    p.open("notes/inbox.org");
    const std::size_t link = p.text().find(u"[[file:notes/house.org][house notes]]");
    ASSERT_NE(link, std::u16string::npos);
    // The 24 characters of "[[file:notes/house.org][" come before the description, so 30 lands on
    // the n of "notes".
    p.clickAt(std::int64_t(link) + 30); // inside "house notes"
    p.keys("C-c C-o");
    // The link is resolved from the folder of inbox.org, hence "notes" twice: the copied
    // workspace, then its own subfolder.
    EXPECT_TRUE(until([&] { return p.app->session().path() == p.path("notes/notes/house.org"); }))
        << utf16ToUtf8(p.app->session().path().value_or(u"none")) << ": "
        << utf16ToUtf8(p.app->commands().message().value_or(u""));
}

} // namespace
} // namespace quivane
