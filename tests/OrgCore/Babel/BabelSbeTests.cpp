#include <gtest/gtest.h>

#include "OrgCore/Babel/BabelSbe.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Tables/TableFormulas.h"

using namespace quivane;

namespace {

std::string utf8(std::u16string_view text) {
    return utf16ToUtf8(text);
}

const std::u16string blocks = u"#+name: square\n"
                              u"#+begin_src emacs-lisp :var x=2\n"
                              u"(* x x)\n"
                              u"#+end_src\n"
                              u"\n"
                              u"#+name: show\n"
                              u"#+begin_src emacs-lisp :var v=0\n"
                              u"(format \"%S\" v)\n"
                              u"#+end_src\n"
                              u"\n"
                              u"#+name: twice\n"
                              u"#+begin_src emacs-lisp :var n=square(x=3)\n"
                              u"(* 2 n)\n"
                              u"#+end_src\n"
                              u"\n"
                              u"#+name: prices\n"
                              u"| item | price |\n"
                              u"|------+-------|\n"
                              u"| tea  |     3 |\n"
                              u"\n"
                              u"#+name: script\n"
                              u"#+begin_src js\n"
                              u"return 6 * 7\n"
                              u"#+end_src\n"
                              u"\n"
                              u"#+name: shell\n"
                              u"#+begin_src sh\n"
                              u"echo hi\n"
                              u"#+end_src\n"
                              u"\n"
                              u"#+name: cached\n"
                              u"#+begin_src emacs-lisp :cache yes\n"
                              u"1\n"
                              u"#+end_src\n"
                              u"\n"
                              u"* Notes\n"
                              u":PROPERTIES:\n"
                              u":ID: an-id\n"
                              u":END:\n";

// One call written as Lisp, in a text, trusted unless said otherwise: its
// field text, "refused: ..." or "error: ...".
std::string call(std::u16string_view form, const std::u16string& text = blocks, bool trusted = true) {
    const Sexp sexp = LispReader::readFirst(form).first;
    std::vector<Sexp> arguments(sexp.items().begin() + 1, sexp.items().end());
    try {
        return utf8(Babel::sbe(arguments, text, trusted));
    } catch (const Elisp::Unsupported& refusal) {
        return "refused: " + utf8(refusal.whatText);
    } catch (const Elisp::Signal& signal) {
        return "error: " + utf8(signal.message);
    } catch (const EmacsBuffer::UserError& error) {
        return "failed: " + utf8(error.message());
    }
}

TEST(OrgSbe, BlocksWithArguments) {
    EXPECT_EQ(call(u"(org-sbe \"square\" (x 4))"), "16");
    EXPECT_EQ(call(u"(org-sbe square (x \"5\"))"), "25");
    EXPECT_EQ(call(u"(org-sbe square)"), "4");
    EXPECT_EQ(call(u"(org-sbe \"square\" \":var x=6\")"), "36");
    // The header comes first, the variables after it.
    EXPECT_EQ(call(u"(org-sbe \"square\" \":var x=6\" (x 7))"), "49");
    EXPECT_EQ(call(u"(org-sbe \"show\" (v \"1\" \"2\" \"3\"))"), "(1 2 3)");
    // "$" passes the next value as literal text, quotes and all.
    EXPECT_EQ(call(u"(org-sbe \"show\" (v $ \"abc\"))"), "\"abc\"");
    // A block whose variable names another block runs that one first.
    EXPECT_EQ(call(u"(org-sbe \"twice\")"), "18");
    EXPECT_EQ(call(u"(org-sbe \"\")"), "");
}

TEST(OrgSbe, NamedElementsAndLookups) {
    EXPECT_EQ(call(u"(org-sbe \"prices\")"), "((\"tea\" 3))");
    const std::u16string skipped = u"* COMMENT Old\n#+name: v\n#+begin_src emacs-lisp\n1\n#+end_src\n"
                                   u"* New\n#+name: v\n\n#+name: v\n#+begin_src emacs-lisp\n2\n#+end_src\n";
    // Under a COMMENT heading or followed by a blank line, a name line is passed over.
    EXPECT_EQ(call(u"(org-sbe \"v\")", skipped), "2");
    const std::u16string twice = u"#+name: v\n| 1 |\n\n#+name: v\n#+begin_src emacs-lisp\n2\n#+end_src\n";
    EXPECT_EQ(call(u"(org-sbe \"v\")", twice), "refused: org-sbe with a name used more than once");
    EXPECT_EQ(call(u"(org-sbe \"v\")", u"#+name: v\r\n#+begin_src emacs-lisp\r\n2\r\n#+end_src\r\n"), "2");
    EXPECT_EQ(call(u"(org-sbe \"missing\")"),
              "error: Reference \u2018missing\u2019 not found in this buffer");
    EXPECT_EQ(call(u"(org-sbe \"an-id\")"), "refused: org-sbe with an ID reference");
}

TEST(OrgSbe, RefusalsAndErrors) {
    const std::pair<std::u16string_view, std::string> cases[] = {
        {u"(org-sbe)", "error: Wrong number of arguments: org-sbe, 0"},
        {u"(org-sbe 3)", "refused: org-sbe with a block name that isn't a symbol"},
        {u"(org-sbe square x)", "refused: org-sbe with an argument that isn't (NAME VALUE)"},
        {u"(org-sbe show (v 1 2))", "refused: org-sbe with values that aren't text"},
        {u"(org-sbe show (v \"(1\" \"2\"))", "error: End of file during parsing"},
        {u"(org-sbe \"square(x=2)\")", "refused: org-sbe with the reference square(x=2)"},
        {u"(org-sbe cached)", "refused: org-sbe with :cache"},
        {u"(org-sbe shell)", "refused: org-sbe with sh blocks"},
        {u"(org-sbe script)", "refused: org-sbe with js blocks"},
    };
    for (const auto& [form, expected] : cases)
        EXPECT_EQ(call(form), expected) << utf8(form);
}

TEST(OrgSbe, JavaScriptThroughTheHook) {
    std::int32_t status = 0;
    TableBlocks::install([&status](const BabelJob& job) -> std::optional<BabelOutput> {
        BabelOutput output;
        output.status = status;
        output.resultFile = output.stdoutText = job.language == u"js" ? u"42" : u"?";
        return output;
    });
    EXPECT_EQ(call(u"(org-sbe script)"), "42");
    status = 1;
    EXPECT_EQ(call(u"(org-sbe script)"), "refused: org-sbe with js blocks");
    TableBlocks::install(
        [](const BabelJob&) -> std::optional<BabelOutput> { throw std::runtime_error("timed out"); });
    EXPECT_EQ(call(u"(org-sbe script)"), "refused: org-sbe with js blocks");
    TableBlocks::reset();
}

TEST(OrgSbe, BlocksRunOnlyInATrustedFile) {
    EXPECT_EQ(call(u"(org-sbe square (x 4))", blocks, false),
              "failed: This table's formulas run code blocks (org-sbe), which run only in a file you trust.");
    // Named tables hold no code: they are read anywhere.
    EXPECT_EQ(call(u"(org-sbe \"prices\")", blocks, false), "((\"tea\" 3))");
}

// The whole road: a Lisp formula of a table calls a block.
TEST(OrgSbe, FromATableFormula) {
    const std::u16string text =
        blocks + u"\n| 4 |   |\n| 5 |   |\n#+TBLFM: $2='(org-sbe \"square\" (x $1))\n";
    const auto table = static_cast<std::int64_t>(text.find(u"| 4"));
    auto options = EditingOptions::org();
    options.codeTrusted = true;
    EmacsBuffer trusted(text, table, OrgSettings::defaults(), options);
    Tables::tableRecalculate(trusted, true, std::nullopt);
    EXPECT_EQ(utf8(trusted.text().substr(size_t(table))),
              "| 4 | 16 |\n| 5 | 25 |\n#+TBLFM: $2='(org-sbe \"square\" (x $1))\n");

    EmacsBuffer untrusted(text, table, OrgSettings::defaults());
    try {
        Tables::tableRecalculate(untrusted, true, std::nullopt);
        FAIL();
    } catch (const EmacsBuffer::UserError& error) {
        EXPECT_EQ(utf8(error.message()),
                  "This table's formulas run code blocks (org-sbe), which run only in a file you trust.");
    }
    EXPECT_EQ(untrusted.text(), text);
}

} // namespace
