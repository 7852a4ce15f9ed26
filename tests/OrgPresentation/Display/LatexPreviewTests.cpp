/*
 * Checks how LaTeX is found in text, rewritten for a math typesetter, and turned into cached
 * bitmaps. The first tests are pure text work: a source string goes in, and fragments with their
 * range, formula and style come out. The later ones drive a rendering cache through a stub
 * typesetter whose call counter tells a cache hit from a new typesetting. The last test runs two
 * threads against one cache to pin down how callers share work in progress.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "OrgPresentation/Display/LatexPreview.h"
#include "tests/OrgPresentation/PresentationTesting.h"

using namespace quivane;
using LatexPreview::Fragment;

namespace {

// Parses with the default settings and asks over the whole text, so fragment ranges in the tests
// are plain offsets into the fixture.
std::vector<Fragment> found(const std::u16string& text) {
    return LatexPreview::fragments(OrgParser::parse(text, OrgSettings::defaults()),
                                   {0, static_cast<std::int64_t>(text.size())});
}

TEST(LatexPreview, InlineDelimitersDecideStyle) {
    struct Case {
        std::u16string text;
        std::optional<std::u16string> latex;
        bool display;
    };
    // The delimiters go but a bare command such as \frac{1}{2} is its own formula and stays whole.
    // Nothing between the dollars, or only a blank, gives no fragment.
    const Case cases[] = {
        {u"$$x^2$$", u"x^2", true},
        {u"$x$", u"x", false},
        {u"$ $", std::nullopt, false},
        {u"$$", std::nullopt, false},
        {u"\\(a\\)", u"a", false},
        {u"\\[a\\]", u"a", true},
        {u"\\frac{1}{2}", u"\\frac{1}{2}", false},
    };
    for (const auto& c : cases) {
        // The text is passed as if it began at offset 3, so a result that counted from 0 would
        // fail the range check below. For "$x$" the expected range is {3, 6}.
        auto f = LatexPreview::fragment(c.text, {3, 3 + static_cast<std::int64_t>(c.text.size())});
        ASSERT_EQ(f.has_value(), c.latex.has_value()) << utf16ToUtf8(c.text);
        // Both sides agree that there is no fragment here, so there is nothing to dereference.
        if (!f) continue;
        EXPECT_EQ(f->latex, *c.latex) << utf16ToUtf8(c.text);
        EXPECT_EQ(f->display, c.display) << utf16ToUtf8(c.text);
        EXPECT_FALSE(f->environment);
        EXPECT_EQ(f->range, (TextRange{3, 3 + static_cast<std::int64_t>(c.text.size())}));
    }
}

// The body loses the white space at both ends when it is rewritten. Align and gather become their
// inner forms aligned and gathered, while equation vanishes and leaves just its body. A star on
// one end alone still pairs, as with gather and gather*, but differing names or an unhandled
// environment return the input unchanged.
TEST(LatexPreview, EnvironmentsRewrittenForMath) {
    EXPECT_EQ(LatexPreview::environment(u"\\begin{align*}\n a &= b\n\\end{align*}"),
              u"\\begin{aligned}a &= b\\end{aligned}");
    EXPECT_EQ(LatexPreview::environment(u"\\begin{equation}\n  E = mc^2\n\\end{equation}"), u"E = mc^2");
    EXPECT_EQ(LatexPreview::environment(u"\\begin{gather}x\\end{gather*}"),
              u"\\begin{gathered}x\\end{gathered}");
    for (std::u16string_view same : {u"\\begin{tabular}x\\end{tabular}", u"\\begin{align}x\\end{equation}"})
        EXPECT_EQ(LatexPreview::environment(same), same);
}

TEST(LatexPreview, FragmentsOfADocument) {
    const std::u16string text = u"Sum $a+b$ here.\n"
                                u"  \\begin{align*}\n  x &= 1\n  \\end{align*}\n"
                                u"#+begin_src latex\n$y$ \\(z\\)\n#+end_src\n"
                                u"Last \\[w\\]\n";
    // Three fragments are expected, not five: the $y$ and \(z\) inside the source block do not
    // count.
    auto fs = found(text);
    ASSERT_EQ(fs.size(), 3u);
    EXPECT_EQ(fs[0], (Fragment{{4, 9}, u"a+b", false, false}));
    auto envStart = static_cast<std::int64_t>(text.find(u"\\begin"));
    // The closing \end{align*} is 12 units long, so this is the offset just behind it. The start
    // skips the two blanks of indentation, which are not part of the fragment.
    auto envEnd = static_cast<std::int64_t>(text.find(u"\\end{align*}")) + 12;
    EXPECT_EQ(fs[1], (Fragment{{envStart, envEnd}, u"\\begin{aligned}x &= 1\\end{aligned}", true, true}));
    EXPECT_EQ(fs[2].latex, u"w");
    EXPECT_TRUE(fs[2].display);
    // A range that only reaches the first line finds only its fragment.
    EXPECT_EQ(LatexPreview::fragments(OrgParser::parse(text, OrgSettings::defaults()), {0, 6}).size(), 1u);
}

// Stands in for a real typesetter with fixed, predictable sizes. A test may change the width
// before rendering, and the formula \bad plays the one that cannot be typeset.
struct StubTypesetter : LatexPreview::MathTypesetter {
    int calls = 0;
    double width = 10, height = 5;
    std::optional<Typeset> typeset(std::u16string_view latex, bool, double fontSize, const RGBA&) override {
        ++calls;
        if (latex == u"\\bad") return std::nullopt;
        // The height grows with the font size: 5 at size 10, 6 at size 12.
        return Typeset{"pic", width, height * fontSize / 10, 4, 1};
    }
    std::optional<LatexPreview::Bitmap> paint(const Typeset&, int w, int h) override {
        // Four bytes a pixel; the byte budget test below counts on this.
        return LatexPreview::Bitmap{w, h,
                                    std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4), 255)};
    }
};

TEST(LatexPreview, RenderingsCachedByEveryInputFailuresToo) {
    StubTypesetter t;
    LatexPreview::RenderingCache cache;
    RGBA black{0, 0, 0, 1}, red{1, 0, 0, 1};
    auto r = cache.render(t, u"x", false, 10, black, 2);
    ASSERT_TRUE(r);
    // The scale multiplies the bitmap's size: 10 × 5 at scale 2 gives 20 × 10 pixels. The ascent
    // stays at the typesetter's unscaled 4.
    EXPECT_EQ(r->image->width, 20);
    EXPECT_EQ(r->image->height, 10);
    EXPECT_EQ(r->ascent, 4);
    // The same shared pointer comes back, not merely an equal picture.
    EXPECT_EQ(cache.render(t, u"x", false, 10, black, 2), r);
    EXPECT_EQ(t.calls, 1);
    // Four requests, each differing from the first in one input: font size, scale, colour, then
    // display style. Each must miss, so the count goes from 1 to 5.
    cache.render(t, u"x", false, 12, black, 2);
    cache.render(t, u"x", false, 10, black, 1);
    cache.render(t, u"x", false, 10, red, 2);
    cache.render(t, u"x", true, 10, black, 2);
    EXPECT_EQ(t.calls, 5);
    // The failure itself is remembered, so the second request adds no call and the count stops at
    // 6.
    EXPECT_FALSE(cache.render(t, u"\\bad", false, 10, black, 2));
    EXPECT_FALSE(cache.render(t, u"\\bad", false, 10, black, 2));
    EXPECT_EQ(t.calls, 6);
    // Whole numbers keep one decimal, as in 13.0, and the formula comes last in the key.
    EXPECT_EQ(LatexPreview::RenderingCache::key(u"x^2", true, 13, black, 2), "true|13.0|2.0|#000000|x^2");
    EXPECT_EQ(LatexPreview::RenderingCache::key(u"x", false, 12.5, red, 1.25), "false|12.5|1.25|#ff0000|x");
}

TEST(LatexPreview, ZeroSizeGivesNoneAndBudgetDropsOldest) {
    StubTypesetter t;
    t.width = 0;
    LatexPreview::RenderingCache cache;
    EXPECT_FALSE(cache.render(t, u"x", false, 10, {}, 2));
    t.width = 10;
    // Each picture is 20 × 10 pixels: 800 bytes; the budget holds two.
    LatexPreview::RenderingCache small(2000);
    for (auto s : {u"a", u"b", u"c"})
        small.render(t, s, false, 10, {}, 2);
    // A third picture would bring the total to 2400 bytes, over 2000, so "a" goes as the oldest
    // and 1600 bytes remain.
    EXPECT_EQ(small.count(), 2u);
    EXPECT_LE(small.bytes(), 2000u);
    int before = t.calls;
    small.render(t, u"c", false, 10, {}, 2);
    EXPECT_EQ(t.calls, before);
    // "a" was dropped, so it has to be typeset again, while "c" just above was still held.
    small.render(t, u"a", false, 10, {}, 2);
    EXPECT_EQ(t.calls, before + 1);
}

// The editor typesets ahead on a worker while the main thread may ask for
// the same formula: the second caller waits for the first one's picture.
TEST(LatexPreview, ConcurrentCallersOfOneKeyTypesetItOnce) {
    // Stretches typesetting to 50 ms so that the two requests overlap. The counter is atomic
    // because one thread raises it while the other polls it, and it goes up before the sleep to
    // signal that work has begun.
    struct Slow : StubTypesetter {
        std::atomic<int> started{0};
        std::optional<Typeset> typeset(std::u16string_view latex, bool display, double size,
                                       const RGBA& color) override {
            ++started;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return StubTypesetter::typeset(latex, display, size, color);
        }
    } t;
    LatexPreview::RenderingCache cache;
    std::shared_ptr<const LatexPreview::Rendering> first, second;
    std::thread worker([&] { first = cache.render(t, u"x", false, 10, {}, 2); });
    // Without this wait the main thread could ask first, and the check for an unfinished key would
    // prove nothing.
    while (t.started == 0)
        std::this_thread::yield();
    EXPECT_FALSE(cache.contains(LatexPreview::RenderingCache::key(u"x", false, 10, {}, 2)));
    second = cache.render(t, u"x", false, 10, {}, 2);
    // The worker writes "first", so it may be read only after the join.
    worker.join();
    EXPECT_EQ(t.started, 1);
    EXPECT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(cache.contains(LatexPreview::RenderingCache::key(u"x", false, 10, {}, 2)));
}

} // namespace
