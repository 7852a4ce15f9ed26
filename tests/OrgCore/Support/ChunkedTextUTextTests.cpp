#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "OrgCore/Support/ChunkedText.h"
#include "OrgCore/Support/ChunkedTextUText.h"
#include "OrgCore/Support/Regex.h"

using namespace quivane;

namespace {

using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Lines of mixed-case words with CR LF breaks and astral characters now and
// then, long enough for many chunks, edited so that the chunks are uneven.
std::pair<ChunkedText, std::u16string> sample() {
    std::u16string flat;
    for (int k = 0; flat.size() < 60000; ++k) {
        flat += k % 5 ? u"Ab cd" : u"x😀b";
        flat += k % 7 ? u" " : (k % 2 ? u"\r\n" : u"\n");
    }
    ChunkedText text(flat);
    for (std::size_t at : {std::size_t{4095}, std::size_t{20001}, std::size_t{33333}}) {
        text = text.replaced(at, at + 1, u"😀");
        flat.replace(at, 1, u"😀");
    }
    return {text, flat};
}

Spans overUText(const Regex& regex, const ChunkedText& text) {
    ChunkedTextUText input(text);
    auto matcher = regex.matcher(input.get());
    Spans out;
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status) && U_SUCCESS(status))
        out.emplace_back(matcher->start64(status), matcher->end64(status));
    EXPECT_TRUE(U_SUCCESS(status));
    return out;
}

Spans overString(const Regex& regex, const std::u16string& flat) {
    Spans out;
    for (const Regex::Match& m : regex.findAll(flat)) out.emplace_back(m.start(), m.end());
    return out;
}

} // namespace

TEST(ChunkedTextUText, RegexesFindWhatTheyFindInTheFlatString) {
    const auto [text, flat] = sample();
    struct Case {
        std::u16string pattern;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {u"ab c", Regex::caseInsensitive},
        {u"😀b", Regex::none},
        {u"^x", Regex::multiline},
        {u"d$", Regex::multiline},
        {u"(?<=\\n)Ab", Regex::none},
        {u"\\b\\w+\\b(?= x)", Regex::none},
        {u"😀", Regex::caseInsensitive},
        {u"zzz", Regex::none},
    };
    for (const Case& c : cases) {
        const Regex regex(c.pattern, c.flags);
        const Spans expected = overString(regex, flat);
        EXPECT_EQ(overUText(regex, text), expected) << "pattern " << std::string(c.pattern.begin(), c.pattern.end());
        if (c.pattern != u"zzz") {
            EXPECT_FALSE(expected.empty()) << "pattern " << std::string(c.pattern.begin(), c.pattern.end());
        }
    }
}

TEST(ChunkedTextUText, ExtractsAcrossChunksAndReportsAShortBuffer) {
    const auto [text, flat] = sample();
    ChunkedTextUText input(text);
    std::u16string out(9000, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = utext_extract(input.get(), 3000, 12000, reinterpret_cast<UChar*>(out.data()),
                                    static_cast<int32_t>(out.size()), &status);
    EXPECT_EQ(status, U_STRING_NOT_TERMINATED_WARNING);
    EXPECT_EQ(n, 9000);
    EXPECT_EQ(out, flat.substr(3000, 9000));

    status = U_ZERO_ERROR;
    EXPECT_EQ(utext_extract(input.get(), 0, 100, nullptr, 0, &status), 100);
    EXPECT_EQ(status, U_BUFFER_OVERFLOW_ERROR);
}

TEST(ChunkedTextUText, HoldsItsOwnVersionAndReadsAnEmptyText) {
    const Regex regex(u"b");
    std::optional<ChunkedTextUText> input;
    {
        const ChunkedText gone(u"abcab");
        input.emplace(gone);
    }
    auto matcher = regex.matcher(input->get());
    UErrorCode status = U_ZERO_ERROR;
    ASSERT_TRUE(matcher->find(status));
    EXPECT_EQ(matcher->start64(status), 1);
    // A clone, as a matcher makes, outlives the UText it was made from.
    input.reset();
    ASSERT_TRUE(matcher->find(status));
    EXPECT_EQ(matcher->start64(status), 4);

    ChunkedTextUText empty{ChunkedText()};
    auto none = regex.matcher(empty.get());
    EXPECT_FALSE(none->find(status));
    EXPECT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(utext_nativeLength(empty.get()), 0);
}
