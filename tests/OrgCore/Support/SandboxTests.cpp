#include <gtest/gtest.h>

#include <cstdlib>

#include "OrgCore/Support/Sandbox.h"

using namespace quivane;

namespace {

// isActive() reads the environment once per process, so each case runs in a
// freshly started copy of this test program.
int sandboxedExitCode() {
    return Sandbox::isActive() ? 7 : 3;
}

} // namespace

TEST(SandboxDeathTest, DetectsTheContainerVariableWhateverItsValue) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("APP_SANDBOX_CONTAINER_ID", "", 1);
            std::exit(sandboxedExitCode());
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
            unsetenv("APP_SANDBOX_CONTAINER_ID");
            std::exit(sandboxedExitCode());
        },
        testing::ExitedWithCode(3), "");
}

TEST(Sandbox, BookmarkOptionsAndData) {
    EXPECT_EQ(Sandbox::bookmarkCreationOptions(false), Sandbox::BookmarkCreationOptions::none);
    EXPECT_EQ(Sandbox::bookmarkResolutionOptions(false), Sandbox::BookmarkResolutionOptions::none);
    EXPECT_EQ(static_cast<std::uint32_t>(Sandbox::bookmarkCreationOptions(true)), 1u << 11);
    EXPECT_EQ(static_cast<std::uint32_t>(Sandbox::bookmarkResolutionOptions(true)), 1u << 10);

    EXPECT_EQ(Sandbox::bookmark(u"/home/a/Notes caf\u00E9", false), "/home/a/Notes caf\xC3\xA9");
    EXPECT_EQ(Sandbox::bookmark(u"/home/a", true), "/home/a");
    EXPECT_THROW(Sandbox::bookmark(u"notes", false), Sandbox::BookmarkError);
    EXPECT_THROW(Sandbox::bookmark(u"", false), Sandbox::BookmarkError);
    EXPECT_THROW(Sandbox::bookmark(std::u16string(u"/a\0b", 4), false), Sandbox::BookmarkError);
}
