/*
 * Checks what Babel::exports answers for a position in a document: code, results, both, none or
 * another word given there. Each case is parsed afresh, and the position is where a marker text
 * first occurs. No value means that nothing at the position has such a choice.
 */
#include "OrgCore/Babel/BabelExports.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"

#include <gtest/gtest.h>

namespace quivane {
namespace {

// The choice at the first occurrence of `at` in the text.
std::optional<std::u16string> choiceAt(std::u16string_view text, std::u16string_view at,
                                       bool languages = false, std::int64_t shift = 0) {
    const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    const DocumentModel model(tree);
    // The marker has to occur in the text, or the offset means nothing. A shift moves the position
    // away from the start of the marker.
    const auto offset = static_cast<std::int64_t>(text.find(at)) + shift;
    return Babel::exports(offset, tree, model, text, languages);
}

TEST(BabelExports, SourceBlocks) {
    // The languages flag only matters where no choice is written: dot then gives results instead
    // of code, while python gives code. A written choice wins and comes back in lower case, even a
    // word like Sideways that has no meaning here.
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
    // Inside the body there is no choice, although the same block has one on its first line.
    EXPECT_EQ(choiceAt(u"#+begin_src python\nx\n#+end_src\n", u"x"), std::nullopt);
}

TEST(BabelExports, CallLinesAndInlineObjects) {
    const std::u16string blocks = u"#+name: f\n#+begin_src python\nx\n#+end_src\n";
    // A call line has no code of its own to show, so code turns into none and both into results. A
    // call inside text gives results even with `:exports code`, but an inline source block keeps
    // its written choice.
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
        {u"Plain text.\n", u"Plain", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choiceAt(c.text, c.at), c.expected) << utf16ToUtf8(c.text);
}

} // namespace
} // namespace quivane
