#include <gtest/gtest.h>

#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/OrgLinkReaders.h"
#include "OrgCore/Support/Utf.h"
#include "ShellTesting.h"

namespace quivane {
namespace {

using testing::ManualClock;
using Kind = LinkReaders::AppLink::Kind;

std::optional<LinkReaders::AppLink> app(const char* url) { return OrgLinkReaders().appLink(utf8ToUtf16(url)); }

TEST(OrgLinkReaders, ApplicationLinks) {
    EXPECT_EQ(app("quivane://capture")->kind, Kind::capture);
    EXPECT_EQ(app("quivane://capture")->templateKey, std::nullopt);
    EXPECT_EQ(app("quivane://capture?template=inbox")->templateKey, u"inbox");
    EXPECT_EQ(app("quivane://capture?template=")->templateKey, u"");
    EXPECT_EQ(app("quivane://capture?template")->templateKey, std::nullopt);
    EXPECT_EQ(app("quivane://capture?template=t&text=Buy%20milk%20%25%5E%7Ba%7D")->text, u"Buy milk %^{a}");
    EXPECT_EQ(LinkReaders::AppLink::capture(u"t", u"a b&c").url(),
              u"quivane://capture?template=t&text=a%20b%26c");
    EXPECT_FALSE(app("quivane://entry?path=/a.org"));
    for (const char* bad : {"12x", "", "99999999999999999999", "++1"})
        EXPECT_FALSE(app((std::string("quivane://entry?path=/a.org&offset=") + bad).c_str())) << bad;
    EXPECT_EQ(app("quivane://entry?path=/a.org&offset=+12")->offset, 12);
    EXPECT_EQ(app("quivane://entry?path=/a.org&offset=-3")->offset, -3);
    const auto entry = app("quivane://entry?offset=5&path=/a%20b.org&path=/c.org");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->kind, Kind::entry);
    EXPECT_EQ(entry->path, u"/a b.org");
    EXPECT_EQ(entry->offset, 5);
    EXPECT_EQ(app("quivane://agenda/anything")->kind, Kind::agenda);
    EXPECT_EQ(app("quivane://clock")->kind, Kind::clock);
    EXPECT_FALSE(app("quivane://settings"));
    EXPECT_FALSE(app("quivane:agenda"));
    EXPECT_FALSE(app("https://agenda"));
}

TEST(OrgLinkReaders, OrgProtocolThroughTheHub) {
    AppCommands hub(std::make_shared<ManualClock>(), std::make_shared<OrgLinkReaders>());
    std::vector<std::u16string> copied;
    hub.copyText = [&](const std::u16string& text) { copied.push_back(text); };
    // Storing says what it stored and leaves the clipboard alone.
    hub.handle(u"org-protocol://store-link?url=https%3A%2F%2Fexample.org%2Fa&title=A%20page");
    EXPECT_EQ(hub.message(), u"Stored: A page");
    ASSERT_EQ(hub.storedLinks().size(), 1u);
    EXPECT_EQ(hub.storedLinks()[0].link, u"https://example.org/a");
    EXPECT_TRUE(copied.empty());

    hub.handle(u"org-protocol://capture?template=t&url=https%3A%2F%2Fexample.org&title=T&body=quote");
    ASSERT_TRUE(hub.captureRequest());
    EXPECT_EQ(hub.captureRequest()->templateKey, u"t");
    EXPECT_EQ(hub.captureRequest()->properties.at(u"link"), u"https://example.org");
    EXPECT_EQ(hub.runRequest()->id, u"app.capture");

    // A bad escape is a clear error, and nothing is stored.
    hub.handle(u"org-protocol://store-link?url=https%3A%2F%2Fexample.org%2Fb&title=100%");
    EXPECT_EQ(hub.message()->rfind(u"The org-protocol link has a \"%\" that is not followed by two hexadecimal digits", 0), 0u);
    EXPECT_EQ(hub.storedLinks().size(), 1u);
    hub.handle(u"org-protocol://store-link?url=%FF");
    EXPECT_EQ(hub.message()->rfind(u"The org-protocol link has percent escapes that do not make UTF-8 text", 0), 0u);

    hub.handle(u"quivane://entry?path=/n.org&offset=7");
    ASSERT_TRUE(hub.jumpRequest());
}

} // namespace
} // namespace quivane
