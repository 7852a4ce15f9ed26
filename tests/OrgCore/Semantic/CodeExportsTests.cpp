#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/CodeExports.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/SyntaxKind.h"

#include <gtest/gtest.h>

namespace quivane {
namespace {

// The choice at the first occurrence of `at` in the text.
std::optional<std::u16string> choiceAt(std::u16string_view text, std::u16string_view at,
                                       bool languages = false, std::int64_t shift = 0) {
    const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    const DocumentModel model(tree);
    const auto offset = static_cast<std::int64_t>(text.find(at)) + shift;
    return CodeExports::exports(offset, tree, model, text, languages);
}

TEST(CodeExports, SourceBlocks) {
    const struct {
        const char16_t* text;
        bool languages;
        std::optional<std::u16string> expected;
    } cases[] = {
        {u"#+begin_src python\nx\n#+end_src\n", true, u"code"},
        {u"#+begin_src dot\nx\n#+end_src\n", true, u"results"},
        {u"#+begin_src dot\nx\n#+end_src\n", false, u"code"},
        {u"#+begin_src python :exports Both\nx\n#+end_src\n", false, u"both"},
        {u"#+begin_src python :exports Sideways\nx\n#+end_src\n", false, u"sideways"},
        {u"#+HEADER: :exports none\n#+begin_src dot\nx\n#+end_src\n", true, u"none"},
        {u"#+PROPERTY: header-args :exports results\n#+begin_src python\nx\n#+end_src\n", false, u"results"},
        {u"* H\n:PROPERTIES:\n:header-args:python: :exports none\n:END:\n#+begin_src python\nx\n#+end_src\n",
         false, u"none"},
        // A block whose header arguments can't be layered takes its language's choice.
        {u"#+begin_src dot :var a\nx\n#+end_src\n", true, u"results"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choiceAt(c.text, u"#+begin_src", c.languages), c.expected) << utf16ToUtf8(c.text);
    EXPECT_EQ(choiceAt(u"#+begin_src python\nx\n#+end_src\n", u"x"), std::nullopt);
}

TEST(CodeExports, CallLinesAndInlineObjects) {
    const std::u16string blocks = u"#+name: f\n#+begin_src python\nx\n#+end_src\n";
    const struct {
        std::u16string text;
        const char16_t* at;
        std::optional<std::u16string> expected;
    } cases[] = {
        {blocks + u"#+CALL: f() :exports code\n", u"#+CALL", u"none"},
        {blocks + u"#+CALL: f() :exports none\n", u"#+CALL", u"none"},
        {blocks + u"#+call: f() :exports both\n", u"#+call", u"results"},
        {blocks + u"#+CALL: f()\n", u"#+CALL", u"results"},
        {u"#+CALL: missing()\n", u"#+CALL", u"results"},
        {blocks + u"Text call_f()[:exports code] here.\n", u"call_f", u"results"},
        {u"Text src_python{1} here.\n", u"src_", u"results"},
        {u"Text src_python[:exports code]{1} here.\n", u"src_", u"code"},
        {u"Text src_python[:exports both]{1} here.\n", u"Text", std::nullopt},
        // Properties where the call or the inline block stands count; the called block's own choice doesn't.
        {u"#+PROPERTY: header-args :exports none\n" + blocks + u"#+CALL: f()\n", u"#+CALL", u"none"},
        {u"#+name: f\n#+begin_src python :exports code\nx\n#+end_src\n#+CALL: f()\n", u"#+CALL", u"results"},
        {u"* H\n:PROPERTIES:\n:header-args:sh: :exports both\n:END:\nText src_sh{1} here.\n", u"src_",
         u"both"},
        {u"#+PROPERTY: header-args :exports code\nText src_sh[:exports none]{1} here.\n", u"src_", u"none"},
        {u"Plain text.\n", u"Plain", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choiceAt(c.text, c.at), c.expected) << utf16ToUtf8(c.text);
}

// An exporter asks about the node it renders and gets the model built only
// when the answer needs it: every answer is the rule's, with header arguments
// elsewhere in the text or without.
TEST(CodeExports, ExportersGetTheRulesAnswerWithoutTheModelWhereItIsNotNeeded) {
    const std::u16string texts[] = {
        u"#+name: f\n#+begin_src dot :exports Both\nx\n#+end_src\n#+begin_src python -n\ny\n#+end_src\n"
        u"#+CALL: f() :exports code\n#+call: f[:exports both]()\n#+CALL: g()\n#+TITLE: t\n"
        u"Text call_f()[:exports none] src_sh{1} src_sh[:exports code]{2} and src_x[]{}.\n"
        u"- item\n  #+begin_src sh :exports none\n  z\n  #+end_src\n",
        u"#+PROPERTY: header-args :exports results\n* H\n:PROPERTIES:\n:header-args:python: :exports "
        u"none\n:END:\n"
        u"#+name: f\n#+begin_src python\nx\n#+end_src\n#+HEADER: :exports both\n#+begin_src "
        u"sh\ny\n#+end_src\n"
        u"#+CALL: f()\nText src_python{1} src_sh[:exports code]{2}.\n",
    };
    for (const auto& text : texts)
        for (const bool languages : {false, true}) {
            const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
            const DocumentModel model(tree);
            int built = 0;
            const CodeExports::Document document{text, languages, CodeExports::setsHeaderArguments(text),
                                                 [&]() -> const DocumentModel& {
                                                     ++built;
                                                     return model;
                                                 }};
            int asked = 0;
            for (const auto& node : tree.root().descendants()) {
                const auto kind = node.kind();
                if (kind != SyntaxKind::block && kind != SyntaxKind::keyword &&
                    kind != SyntaxKind::inlineBabelCall && kind != SyntaxKind::inlineSourceBlock)
                    continue;
                ++asked;
                EXPECT_EQ(CodeExports::exports(*node.green(), node.offset(), document),
                          CodeExports::exports(node.offset(), tree, model, text, languages))
                    << utf16ToUtf8(node.text());
            }
            EXPECT_GE(asked, 6);
            // The first text says everything on the code's own lines but for the
            // call with a header, which must learn whether its block exists.
            if (!document.headerArgumentsElsewhere) {
                EXPECT_EQ(built, 2);
            }
        }
}

} // namespace
} // namespace quivane
