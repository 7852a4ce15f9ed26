#include "OrgApp/Workspace/Trash.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "OrgDocument/FileStorage.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// A home of its own without ~/.local/share, and a working folder of its own,
// which nothing may land in.
class TrashMove : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quivane-trash-" + newUUID());
        fs::create_directories(root / "home" / "notes");
        fs::create_directories(root / "work");
        saved = fs::current_path();
        fs::current_path(root / "work");
        keepEnv("HOME", (root / "home").string());
        keepEnv("XDG_DATA_HOME", std::nullopt);
    }
    void TearDown() override {
        fs::current_path(saved);
        for (const auto& [name, value] : env) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        fs::remove_all(root);
    }
    void keepEnv(const std::string& name, const std::optional<std::string>& value) {
        const char* was = std::getenv(name.c_str());
        env.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::string note(const std::string& name) {
        const fs::path path = root / "home" / "notes" / name;
        std::ofstream(path) << "* " << name << "\n";
        return path.string();
    }
    bool workIsEmpty() const { return fs::is_empty(root / "work"); }
    static unsigned mode(const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    fs::path root, saved;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
};

TEST_F(TrashMove, MakesTheHomeTrashFirstAndNeverUsesTheWorkingFolder) {
    const std::string a = note("a.org");
    Trash::move(a);
    const fs::path trash = root / "home" / ".local" / "share" / "Trash";
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(trash / "files" / "a.org"));
    EXPECT_TRUE(fs::exists(trash / "info" / "a.org.trashinfo"));
    EXPECT_TRUE(workIsEmpty());
    // What the program makes about the user's files is private.
    for (const fs::path& folder : {root / "home" / ".local", trash, trash / "files", trash / "info"})
        EXPECT_EQ(mode(folder), 0700u) << folder;
}

TEST_F(TrashMove, ATrashThatCantBeMadeLeavesTheFileAndSaysSo) {
    // The data home lies below a plain file: no folder can be made there.
    std::ofstream(root / "home" / "blocker") << "x";
    ::setenv("XDG_DATA_HOME", (root / "home" / "blocker" / "share").c_str(), 1);
    const std::string b = note("b.org");
    try {
        Trash::move(b);
        FAIL() << "moved";
    } catch (const UserError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("Can't move b.org to the Trash: ")) << error.what();
    }
    EXPECT_TRUE(fs::exists(b));
    EXPECT_TRUE(workIsEmpty());
}

} // namespace
} // namespace quivane
