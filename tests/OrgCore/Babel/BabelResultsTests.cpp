/*
 * Checks what happens after a block has run: its output is read as a value, the value is written
 * in the form that :results and :wrap ask for, and Babel::finish returns the edits that put it
 * under the block. Finishing gets the document's current text, which may differ from the one
 * planned, so the block must be found again first. The helpers give back the edited document, or
 * "failed: " and the message when nothing may be written. The last test feeds the readers of
 * tables and of Python, JavaScript and Lisp values directly.
 */
#include "BabelTesting.h"

namespace quivane {
namespace {

using namespace babel_testing;
using Babel::Value;

// Builds a shell block with the caret in front of it. The caret is part of the returned text, so
// expected documents have to pass through without().
std::u16string block(std::u16string_view header, std::u16string_view body = u"x") {
    return u"^#+begin_src sh " + std::u16string(header) + u"\n" + std::u16string(body) + u"\n#+end_src\n";
}

// Removes the caret mark from a fixture. The text must contain one, because erase() throws when
// find() comes back empty-handed.
std::u16string without(std::u16string text) {
    text.erase(text.find(u'^'), 1);
    return text;
}

// Runs blocks that have no results yet, so the whole #+RESULTS: part has to be created.
TEST(BabelResults, EveryFormWithoutEarlierResults) {
    struct Case {
        const char* name;
        std::u16string header;
        std::u16string output;
        std::u16string results; // what follows the block
    };
    // Without a :results word two lines of two words become a table and a single 42 stays a
    // scalar; verbatim keeps "1 2" from being split. Uneven rows are padded. Lines that Org would
    // take for structure get a comma inside org, src and example blocks, but raw text goes in
    // untouched. Ten lines are put in an example block instead of getting a colon each. Empty
    // output still writes the keyword line, while silent leaves the document as it was.
    const Case cases[] = {
        {"output", u":results output", u"hi\n", u"\n#+RESULTS:\n: hi\n"},
        {"value table", u"", u"1 2\n3 4\n", u"\n#+RESULTS:\n| 1 | 2 |\n| 3 | 4 |\n"},
        {"value scalar", u"", u"42\n", u"\n#+RESULTS:\n: 42\n"},
        {"table of unequal rows", u":results table", u"a bb\nccc\n", u"\n#+RESULTS:\n| a   | bb |\n| ccc |    |\n"},
        {"list", u":results output list", u"a\nb\n", u"\n#+RESULTS:\n- a\n- b\n"},
        {"verbatim", u":results verbatim", u"1 2\n", u"\n#+RESULTS:\n: 1 2\n"},
        {"file", u":results file :file out.png", u"", u"\n#+RESULTS:\n[[file:out.png]]\n"},
        {"file with description", u":results file :file o.png :file-desc", u"", u"\n#+RESULTS:\n[[file:o.png][o.png]]\n"},
        {"raw", u":results raw output", u"*bold*\n", u"\n#+RESULTS:\n*bold*\n"},
        {"drawer", u":results drawer output", u"x\n", u"\n#+RESULTS:\n:results:\nx\n:end:\n"},
        {"org", u":results org output", u"* h\nx\n", u"\n#+RESULTS:\n#+begin_src org\n,* h\nx\n#+end_src\n"},
        {"html", u":results html output", u"<b>x</b>\n", u"\n#+RESULTS:\n#+begin_export html\n<b>x</b>\n#+end_export\n"},
        {"latex", u":results latex output", u"\\x\n", u"\n#+RESULTS:\n#+begin_export latex\n\\x\n#+end_export\n"},
        {"code", u":results code output", u"ls\n", u"\n#+RESULTS:\n#+begin_src sh\nls\n#+end_src\n"},
        {"wrap", u":results output :wrap", u"x\n", u"\n#+RESULTS:\n#+begin_results\nx\n#+end_results\n"},
        {"wrap src", u":results output :wrap src python", u"#+a\n", u"\n#+RESULTS:\n#+begin_src python\n,#+a\n#+end_src\n"},
        {"ten lines", u":results output", u"1\n2\n3\n4\n5\n6\n7\n8\n9\n* 10\n",
         u"\n#+RESULTS:\n#+begin_example\n1\n2\n3\n4\n5\n6\n7\n8\n9\n,* 10\n#+end_example"},
        {"empty output", u":results output", u"", u"\n#+RESULTS:\n"},
        {"silent", u":results output silent", u"hi\n", u""},
    };
    for (const auto& c : cases) {
        const std::u16string fixture = block(c.header);
        EXPECT_EQ(runThrough(fixture, out(c.output)), without(fixture) + c.results) << c.name;
    }
}

// The results under the block are replaced or extended, and the text after them must come through
// unchanged.
TEST(BabelResults, ReplaceAppendPrependAndNamedResults) {
    // The blank line and the paragraph show where the old results end: neither may be swallowed.
    const std::u16string old = u"\n#+RESULTS:\n: old\n\nAfter.\n";
    struct Case {
        const char* name;
        std::u16string header;
        std::u16string before; // the results already under the block
        std::u16string after;
    };
    // The old results needn't have the form of the new ones, as a table gives way to a single
    // line. With a heading right below, the new line goes in before it. Results that carry another
    // name are left alone, and new ones are put above them with a blank line between.
    const Case cases[] = {
        {"replace", u":results output", old, u"\n#+RESULTS:\n: new\n\nAfter.\n"},
        {"append", u":results output append", old, u"\n#+RESULTS:\n: old\n: new\n\nAfter.\n"},
        {"prepend", u":results output prepend", old, u"\n#+RESULTS:\n: new\n: old\n\nAfter.\n"},
        {"replace a drawer", u":results output drawer", u"\n#+RESULTS:\n:results:\nold\n:end:\nAfter.\n",
         u"\n#+RESULTS:\n:results:\nnew\n:end:\nAfter.\n"},
        {"replace a table", u"", u"\n#+RESULTS:\n| old |\n\nAfter.\n", u"\n#+RESULTS:\n: new\n\nAfter.\n"},
        {"a heading right below", u":results output", u"\n#+RESULTS:\n* Next\n", u"\n#+RESULTS:\n: new\n* Next\n"},
        {"a named results line is not an unnamed block's", u":results output", u"\n#+RESULTS: other\n: keep\n",
         u"\n#+RESULTS:\n: new\n\n#+RESULTS: other\n: keep\n"},
    };
    for (const auto& c : cases) {
        // Only the part before the old results comes from block(), so the expected text is the
        // same block followed by what should stand under it.
        const std::u16string fixture = block(c.header) + c.before;
        EXPECT_EQ(runThrough(fixture, out(u"new\n")), without(block(c.header)) + c.after) << c.name;
    }
    // A named block finds its results anywhere, before the block too.
    const std::u16string named = u"#+RESULTS: blk\n: old\n\n#+name: blk\n^#+begin_src sh :results output\nx\n#+end_src\n";
    EXPECT_EQ(runThrough(named, out(u"new\n")),
              u"#+RESULTS: blk\n: new\n\n#+name: blk\n#+begin_src sh :results output\nx\n#+end_src\n");
    // The document ends without a line feed after the block, so one has to be added before the
    // blank line and the results. The new keyword line takes the block's name.
    const std::u16string fresh = u"#+name: blk\n^#+begin_src sh :results output\nx\n#+end_src";
    EXPECT_EQ(runThrough(fresh, out(u"new\n")),
              u"#+name: blk\n#+begin_src sh :results output\nx\n#+end_src\n\n#+RESULTS: blk\n: new\n");
}

TEST(BabelResults, RunningTwiceRoundTrips) {
    // (Raw results can't be told from the text around them, so they are not found again.)
    const char16_t* headers[] = {u"", u":results output", u":results output drawer", u":results output list",
                                 u":results html output", u":results output :wrap example"};
    for (const char16_t* header : headers) {
        const std::u16string fixture = block(header);
        const BabelJob job = planned(fixture);
        const BabelOutput output = out(u"a b\nc d\n");
        // The same job is finished twice, the second time on a document that already has its
        // results. If their end were found wrongly, the second run would leave a remnant or add a
        // copy.
        const std::u16string once = finished(job, output, without(fixture));
        EXPECT_EQ(finished(job, output, once), once) << utf16ToUtf8(header);
    }
}

TEST(BabelResults, CRLFFilesGetCRLFResultsFoundAgain) {
    const std::u16string fixture = u"^#+begin_src sh :results output\r\nx\r\n#+end_src\r\n\r\nAfter.\r\n";
    const BabelJob job = planned(fixture);
    // Calls finish and applies the edits itself, so the text compared has its CR LF ends in place.
    // std::get throws if finish returned a failure, which fails the test.
    const auto write = [&](const std::u16string& text, std::u16string_view output) {
        auto result = Babel::finish(job, out(std::u16string(output)), text, OrgSettings::defaults());
        return applyEdits(text, std::get<std::vector<TextEdit>>(result));
    };
    // The output has plain line feeds, but the lines written take the CR LF of the document.
    const std::u16string once = write(without(fixture), u"a\nb\n");
    EXPECT_EQ(once,
              u"#+begin_src sh :results output\r\nx\r\n#+end_src\r\n\r\n#+RESULTS:\r\n: a\r\n: b\r\n\r\n"
              u"After.\r\n");
    // The existing "#+RESULTS:" line is found: the second run replaces it.
    EXPECT_EQ(write(once, u"c\n"),
              u"#+begin_src sh :results output\r\nx\r\n#+end_src\r\n\r\n#+RESULTS:\r\n: c\r\n\r\nAfter.\r\n");
}

TEST(BabelResults, IndentedBlocksAndInlineResults) {
    // The keyword line and the result are indented like the block, by two spaces, which keeps them
    // inside the list item.
    const std::u16string indented = u"- item\n  ^#+begin_src sh :results output\n  x\n  #+end_src\n";
    EXPECT_EQ(runThrough(indented, out(u"a\n")),
              u"- item\n  #+begin_src sh :results output\n  x\n  #+end_src\n\n  #+RESULTS:\n  : a\n");
    // An inline result goes on the same line, one space behind the block and wrapped in a macro,
    // so that a later run can tell it from the sentence.
    const std::u16string inlineBlock = u"Say src_sh{ech^o hi} now.\n";
    const std::u16string once = runThrough(inlineBlock, out(u"hi\n"));
    EXPECT_EQ(once, u"Say src_sh{echo hi} {{{results(=hi=)}}} now.\n");
    // Planned on the text that already has a result. The macro is replaced, so bye takes the place
    // of hi and no second macro appears.
    BabelJob job = planned(u"Say src_sh{ech^o hi} {{{results(=hi=)}}} now.\n");
    EXPECT_EQ(finished(job, out(u"bye\n"), once), u"Say src_sh{echo hi} {{{results(=bye=)}}} now.\n");
    // Two lines would need a block of their own, which has no place inside a sentence, so the run
    // fails and the old result stays.
    EXPECT_EQ(finished(job, out(u"a\nb\n"), once), u"failed: Inline source block results can't be tables or lists");
    // Raw output is written without the macro, as plain text of the sentence.
    EXPECT_EQ(runThrough(u"Say src_sh[:results raw]{ech^o hi} now.\n", out(u"*x*\n")),
              u"Say src_sh[:results raw]{echo hi} *x* now.\n");
}

// A result must not land under a block that isn't the one that ran. In doubt nothing is written.
TEST(BabelResults, FailuresKeepTheOldResults) {
    const std::u16string fixture = block(u":results output") + u"\n#+RESULTS:\n: old\n";
    const BabelJob job = planned(fixture);
    std::u16string edited = without(fixture);
    // The body now reads y where the job ran x, with the block still in the same place.
    edited.replace(edited.find(u"\nx\n"), 3, u"\ny\n");
    EXPECT_EQ(finished(job, out(u"new\n"), edited), u"failed: The block changed while it ran; the result wasn't written.");
    // The heading put in front shifts the block away from its planned position, and its text now
    // fits two blocks. Neither can be told to be the right one, so this counts as changed.
    const std::u16string twice = without(fixture) + without(block(u":results output"));
    EXPECT_EQ(finished(job, out(u"new\n"), u"* h\n" + twice),
              u"failed: The block changed while it ran; the result wasn't written.");
    // The block moved: it is found again by its text.
    EXPECT_EQ(finished(job, out(u"new\n"), u"* h\n" + without(fixture)),
              u"* h\n" + without(block(u":results output")) + u"\n#+RESULTS:\n: new\n");
    BabelOutput bad = out(u"a\uFFFDb\n");
    // The job names the stream that couldn't be decoded. The text then holds a replacement
    // character, and writing it would put damaged output into the document.
    bad.invalidUtf8 = {u"output"};
    EXPECT_EQ(finished(job, bad, without(fixture)),
              u"failed: The block's output wasn't valid UTF-8, so the results weren't written.");
}

TEST(BabelValues, Readers) {
    // Quotes around a field are dropped and 007 is normalised to 7, as for other numbers.
    EXPECT_EQ(Babel::importTable(u"a,\"b\",007\n1,2,3\n"),
              Value::table({std::vector<std::u16string>{u"a", u"b", u"7"}, std::vector<std::u16string>{u"1", u"2", u"3"}}));
    // One line with a space but no comma or tab stays a scalar.
    EXPECT_EQ(Babel::importTable(u"a b\n"), Value::scalar(u"a b"));
    // A tab decides the separator for the whole text, so the comma in "b,c" belongs to the cell.
    EXPECT_EQ(Babel::importTable(u"a\tb,c\nd\te\n"),
              Value::table({std::vector<std::u16string>{u"a", u"b,c"}, std::vector<std::u16string>{u"d", u"e"}}));
    // A comma at the end means one more field, which is empty.
    EXPECT_EQ(Babel::csvFields(u"a,"), (std::vector<std::u16string>{u"a", u""}));
    // None between the rows is read as a horizontal line, because the second argument names it as
    // such.
    EXPECT_EQ(Babel::pythonValue(u"[[1, 2], None, [3, 4]]", u"None", false),
              Value::table({std::vector<std::u16string>{u"1", u"2"}, std::nullopt,
                            std::vector<std::u16string>{u"3", u"4"}}));
    // A flat list becomes a table of one row, and the nested tuple is kept in it as the text (2
    // 3).
    EXPECT_EQ(Babel::pythonValue(u"[1, 'a b', (2, 3)]", u"None", false),
              Value::table({std::vector<std::u16string>{u"1", u"a b", u"(2 3)"}}));
    // An empty list is a table without rows, not an empty scalar.
    EXPECT_EQ(Babel::pythonValue(u"[]", u"None", false), Value::table({}));
    // A dictionary isn't a table and stays as text. The set further down is read as a row, with
    // the last argument true.
    EXPECT_EQ(Babel::pythonValue(u"{'a': 1}", u"None", false), Value::scalar(u"{'a': 1}"));
    EXPECT_EQ(Babel::pythonValue(u"'quoted'", u"None", false), Value::scalar(u"quoted"));
    EXPECT_EQ(Babel::pythonValue(u"{1, 2}", u"nil", true), Value::table({std::vector<std::u16string>{u"1", u"2"}}));
    EXPECT_EQ(Babel::jsValue(u"'a b'"), Value::scalar(u"a"));
    EXPECT_EQ(Babel::jsValue(u"[ 1, 2 ]"), Value::table({std::vector<std::u16string>{u"1", u"2"}}));
    // Lisp's nil is neither a string nor rows, and it is read as an empty value instead of the
    // word nil.
    BabelJob::Finish lisp;
    lisp.kind = BabelJob::Finish::EmacsLisp{};
    lisp.params = {u"replace"};
    EXPECT_EQ(Babel::value(lisp, out(u"{\"s\":\"nil\",\"S\":\"nil\",\"string\":false,\"rows\":null}")), Value::empty());
}

} // namespace
} // namespace quivane
