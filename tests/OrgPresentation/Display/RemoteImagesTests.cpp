/*
 * Checks how remote pictures are fetched, shared between requests, kept in memory and stored in a
 * folder. A request returns bytes when they are at hand; otherwise it starts or joins a fetch and
 * its callback runs once that ends. The fixture replaces the network with a fetch that the tests
 * finish by hand, so the state while loading can be examined without timing. The mode passed with
 * a request decides whether the folder is used.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "OrgPresentation/Display/RemoteImages.h"

using namespace quivane;
using Mode = RemoteImages::Mode;

namespace {

// A fetch that finishes only when the test says so.
struct HeldFetch {
    // Held in the order of the requests. Calling an entry's second part ends that fetch, with
    // bytes for success or nullopt for failure.
    std::vector<std::pair<std::string, RemoteImages::Done>> pending;
    RemoteImages::Fetch fetch() {
        // The function keeps a pointer to this object, which must therefore outlive the images
        // object that uses it and stay in place.
        return [this](const std::string& url, RemoteImages::Done done) {
            pending.emplace_back(url, std::move(done));
        };
    }
};

// The folder name includes the running test's name, so tests do not read each other's files.
struct RemoteImagesTest : ::testing::Test {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("remote-images-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    HeldFetch held;
    // Must be declared after the folder and the fetch, since members are initialised in order and
    // this one uses both.
    RemoteImages images{folder, held.fetch()};
    void TearDown() override { std::filesystem::remove_all(folder); }
};

TEST_F(RemoteImagesTest, FileNamesFromTheAddressAsWritten) {
    // The name is 64 hex digits followed by the address's extension.
    EXPECT_EQ(images.file("https://example.com/img/cat.png").filename(),
              "598f4d901054e98b5e00e0a2dcf0a4c89f477c37ced939080eb739b1023752ab.png");
    // The address is taken as written: a scheme in capitals gives another file.
    EXPECT_NE(images.file("HTTPS://example.com/img/cat.png"), images.file("https://example.com/img/cat.png"));
    EXPECT_EQ(images.file("https://example.com/img/cat").filename().string().size(), 64u);
    // Doubtful endings are left out altogether, so an escaped slash cannot reach the file name and
    // just the 64 digits remain.
    for (const char* url : {"https://e.com/a.p%2Fng", "https://e.com/a.png%2f..", "https://e.com/"})
        EXPECT_EQ(images.file(url).filename().string().size(), 64u) << url;
    EXPECT_EQ(images.file("https://e.com/a.gif?size=2").extension(), ".gif");
    EXPECT_EQ(images.file("https://e.com/a.png").parent_path(), folder);
}

TEST_F(RemoteImagesTest, OneFetchForRequestsWhileLoadingCallbacksInOrder) {
    std::vector<std::string> calls;
    const std::string url = "HTTP://example.com/a.png";
    // The callback records the version to show that it has already risen to 1 when callbacks run.
    EXPECT_FALSE(images.data(url, Mode::download,
                             [&] { calls.push_back("first v" + std::to_string(images.version())); }));
    EXPECT_FALSE(images.data(url, Mode::download, [&] { calls.push_back("second"); }));
    ASSERT_EQ(held.pending.size(), 1u);
    held.pending[0].second(std::string("PNG"));
    EXPECT_EQ(calls, (std::vector<std::string>{"first v1", "second"}));
    // Bytes already in memory are returned at once, and the callback is dropped.
    EXPECT_EQ(images.data(url, Mode::download, [&] { calls.push_back("never"); }), "PNG");
    // Skip mode yields nothing even though the bytes are in memory.
    EXPECT_FALSE(images.data(url, Mode::skip, [&] { calls.push_back("never"); }));
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(RemoteImagesTest, FailureIsForGoodAndOtherSchemesAreRefused) {
    int called = 0;
    // A refused address starts no fetch and gets no callback.
    for (const char* url : {"file:///etc/passwd", "ftp://e.com/a.png", "example.com/a.png"})
        EXPECT_FALSE(images.data(url, Mode::download, [&] { ++called; }));
    EXPECT_TRUE(held.pending.empty());
    images.data("https://e.com/missing.png", Mode::cache, [&] { ++called; });
    held.pending.at(0).second(std::nullopt);
    EXPECT_EQ(called, 1);
    // A failure raises the version and calls back just as a success does; a later request for it
    // neither fetches nor calls back, even in another mode.
    EXPECT_EQ(images.version(), 1u);
    EXPECT_FALSE(images.data("https://e.com/missing.png", Mode::download, [&] { ++called; }));
    EXPECT_EQ(held.pending.size(), 1u);
    EXPECT_EQ(called, 1);
}

TEST_F(RemoteImagesTest, CacheModeReadsTheFolderFirstAndWritesAfterAFetch) {
    const std::string url = "https://e.com/b.png";
    images.data(url, Mode::cache, [] {});
    held.pending.at(0).second(std::string("BYTES"));
    std::ifstream in(images.file(url), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "BYTES");

    HeldFetch again;
    // A second object on the same folder has nothing in memory, so the bytes can come only from
    // the file.
    RemoteImages later(folder, again.fetch());
    EXPECT_EQ(later.data(url, Mode::cache, [] {}), "BYTES");
    EXPECT_TRUE(again.pending.empty());
    // A download-mode fetch writes nothing, even when a cache-mode request joins it.
    const std::string other = "https://e.com/c.png";
    // The first request starts the fetch and settles that nothing is written; the second merely
    // waits for it.
    later.data(other, Mode::download, [] {});
    later.data(other, Mode::cache, [] {});
    again.pending.at(0).second(std::string("C"));
    EXPECT_FALSE(std::filesystem::exists(later.file(other)));
}

} // namespace
