#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "OrgApp/Settings/TrustStore.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

class TrustStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quivane-trust-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path file() const { return dir_ / "data" / "trusted.json"; }
    void write(const std::string& text) {
        fs::create_directories(file().parent_path());
        std::ofstream(file()) << text;
    }
    nlohmann::json stored() const {
        std::ifstream in(file());
        std::stringstream s;
        s << in.rdbuf();
        return nlohmann::json::parse(s.str());
    }
    fs::path dir_;
};

TEST_F(TrustStoreTest, KeysSeparateEveryChangeOfPathOrCode) {
    // SHA-256 of a single NUL byte.
    EXPECT_EQ(TrustStore::key(u"", u""), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
    EXPECT_NE(TrustStore::key(u"ab", u"c"), TrustStore::key(u"a", u"bc"));
    EXPECT_NE(TrustStore::key(u"/n/a.org", u"echo hi"), TrustStore::key(u"/n/a.org", u"echo hi\n"));
    EXPECT_NE(TrustStore::key(u"/n/a.org", u"echo hi"), TrustStore::key(u"/n/b.org", u"echo hi"));
    EXPECT_NE(TrustStore::key(u"/n/a.org", u"x"), TrustStore::key(u"/n/./a.org", u"x"));
    EXPECT_EQ(TrustStore::key(u"/n/a.org", u"x").size(), 64u);
    // A lone surrogate is not folded into U+FFFD, which would give two
    // different texts one key.
    EXPECT_NE(TrustStore::key(u"/n/a.org", std::u16string(1, char16_t(0xD800))),
              TrustStore::key(u"/n/a.org", u"\uFFFD"));
    EXPECT_EQ(TrustStore::key(u"/n/\u00e9.org", u"\U0001F600"), TrustStore::key(u"/n/\u00e9.org", u"\U0001F600"));
}

TEST_F(TrustStoreTest, TheFileIsPrivateAndAFileOthersMayWriteIsIgnored) {
    {
        TrustStore store(file());
        store.trust(u"/n/a.org", u"ls");
    }
    struct stat st {};
    ASSERT_EQ(::stat(file().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (const mode_t mode : {0620, 0602}) {
        ::chmod(file().c_str(), mode);
        EXPECT_FALSE(TrustStore(file()).isTrusted(u"/n/a.org", u"ls")) << std::oct << mode;
    }
    // A second trust replaces the file keeping its mode, so it stays ignored
    // until the user mends the mode.
    ::chmod(file().c_str(), 0644);
    EXPECT_TRUE(TrustStore(file()).isTrusted(u"/n/a.org", u"ls"));
}

TEST_F(TrustStoreTest, ForgettingRemovesEveryKeyAndTheFile) {
    TrustStore store(file());
    store.trust(u"/n/a.org", u"ls");
    store.forget();
    EXPECT_FALSE(store.isTrusted(u"/n/a.org", u"ls"));
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_NO_THROW(store.forget()); // nothing left to remove
    EXPECT_FALSE(TrustStore(file()).isTrusted(u"/n/a.org", u"ls"));
}

TEST_F(TrustStoreTest, AMissingFileIsCreatedOnTheFirstTrustAndReadBack) {
    {
        TrustStore store(file());
        EXPECT_FALSE(store.isTrusted(u"/n/a.org", u"ls"));
        store.trust(u"/n/a.org", u"ls");
        store.trust(u"/n/a.org", u"ls");
        EXPECT_TRUE(store.isTrusted(u"/n/a.org", u"ls"));
    }
    const nlohmann::json keys = stored();
    ASSERT_TRUE(keys.is_array());
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0], TrustStore::key(u"/n/a.org", u"ls"));
    TrustStore again(file());
    EXPECT_TRUE(again.isTrusted(u"/n/a.org", u"ls"));
    EXPECT_FALSE(again.isTrusted(u"/n/a.org", u"ls -l"));
}

TEST_F(TrustStoreTest, ADamagedFileTrustsNothingAndIsReplacedWhole) {
    for (const std::string bad : {"{\"a\": 1}", "[1, 2]", "not json", "[]"}) {
        write(bad);
        TrustStore store(file());
        EXPECT_FALSE(store.isTrusted(u"", u"")) << bad;
        store.trust(u"/p.org", u"code");
        const nlohmann::json keys = stored();
        ASSERT_EQ(keys.size(), 1u) << bad;
        EXPECT_EQ(keys[0], TrustStore::key(u"/p.org", u"code"));
    }
}

TEST_F(TrustStoreTest, AnUnwritableFolderKeepsTheTrustInMemory) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "data") << "a file where the folder should be";
    TrustStore store(file());
    store.trust(u"/p.org", u"code");
    EXPECT_TRUE(store.isTrusted(u"/p.org", u"code"));
}

} // namespace
} // namespace quivane
