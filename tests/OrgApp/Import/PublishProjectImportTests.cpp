#include <gtest/gtest.h>

#include "OrgApp/Import/PublishProjectImport.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

using PublishProjectImport::Conversion;

// Folds string concatenation and one variable, as the import's evaluator
// would for these fixtures.
std::optional<Sexp> fold(const Sexp& form) {
    if (form.isSymbolNamed(u"org-directory")) return Sexp::string(u"~/org/");
    if (form.head() == u"concat") {
        std::u16string out;
        for (const Sexp& arg : form.dropFirst(1).items()) {
            const auto value = fold(arg);
            if (!value || !value->isString()) return std::nullopt;
            out += value->text();
        }
        return Sexp::string(out);
    }
    if (form.isString()) return form;
    return std::nullopt;
}

Conversion convert(std::u16string_view lisp) {
    const auto forms = LispReader::read(lisp);
    std::int64_t counter = 0;
    return PublishProjectImport::publishProject(forms.at(0).sexp, u"init.el:3", fold,
                                                [&] { return ++counter; });
}

std::u16string noteOf(std::u16string_view lisp) {
    const Conversion c = convert(lisp);
    return c.note ? c.note->reason : u"";
}

std::u16string tomlOf(std::u16string_view lisp) {
    const Conversion c = convert(lisp);
    return c.item ? c.item->toml : u"(no item)";
}

TEST(PublishProjectImport, ConvertsAProjectWithANoteFirst) {
    const Conversion c = convert(u"(\"blog\" :base-directory \"~/org/blog\" :publishing-function "
                                 u"org-html-publish-to-html :recursive t :html-head \"x\")");
    ASSERT_TRUE(c.note && c.item);
    EXPECT_EQ(*c.note, (PublishProjectImport::Note{1, u"publishing project \"blog\"", u":html-head left out",
                                                   u"init.el:3"}));
    EXPECT_EQ(c.item->id, 2);
    EXPECT_EQ(c.item->name, u"publishing project \"blog\"");
    EXPECT_EQ(c.item->summary, u"config.toml [[publish]] blog");
    EXPECT_EQ(c.item->source, u"init.el:3");
    EXPECT_EQ(c.item->project, u"blog");
    EXPECT_EQ(c.item->toml, u"[[publish]]\nname = \"blog\"\nbase-directory = \"~/org/blog\"\n"
                            u"publishing-function = \"org-html-publish-to-html\"\nrecursive = true\n");
}

TEST(PublishProjectImport, ValuesBecomeTOMLLines) {
    struct Case {
        std::u16string_view plist;
        std::u16string_view line;
    } cases[] = {
        {u":recursive nil", u"recursive = false\n"},
        {u":auto-sitemap ()", u"auto-sitemap = false\n"},
        {u":body-only \"no\"", u"body-only = true\n"},
        {u":base-extension org", u"base-extension = \"org\"\n"},
        {u":base-extension \"org\\\\|txt\"", u"base-extension = \"org\\\\|txt\"\n"},
        {u":publishing-function (org-html-publish-to-html \"x\" org-publish-attachment)",
         u"publishing-function = \"org-html-publish-to-html org-publish-attachment\"\n"},
        {u":sitemap-sort-files nil", u"sitemap-sort-files = \"nil\"\n"},
        {u":sitemap-title \"a \\\"b\\\"\\n\\tc\"", u"sitemap-title = \"a \\\"b\\\"\\n\\tc\"\n"},
        {u":base-directory (concat org-directory \"blog\")", u"base-directory = \"~/org/blog\"\n"},
        {u":include (\"a.org\" (concat \"b\" \".org\"))", u"include = \"a.org b.org\"\n"},
        {u":components ()", u"components = \"\"\n"},
        {u":recursive", u""}, // a keyword without a value
        {u"\"stray\" t", u""},
    };
    for (const Case& c : cases) {
        const std::u16string lisp = u"(\"p\" " + std::u16string(c.plist) + u")";
        EXPECT_EQ(tomlOf(lisp), u"[[publish]]\nname = \"p\"\n" + std::u16string(c.line)) << utf16ToUtf8(lisp);
        EXPECT_EQ(noteOf(lisp), u"") << utf16ToUtf8(lisp);
    }
}

TEST(PublishProjectImport, RefusalsStopTheProject) {
    struct Case {
        std::u16string_view plist;
        std::u16string_view reason;
    } cases[] = {
        {u":base-extension (org)", u":base-extension isn't a string"},
        {u":publishing-function my-publish", u"publishing function my-publish isn't one quivane has"},
        {u":publishing-function (\"x\")", u"publishing function (\"x\") isn't one quivane has"},
        {u":publishing-function (org-html-publish-to-html mine)",
         u"publishing function (org-html-publish-to-html mine) isn't one quivane has"},
        {u":sitemap-style \"tree\"", u":sitemap-style isn't a symbol"},
        {u":components \"a b\"", u":components isn't a list of names"},
        {u":include (\"a\" 1)", u":include isn't a list of names"},
        // No left-out note follows a refusal, even with unknown keywords before it.
        {u":html-head \"x\" :base-directory (expand-file-name unknown-var)",
         u":base-directory isn't a string"},
    };
    for (const Case& c : cases) {
        const std::u16string lisp = u"(\"p\" " + std::u16string(c.plist) + u" :recursive t)";
        const Conversion conversion = convert(lisp);
        EXPECT_FALSE(conversion.item) << utf16ToUtf8(lisp);
        ASSERT_TRUE(conversion.note) << utf16ToUtf8(lisp);
        EXPECT_EQ(conversion.note->reason, c.reason);
        EXPECT_EQ(conversion.note->id, 1);
    }
}

TEST(PublishProjectImport, LeftOutKeywordsAndNonProjects) {
    EXPECT_EQ(noteOf(u"(\"p\" :html-head \"x\" :with-toc nil)"), u":html-head, :with-toc left out");
    EXPECT_EQ(tomlOf(u"(\"p\")"), u"[[publish]]\nname = \"p\"\n");
    for (std::u16string_view lisp : {u"(p :recursive t)", u"\"p\"", u"()"}) {
        EXPECT_EQ(convert(lisp), Conversion{}) << utf16ToUtf8(lisp);
    }
}

} // namespace
} // namespace quivane
