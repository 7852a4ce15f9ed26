#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgCore/Support/Utf.h"
#include "tests/Quivane/WindowTesting.h"

// Clocking in and out with the keys of the whole window.

namespace quivane {
namespace {

using namespace window_testing;

TEST(WindowClock, TheClockKeysClockInAtTheCaretAndOutAgain) {
    Program p;
    p.open("notes/garden.org");
    const std::u16string text = p.text();
    p.clickAt(static_cast<std::int64_t>(text.find(u"Sow the beans")) + 2);
    p.keys("C-c C-x C-i");
    ASSERT_TRUE(p.app->commands().message());
    const std::u16string started = *p.app->commands().message();
    EXPECT_TRUE(started.starts_with(u"Clock starts at [")) << utf16ToUtf8(started);
    const std::u16string in = p.text();
    const std::size_t line = in.find(u"* TODO Sow the beans\n:LOGBOOK:\nCLOCK: [");
    EXPECT_NE(line, std::u16string::npos) << utf16ToUtf8(in);
    ASSERT_TRUE(p.app->clock().running());
    EXPECT_EQ(p.app->clock().running()->heading, u"Sow the beans");
    EXPECT_TRUE(fs::exists(p.root / "data" / "clock.json"));

    p.keys("C-c C-x C-i"); // the same heading again
    EXPECT_EQ(p.app->commands().message(), u"Clock continues in \"Sow the beans\"");
    p.keys("C-c C-x C-o");
    ASSERT_TRUE(p.app->commands().message());
    EXPECT_TRUE(p.app->commands().message()->starts_with(u"Clock stopped after "))
        << utf16ToUtf8(*p.app->commands().message());
    EXPECT_NE(p.text().find(u"]--["), std::u16string::npos);
    EXPECT_FALSE(p.app->clock().running());
    p.keys("C-c C-x C-o");
    EXPECT_EQ(p.app->commands().message(), u"No active clock");
}

} // namespace
} // namespace quivane
