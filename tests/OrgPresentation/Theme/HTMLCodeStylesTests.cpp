/*
 * Checks the CSS and token classes used for highlighted code in HTML. The style sheet is built
 * from a theme's own colour tables, light rules first and dark ones inside a media query. The
 * style object pairs that sheet with a function that runs a highlighter and turns its categories
 * into class names. A stub highlighter with a fixed answer keeps the second part independent of
 * real parsing.
 */
#include <gtest/gtest.h>

#include "OrgPresentation/Theme/HTMLCodeStyles.h"
#include "tests/OrgPresentation/PresentationTesting.h"

using namespace quivane;

namespace {

// Gives the stored answer for python and nothing for other languages, whatever the code text is.
struct FixedHighlighter : CodeHighlighter {
    std::vector<CodeHighlight> answer;
    // Counts requests so a test can see when the highlighter is asked.
    int calls = 0;
    std::vector<CodeHighlight> highlights(std::u16string_view language, std::u16string_view) override {
        ++calls;
        return language == u"python" ? answer : std::vector<CodeHighlight>{};
    }
};

} // namespace

TEST(HTMLCodeStyle, StyleSheetOfTheDefaultTheme) {
    EXPECT_EQ(htmlCodeStyleSheet(ThemeSpec::defaults()),
              u".org-keyword { color: #cf222e; } .org-string { color: #0a3069; } .org-comment { color: #6e7781; } "
              u".org-function-name { color: #8250df; } .org-type { color: #953800; } .org-constant { color: #1b7c83; "
              u"} .org-property-name { color: #0550ae; } .org-label { color: #8250df; }\n"
              u"@media (prefers-color-scheme: dark) { .org-keyword { color: #ff7b72; } .org-string { color: #a5d6ff; "
              u"} .org-comment { color: #8b949e; } .org-function-name { color: #d2a8ff; } .org-type { color: #ffa657; "
              u"} .org-constant { color: #56d4dd; } .org-property-name { color: #79c0ff; } .org-label { color: "
              u"#d2a8ff; } }\n");
}

TEST(HTMLCodeStyle, StyleSheetsOfSparseThemes) {
    ThemeSpec empty;
    empty.light[u"background"] = RGBA{1, 1, 1, 1};
    // A background colour yields no rule, and the newline that ends the light part is written even
    // when there are no rules.
    EXPECT_EQ(htmlCodeStyleSheet(empty), u"\n");

    ThemeSpec darkOnly;
    darkOnly.dark[u"syntax-number"] = RGBA{1, 0, 0, 1};
    EXPECT_EQ(htmlCodeStyleSheet(darkOnly), u"\n@media (prefers-color-scheme: dark) { .org-constant { color: #ff0000; } }\n");

    // Only the theme's own tables count, and alpha below 1 writes eight digits.
    ThemeSpec light;
    // Label is set first but keyword is written first, because rules follow the sheet's fixed
    // order. Alpha 0.2 is 51 of 255, hence the trailing 33.
    light.light[u"syntax-label"] = RGBA{0, 0, 1, 0.2};
    light.light[u"syntax-keyword"] = RGBA{0, 0, 1, 1};
    EXPECT_EQ(htmlCodeStyleSheet(light), u".org-keyword { color: #0000ff; } .org-label { color: #0000ff33; }\n");
}

TEST(HTMLCodeStyle, ClassesMapCategoriesAndDropUnclassedTokens) {
    auto h = std::make_shared<FixedHighlighter>();
    // Number, constant and escape share one class, yet their adjacent ranges must stay separate.
    // Operator and punctuation have no class, so eight tokens give six ranges.
    h->answer = {{{0, 2}, SyntaxCategory::keyword},  {{3, 4}, SyntaxCategory::operator_},
                 {{5, 6}, SyntaxCategory::number},   {{6, 7}, SyntaxCategory::constant},
                 {{7, 9}, SyntaxCategory::escape},   {{9, 10}, SyntaxCategory::variable},
                 {{10, 11}, SyntaxCategory::punctuation}, {{11, 12}, SyntaxCategory::tag}};
    const HTMLCodeStyle style = makeHTMLCodeStyle(h, ThemeSpec::defaults());
    EXPECT_EQ(style.css, htmlCodeStyleSheet(ThemeSpec::defaults()));
    using C = HTMLCodeStyle::ClassedRange;
    EXPECT_EQ(style.classes(u"python", u"whatever"),
              (std::vector<C>{{{0, 2}, u"org-keyword"},
                              {{5, 6}, u"org-constant"},
                              {{6, 7}, u"org-constant"},
                              {{7, 9}, u"org-constant"},
                              {{9, 10}, u"org-variable-name"},
                              {{11, 12}, u"org-property-name"}}));
    EXPECT_TRUE(style.classes(u"cobol", u"x").empty());
    // One request per classes call and none while the style was built; the shared pointer lets the
    // test read the counter afterwards.
    EXPECT_EQ(h->calls, 2);
}
