#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "QuivaneSpotlight/ImportExtension.h"
#include "tests/CompanionTesting.h"

namespace fs = std::filesystem;
using quivane::testing::runProcess;

namespace {

class Summary : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("summary-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path write(const std::string& name, const std::string& bytes) {
        std::ofstream(root / name, std::ios::binary) << bytes;
        return root / name;
    }
    fs::path root;
};

TEST_F(Summary, PrintsTheAttributesInTheirOrder) {
    const std::string projects = "#+title:   \n#+AUTHOR: Ann Lee, Bo Chen\n#+FILETAGS: :work:home:\n"
                                 "* TODO Call Bo [2/3] :phone:work:\n";
    auto r = runProcess(QUIVANE_SUMMARY, {write("Projects.org", projects).string()});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(
        r.out,
        "{\"textContent\":\"#+title:   \\n#+AUTHOR: Ann Lee, Bo Chen\\n#+FILETAGS: :work:home:\\n"
        "* TODO Call Bo [2/3] :phone:work:\\n\",\"title\":\"Projects\","
        "\"authorNames\":[\"Ann Lee, Bo Chen\"],\"keywords\":[\"work\",\"home\",\"phone\",\"Call Bo\"]}\n");

    r = runProcess(QUIVANE_SUMMARY, {write("E.org", "").string()});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "{\"textContent\":\"\",\"title\":\"E\",\"keywords\":[]}\n");
}

TEST_F(Summary, TitleAndDescriptionFromKeywordsOfAnyCase) {
    const auto a = quivane::ImportExtension::attributes(
        u"#+title: Weekly plan\n#+Description: What the week holds\n* work\n* Plan :work:\n", u"x");
    EXPECT_EQ(a.title, u"Weekly plan");
    EXPECT_EQ(a.contentDescription, u"What the week holds");
    EXPECT_FALSE(a.authorNames);
    // A heading equal to a tag is listed as both.
    EXPECT_EQ(a.keywords, (std::vector<std::u16string>{u"work", u"work", u"Plan"}));
    EXPECT_EQ(
        quivane::ImportExtension::json(a),
        "{\"textContent\":\"#+title: Weekly plan\\n#+Description: What the week holds\\n* work\\n* Plan "
        ":work:\\n\",\"title\":\"Weekly plan\",\"contentDescription\":\"What the week holds\","
        "\"keywords\":[\"work\",\"work\",\"Plan\"]}");
}

// Control characters come out escaped and a broken character replaced, so
// what prints is valid UTF-8 JSON whatever the notes hold.
TEST_F(Summary, ControlAndBrokenCharactersStillGiveValidJSON) {
    const auto r = runProcess(QUIVANE_SUMMARY, {write("C.org", "* a\x01"
                                                               "b\x0c"
                                                               "c\x1f"
                                                               "d\n")
                                                    .string()});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("\"keywords\":[\"a\\u0001b\\fc\\u001fd\"]"), std::string::npos) << r.out;
    const auto a =
        quivane::ImportExtension::attributes(std::u16string(u"* x") + char16_t(0xD800) + u"y\n", u"t");
    EXPECT_NE(quivane::ImportExtension::json(a).find("\"keywords\":[\"x\xEF\xBF\xBDy\"]"), std::string::npos);
}

TEST_F(Summary, CrLfLinesGiveTheSameAttributes) {
    const auto lf = quivane::ImportExtension::attributes(
        u"#+TITLE: Plan\n#+AUTHOR: Ann\n#+FILETAGS: :work:\n* TODO Call Bo :phone:\n", u"x");
    const auto crlf = quivane::ImportExtension::attributes(
        u"#+TITLE: Plan\r\n#+AUTHOR: Ann\r\n#+FILETAGS: :work:\r\n* TODO Call Bo :phone:\r\n", u"x");
    EXPECT_EQ(crlf.title, lf.title);
    EXPECT_EQ(crlf.authorNames, lf.authorNames);
    EXPECT_EQ(crlf.keywords, (std::vector<std::u16string>{u"work", u"phone", u"Call Bo"}));
    EXPECT_EQ(crlf.keywords, lf.keywords);
}

TEST_F(Summary, UnreadableFilesFailAndPrintNothing) {
    const auto latin1 = write("latin.org", "* Caf\xE9\n");
    auto r = runProcess(QUIVANE_SUMMARY, {latin1.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Can't read " + latin1.string() + ": it is not valid UTF-8\n");
    r = runProcess(QUIVANE_SUMMARY, {root.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Can't read " + root.string() + ": it is not a regular file\n");
    // A byte-order mark is no part of the text.
    r = runProcess(QUIVANE_SUMMARY, {write("bom.org", "\xEF\xBB\xBF#+TITLE: Bom\n").string()});
    EXPECT_EQ(r.out, "{\"textContent\":\"#+TITLE: Bom\\n\",\"title\":\"Bom\",\"keywords\":[]}\n");
}

} // namespace
