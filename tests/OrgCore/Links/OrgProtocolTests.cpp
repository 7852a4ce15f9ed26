/*
 * Checks how org-protocol links are read and built. parse turns a url into a StoreLink or Capture
 * request, gives nothing for a url it does not recognise, and throws OrgProtocolError when an
 * escape cannot be decoded. Query urls and slash-separated urls with the same data must give equal
 * requests. The helpers for queries, pieces, names and slashes are also tested alone.
 */
#include <gtest/gtest.h>

#include "OrgCore/Links/OrgProtocol.h"

using namespace quivane;
using namespace quivane::OrgProtocol;

TEST(OrgProtocol, StoreLinkInBothForms) {
    const Request expected = StoreLink{u"file:///tmp/a.txt", u"A note"};
    for (const auto* url : {u"org-protocol://store-link?url=file%3A%2F%2F%2Ftmp%2Fa.txt&title=A%20note",
                            u"org-protocol://store-link/?url=file%3A%2F%2F%2Ftmp%2Fa.txt&title=A%20note",
                            u"org-protocol://store-link://file%3A%2F%2F%2Ftmp%2Fa.txt/A%20note"})
        EXPECT_EQ(parse(url), expected);
    EXPECT_EQ(parse(u"org-protocol:/store-link:/x"), (Request{StoreLink{u"x", std::nullopt}}));
    EXPECT_FALSE(parse(u"org-protocol://store-link"));
    // A title alone is enough for a request: the missing url becomes an empty string, while a
    // missing title stays nullopt.
    EXPECT_EQ(parse(u"org-protocol://store-link?title=T"), (Request{StoreLink{u"", u"T"}}));
    EXPECT_FALSE(parse(u"org-protocol://Capture?x=1"));
    EXPECT_FALSE(parse(u"ORG-PROTOCOL://capture?x=1"));
}

TEST(OrgProtocol, Capture) {
    const Capture full{u"t",
                       {{u"description", u"Page"},
                        {u"initial", u"Text"},
                        {u"link", u"s://h/p"},
                        {u"annotation", u"[[s://h/p][Page]]"},
                        {u"type", u"s"}}};
    EXPECT_EQ(parse(u"org-protocol://capture?template=t&url=s%3A%2F%2Fh%2Fp&title=Page&body=Text"), Request{full});
    EXPECT_EQ(parse(u"org-protocol://capture:/t/s%3A%2F%2Fh%2Fp/Page/Text"), Request{full});
    Capture untemplated = full;
    untemplated.templateKey.reset();
    EXPECT_EQ(parse(u"org-protocol://capture:/s%3A%2F%2Fh%2Fp/Page/Text"), Request{untemplated});

    const auto blank = std::get<Capture>(*parse(u"org-protocol://capture?url=s%3A%2F%2Fh%2Fp&title=%20"));
    // A blank title cannot label the link, so the annotation repeats the url, yet description
    // keeps the blank as given.
    EXPECT_EQ(blank.properties.at(u"annotation"), u"[[s://h/p][s://h/p]]");
    EXPECT_EQ(blank.properties.at(u"description"), u" ");

    // Without a url, link and type are left out of the map, but annotation stays as an empty
    // string. An empty template counts as none.
    const Capture bare{std::nullopt, {{u"description", u""}, {u"initial", u"x"}, {u"annotation", u""}}};
    EXPECT_EQ(parse(u"org-protocol://capture?template=&body=x"), Request{bare});
}

TEST(OrgProtocol, PiecesPairsAndSanitising) {
    // A plus becomes a space before escapes are decoded, so %2B survives as a plus. A value ends
    // at a second equals sign, and repeated keys stay in order.
    EXPECT_EQ(query(u"a=a+b&k=a=b&k&x=%2B"),
              (Pairs{{u"a", u"a b"}, {u"k", u"a"}, {u"k", std::nullopt}, {u"x", u"+"}}));
    EXPECT_EQ(split(u"a//b?c/"), (std::vector<std::u16string>{u"a", u"b", u"c", u""}));
    // Three names take the first three values; the two left over, v and lone, are read as a key
    // and its value.
    EXPECT_EQ(assign({u"1", u"2", u"k", u"v", u"lone"}, {u"a", u"b", u"c"}),
              (Assigned{{u"a", u"1"}, {u"b", u"2"}, {u"c", u"k"}, {u"v", u"lone"}}));
    EXPECT_EQ(sanitize(u"s:/host/page"), u"s://host/page");
    EXPECT_EQ(sanitize(u"s://host//page"), u"s://host/page");
    EXPECT_EQ(sanitize(u"host/page"), u"host/page");
    EXPECT_EQ(sanitize(u""), u"");
    EXPECT_EQ(sanitize(u"file:///tmp//a"), u"file:///tmp/a");
    // An absent argument drops its parameter, whereas an empty one is still written, as body= is.
    EXPECT_EQ(captureURL(std::nullopt, u"a b", u"T.", u""), u"org-protocol://capture?url=a%20b&title=T%2E&body=");
    EXPECT_EQ(captureURL(u"x", std::nullopt, u"Grüße", u"日本"), u"org-protocol://capture?template=x&title=Grüße&body=日本");
}

TEST(OrgProtocol, BadEncodingsAreClearErrors) {
    // The first two urls have broken percent escapes. The last two decode to bytes that are not
    // UTF-8: FF never occurs in it, and C3 needs a continuation byte, which 28 is not.
    for (const auto* url : {u"org-protocol://store-link?url=a%2&title=t", u"org-protocol://capture?title=%zz",
                            u"org-protocol://capture:/s%FF/x", u"org-protocol://store-link?url=%C3%28"})
        EXPECT_THROW(parse(url), OrgProtocolError) << std::u16string(url).size();
}
