/*
 * Checks how highlighter capture names become syntax categories, what names, theme slots and HTML
 * classes those categories carry, and how style roles compare and hash. A category found from a
 * capture is the payload that a syntax role later holds. The tests share no state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "OrgPresentation/Styles/StyleRole.h"
#include "tests/OrgPresentation/PresentationTesting.h"

using namespace quivane;

TEST(SyntaxCategory, FromCaptureNamesByTheirFirstPiece) {
    using C = SyntaxCategory;
    // Matching is case-sensitive and skips empty pieces, so ".type..x" gives type.
    // "string.escaped" shows that escape is matched as a prefix, ahead of the plain string rule.
    struct Case {
        std::string_view capture;
        std::optional<C> category;
    } cases[] = {
        {"function.call", C::function},     {"constant.builtin", C::constant},
        {"keyword.conditional", C::keyword}, {"string.special.symbol", C::string},
        {"string.escape", C::escape},        {"string.escaped", C::escape},
        {"character", C::string},            {"method.call", C::function},
        {"boolean", C::constant},            {"field", C::property},
        {"parameter", C::variable},          {"conditional", C::keyword},
        {"decorator", C::attribute},         {"punctuation.bracket", C::punctuation},
        {"operator", C::operator_},          {".type..x", C::type},
        {"Keyword", std::nullopt},           {"", std::nullopt},
        {"spell", std::nullopt},             {"_name", std::nullopt},
        {"embedded", std::nullopt},          {"...", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(syntaxCategoryFromCapture(c.capture), c.category) << c.capture;
}

TEST(SyntaxCategory, NamesSlotsAndClasses) {
    EXPECT_EQ(rawValue(SyntaxCategory::operator_), u"operator");
    for (SyntaxCategory c : allSyntaxCategories) EXPECT_EQ(syntaxCategoryFromRawValue(rawValue(c)), c);
    EXPECT_EQ(syntaxCategoryFromRawValue(u"Keyword"), std::nullopt);
    EXPECT_EQ(themeKey(SyntaxCategory::escape), u"syntax-number");
    // A category can lack a slot and still have a class: variable has no theme key but does have
    // an HTML class.
    EXPECT_EQ(themeKey(SyntaxCategory::variable), std::nullopt);
    EXPECT_EQ(htmlClass(SyntaxCategory::variable), u"org-variable-name");
    EXPECT_EQ(htmlClass(SyntaxCategory::punctuation), std::nullopt);
    EXPECT_EQ(htmlClass(SyntaxCategory::tag), u"org-property-name");
}

TEST(StyleRole, EqualityAndHashFollowThePayload) {
    EXPECT_EQ(StyleRole::heading(2), StyleRole::heading(2));
    EXPECT_NE(StyleRole::heading(2), StyleRole::heading(3));
    EXPECT_NE(StyleRole::syntax(SyntaxCategory::string), StyleRole::syntax(SyntaxCategory::type));
    EXPECT_NE(StyleRole(StyleRole::Kind::bold), StyleRole(StyleRole::Kind::italic));
    // Four initialisers leave three elements, because the second heading(1) equals the first.
    std::unordered_set<StyleRole> set = {StyleRole::heading(1), StyleRole::heading(1), StyleRole::Kind::bold,
                                         StyleRole::syntax(SyntaxCategory::label)};
    EXPECT_EQ(set.size(), 3u);
    // A freshly built role must hash like the stored one, so the payload has to count the same way
    // in both hash and equality.
    EXPECT_TRUE(set.count(StyleRole::syntax(SyntaxCategory::label)));
}
