#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Support/SmallMap.h"

using namespace quivane;

// Every change applied to a SmallMap and a std::map alike leaves the same
// entries in the same order, and finds answer alike for keys of any form.
TEST(SmallMap, ReadsAndChangesLikeAStdMap) {
    SmallMap<std::u16string, std::u16string> small;
    std::map<std::u16string, std::u16string> big;
    const std::vector<std::pair<std::u16string, std::u16string>> inserts = {
        {u"STYLE", u"habit"},    {u"ARCHIVE", u"a"}, {u"EFFORT", u"1:00"},
        {u"ARCHIVE", u"second"}, {u"Z", u""},        {u"", u"x"}};
    for (const auto& [k, v] : inserts) {
        EXPECT_EQ(small.emplace(k, v).second, big.emplace(k, v).second) << std::string(k.begin(), k.end());
    }
    small[u"EFFORT"] += u" more";
    big[u"EFFORT"] += u" more";
    small[u"NEW"] = u"n";
    big[u"NEW"] = u"n";
    using Entries = std::vector<std::pair<std::u16string, std::u16string>>;
    EXPECT_EQ(Entries(small.begin(), small.end()), Entries(big.begin(), big.end()));
    EXPECT_EQ(Entries(small.rbegin(), small.rend()), Entries(big.rbegin(), big.rend()));
    for (const std::u16string_view key : {u"ARCHIVE", u"", u"Z", u"MISSING", u"ARCHIV", u"ARCHIVES"}) {
        const auto it = small.find(key);
        const auto jt = big.find(std::u16string(key));
        ASSERT_EQ(it == small.end(), jt == big.end());
        if (it != small.end()) {
            EXPECT_EQ(it->second, jt->second);
        }
        EXPECT_EQ(small.count(key), big.count(std::u16string(key)));
    }
    EXPECT_EQ(small.at(u"ARCHIVE"), u"a");
    EXPECT_THROW(small.at(u"MISSING"), std::out_of_range);
    EXPECT_EQ(small, (SmallMap<std::u16string, std::u16string>{{u"Z", u""},
                                                               {u"NEW", u"n"},
                                                               {u"STYLE", u"habit"},
                                                               {u"", u"x"},
                                                               {u"EFFORT", u"1:00 more"},
                                                               {u"ARCHIVE", u"a"}}));
}

TEST(OptionalBox, CopiesAndComparesItsValue) {
    OptionalBox<std::vector<int>> none;
    OptionalBox<std::vector<int>> some(std::vector<int>{1, 2});
    OptionalBox<std::vector<int>> copy = some;
    EXPECT_FALSE(none);
    ASSERT_TRUE(copy);
    EXPECT_NE(&*copy, &*some);
    EXPECT_EQ(copy, some);
    EXPECT_NE(none, some);
    copy = std::optional<std::vector<int>>(std::vector<int>{3});
    EXPECT_NE(copy, some);
    EXPECT_EQ(some->size(), 2u);
    copy = none;
    EXPECT_EQ(copy, none);
    EXPECT_EQ(some.optional(), std::optional<std::vector<int>>(std::vector<int>{1, 2}));
}

// A box stands where an optional text stood: compared with a value, an
// optional or nothing, and given a value, as the optional was.
TEST(OptionalBox, StandsInForAnOptional) {
    using Box = OptionalBox<std::u16string>;
    using Optional = std::optional<std::u16string>;
    const Box none, done(std::u16string(u"DONE"));
    EXPECT_TRUE(none == std::nullopt);
    EXPECT_TRUE(none == Optional());
    EXPECT_FALSE(none == Optional(u"DONE"));
    EXPECT_FALSE(none == u"DONE");
    EXPECT_FALSE(done == std::nullopt);
    EXPECT_FALSE(done == Optional());
    EXPECT_TRUE(done == Optional(u"DONE"));
    EXPECT_TRUE(Optional(u"DONE") == done);
    EXPECT_TRUE(done == u"DONE");
    EXPECT_TRUE(done != u"TODO");
    EXPECT_EQ(none.value_or(u"-"), u"-");
    EXPECT_EQ(done.value_or(u"-"), u"DONE");
    const Optional asOptional = done;
    EXPECT_EQ(asOptional, Optional(u"DONE"));
    Box set;
    set = u"NEXT";
    EXPECT_TRUE(set == u"NEXT");
    set = Optional();
    EXPECT_FALSE(set);
}
