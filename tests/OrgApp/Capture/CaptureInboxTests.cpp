/*
 * Covers a folder used as a queue: add writes each text to its own stamped file, and take returns
 * the texts in order and removes their files. The same folder also holds the template list as JSON
 * and may hold unrelated files, which take must leave alone. The remaining tests damage files on
 * purpose to see which are kept, set aside or read as empty.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "OrgApp/Capture/CaptureInbox.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/FileStorage.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

class Inbox : public ::testing::Test {
  protected:
    // Just picks a path that is new for each test. The folder is not created, so tests can start
    // from a missing one.
    void SetUp() override { root = fs::temp_directory_path() / ("quivane-inbox-" + newUUID()); }
    void TearDown() override {
        // The error-code overloads keep cleanup from throwing when a test never made the folder.
        // Permissions come first, since a closed folder could not be emptied.
        std::error_code error;
        fs::permissions(root / "Captures", fs::perms::owner_all, error);
        fs::remove_all(root, error);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(root / "Captures"))
            out.push_back(entry.path().filename());
        // Directory iteration has no defined order, so comparisons need the sort.
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path root;
};

TEST_F(Inbox, TextsComeBackOldestFirstAndOnlyOnce) {
    const CaptureInbox inbox(root / "Captures");
    EXPECT_TRUE(inbox.take().empty()); // no folder yet
    for (const char16_t* text : {u"one", u"two", u"three \u00e9"})
        inbox.add(text);
    struct stat info {};
    ASSERT_EQ(::stat((root / "Captures").c_str(), &info), 0);
    // The captures are readable by their owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const std::vector<std::string> files = names();
    ASSERT_EQ(files.size(), 3u);
    // "<20-character stamp>-<upper-case UUID>.link"
    EXPECT_EQ(files[0].size(), 20u + 1 + 36 + 5);
    // The stamp is 13 digits, a dot and 6 digits, which puts the dot at index 13.
    EXPECT_EQ(files[0][13], '.');
    EXPECT_EQ(files[0].substr(20, 1), "-");

    std::ofstream(root / "Captures" / "notes.txt") << "keep";
    inbox.setTemplates({{u"t", u"Personal todo"}, {u"n", u"Personal notes"}});
    EXPECT_EQ(inbox.take(), (std::vector<std::u16string>{u"one", u"two", u"three \u00e9"}));
    EXPECT_TRUE(inbox.take().empty());
    EXPECT_EQ(names(), (std::vector<std::string>{"notes.txt", "templates.json"}));
    EXPECT_EQ(inbox.templates(),
              (std::vector<CaptureInbox::Template>{{u"t", u"Personal todo"}, {u"n", u"Personal notes"}}));
}

TEST_F(Inbox, UnreadableTextsStayAndBrokenOnesAreSetAside) {
    const CaptureInbox inbox(root / "Captures");
    inbox.add(u"good");
    const fs::path bad = root / "Captures" / (CaptureInbox::stamp(1) + "-A.link");
    // The bytes FF and FE never occur in valid UTF-8, so this file can be opened but not decoded.
    std::ofstream(bad, std::ios::binary) << std::string("\xff\xfe");
    const fs::path locked = root / "Captures" / (CaptureInbox::stamp(2) + "-B.link");
    std::ofstream(locked) << "later";
    fs::permissions(locked, fs::perms::none);
    // Root reads the file in spite of its mode, so the first take may already return it; the
    // checks on the locked file then do not apply.
    const bool permissionsHold = ::access(locked.c_str(), R_OK) != 0; // not so for root
    const std::vector<std::u16string> taken = inbox.take();
    if (permissionsHold) {
        EXPECT_EQ(taken, std::vector<std::u16string>{u"good"});
        EXPECT_TRUE(fs::exists(locked));
        fs::permissions(locked, fs::perms::owner_read);
        EXPECT_EQ(inbox.take(), std::vector<std::u16string>{u"later"});
    }
    EXPECT_FALSE(fs::exists(bad));
    // The broken text is renamed, not deleted, and the new ending keeps later takes from returning
    // to it.
    EXPECT_TRUE(fs::exists(bad.string() + ".bad"));
    EXPECT_TRUE(inbox.take().empty());
}

TEST_F(Inbox, TheTemplateListIsEmptyUnlessWellFormed) {
    const CaptureInbox inbox(root / "Captures");
    EXPECT_TRUE(inbox.templates().empty());
    fs::create_directories(root / "Captures");
    // In turn: an object where an array belongs, an entry without a name, a key that is a number,
    // and text that is not JSON. One bad entry is enough to empty the list.
    for (const char* json :
         {"{\"key\":\"t\"}", "[{\"key\":\"t\"}]", "[{\"name\":\"N\",\"key\":1}]", "not json"}) {
        std::ofstream(root / "Captures" / "templates.json") << json;
        EXPECT_TRUE(inbox.templates().empty()) << json;
    }
    // Members in any order.
    std::ofstream(root / "Captures" / "templates.json") << "[{\"name\":\"N\",\"key\":\"k\"}]";
    EXPECT_EQ(inbox.templates(), (std::vector<CaptureInbox::Template>{{u"k", u"N"}}));
    // The count is in microseconds: 1734600000 whole seconds padded to 13 digits, then 123456
    // padded to 6. The zeros make names sort as text in the same order as their times.
    EXPECT_EQ(CaptureInbox::stamp(1734600000123456), "0001734600000.123456");
    EXPECT_EQ(CaptureInbox::stamp(5), "0000000000000.000005");
}

} // namespace
} // namespace quivane
