#include "OrgPrograms/EmacsRunner.h"

#include "OrgCore/Config/LispReader.h"
#include "ProgramTesting.h"

namespace quivane {
namespace {

using namespace testing_programs;
using namespace std::chrono_literals;

TEST(EmacsProgramTest, LispStringsAndPositions) {
    // The backslash and the quote are escaped, while the line break stays as it is, since a Lisp
    // string may span lines.
    EXPECT_EQ(EmacsRunner::lispString(u"a\\b\"c\nd"), u"\"a\\\\b\\\"c\nd\"");
    const std::u16string text = u"a\U0001F600b";
    // Offsets count UTF-16 units from 0, and Emacs counts whole characters from 1. The emoji takes
    // units 1 and 2, so offset 2 falls inside it and gives its start, position 2, while offset 3
    // is the "b" at position 3. An offset past the end, such as 99, gives the position after the
    // last character, 4.
    EXPECT_EQ(EmacsRunner::emacsPosition(text, 0), 1);
    EXPECT_EQ(EmacsRunner::emacsPosition(text, 1), 2);
    EXPECT_EQ(EmacsRunner::emacsPosition(text, 2), 2);
    EXPECT_EQ(EmacsRunner::emacsPosition(text, 3), 3);
    EXPECT_EQ(EmacsRunner::emacsPosition(text, 4), 4);
    EXPECT_EQ(EmacsRunner::emacsPosition(text, 99), 4);
}

TEST(EmacsProgramTest, RecalculationProgramWithAndWithoutCodeBlockCalls) {
    const std::u16string text = u"\U0001F600\n| 1 |\n";
    // Both offsets are converted to Emacs positions. They look unchanged only because the emoji's
    // extra unit cancels the count from 1: before offset 5 there are four characters, giving
    // position 5, and before offset 3 there are two, giving 3.
    const auto plain = EmacsRunner::recalculationProgram(text, u"/w/input.org", u"/doc/", 5, u"(org-table-recalculate t)",
                                                         3, u"/w/output.org");
    // The program goes back to position 3 before writing, because org-table-begin and
    // org-table-end look for the table around point, and the recalculation may have moved it.
    EXPECT_EQ(plain,
              u";;; -*- lexical-binding: t -*-\n(require 'org)\n(require 'org-table)\n(setq enable-local-variables "
              u":safe)\n\n(with-temp-buffer\n  (let ((coding-system-for-read 'utf-8-unix))\n    (insert-file-contents "
              u"\"/w/input.org\"))\n  (setq default-directory \"/doc/\")\n  (org-mode)\n  (goto-char 5)\n  "
              u"(org-table-recalculate t)\n  (goto-char 3)\n  (let ((coding-system-for-write 'utf-8-unix))\n    "
              u"(write-region (org-table-begin) (org-table-end) \"/w/output.org\")))");
    // The four forms are two requires, the setq and the with-temp-buffer.
    EXPECT_EQ(LispReader::read(plain).size(), 4u);
    // The mere name org-sbe in the text is enough, even in prose. It adds two forms, the setq that
    // turns off the question before evaluation and the dolist that loads the languages, so 4
    // becomes 6. The final t in the inner require lets a language that can't be found be passed
    // over.
    const auto calls = EmacsRunner::recalculationProgram(u"see org-sbe in prose", u"/w/i", u"/d/", 0, u"(f)", 0, u"/w/o");
    EXPECT_NE(calls.find(u"(setq org-confirm-babel-evaluate nil)\n(dolist (language '(C awk clojure fortran java js "
                         u"python R ruby shell))\n  (require (intern (format \"ob-%s\" language)) nil t))\n(with-temp"),
              std::u16string::npos);
    EXPECT_EQ(LispReader::read(calls).size(), 6u);
}

TEST(EmacsProgramTest, EvaluationAndExportPrograms) {
    // The expression is broken on purpose of the check: its string never closes. Since it is
    // embedded as a quoted string and read only inside condition-case, it becomes an error answer
    // when run and can't unbalance the program around it. Offset 99 lies past the end of "abc", so
    // the program goes to position 4.
    const auto eval = EmacsRunner::evaluationProgram(u"abc", u"(+ 1 \"x\\\")", u"/w/input.org", u"/d\"q/", 99,
                                                     u"/w/output");
    EXPECT_EQ(eval,
              u";;; -*- lexical-binding: t -*-\n(require 'org)\n(setq enable-local-variables :safe)\n(with-temp-buffer\n"
              u"  (let ((coding-system-for-read 'utf-8-unix))\n    (insert-file-contents \"/w/input.org\"))\n  (setq "
              u"default-directory \"/d\\\"q/\")\n  (org-mode)\n  (goto-char 4)\n  (let ((result (condition-case e\n"
              u"                    (concat \"=\" (format \"%s\" (eval (read \"(+ 1 \\\"x\\\\\\\")\"))))\n"
              u"                  (error (concat \"!\" (error-message-string e)))))\n        (coding-system-for-write "
              u"'utf-8-unix))\n    (with-temp-file \"/w/output\" (insert result))))");
    EXPECT_EQ(LispReader::read(eval).size(), 3u);
    struct Case {
        std::optional<std::int64_t> subtree;
        bool bodyOnly;
        std::u16string call;
    };
    // The export function takes async, subtree, visible-only and body-only in that order. A
    // whole-file export leaves out arguments it doesn't need, while a subtree export first moves
    // point and then passes t as the second. exportProgram gets no document text to convert
    // offsets with, so 7 is already an Emacs position.
    const Case cases[] = {{std::nullopt, false, u"\n  (let ((file (org-latex-export-to-pdf)))"},
                          {std::nullopt, true, u"\n  (let ((file (org-latex-export-to-pdf nil nil nil t)))"},
                          {7, false, u"(goto-char 7)\n  (let ((file (org-latex-export-to-pdf nil t nil nil)))"},
                          {7, true, u"(goto-char 7)\n  (let ((file (org-latex-export-to-pdf nil t nil t)))"}};
    for (const auto& c : cases) {
        const auto program = EmacsRunner::exportProgram(u"/n/a.org", u"/w/snapshot.org", c.subtree,
                                                        u"org-latex-export-to-pdf", c.bodyOnly, u"/w/output");
        EXPECT_NE(program.find(u"(set-buffer-modified-p nil))\n  " + c.call + u"\n    (with-temp-file \"/w/output\" "
                               u"(insert (expand-file-name file)))))"),
                  std::u16string::npos)
            << utf16ToUtf8(program);
        EXPECT_EQ(LispReader::read(program).size(), 4u);
    }
}

class EmacsRunTest : public ::testing::Test {
protected:
    ProgramEnvironment env(Environment extra) {
        extra["QUIVANE_EMACS"] = standin();
        return environmentWith(extra);
    }
    // Returns the sentence of an EmacsRunner::Failure and drops the value of a call that succeeds.
    // Other exceptions go on to the test.
    std::string failure(const std::function<void()>& call) {
        try {
            call();
        } catch (const EmacsRunner::Failure& failure) {
            return failure.what();
        }
        return "(no failure)";
    }
    PrivateTmp tmp;
    TempFolder doc;
};

TEST_F(EmacsRunTest, TheStandInReceivesTheExactEvaluationProgram) {
    const auto e = env({{"QV_STANDIN_COPY", doc.file("copy.el")}, {"QV_STANDIN_RESULT", "=42"}});
    EXPECT_EQ(EmacsRunner::evaluate(u"(+ 40 2)", u"text", 2, doc.path(), 10s, {}, e), u"42");
    const auto copied = readFileBytes(doc.file("copy.el"));
    ASSERT_TRUE(copied);
    // The working folder's name isn't known in advance, so it is cut out of the copied program.
    // The 23 is the length of the searched text, up to and including the opening quote.
    const auto start = copied->find("(insert-file-contents \"") + 23;
    const std::string work = copied->substr(start, copied->find("/input.org", start) - start);
    EXPECT_NE(work.find("/quivane-emacs-"), std::string::npos);
    // The two functions take their first arguments in opposite order: evaluate has the expression
    // before the text, evaluationProgram the text before the expression. The folder also gains a
    // final slash, as default-directory needs one.
    EXPECT_EQ(utf8ToUtf16(*copied), EmacsRunner::evaluationProgram(u"text", u"(+ 40 2)", utf8ToUtf16(work + "/input.org"),
                                                                   utf8ToUtf16(doc.path() + "/"), 2,
                                                                   utf8ToUtf16(work + "/output")));
    EXPECT_TRUE(tmp.entries().empty());
}

TEST_F(EmacsRunTest, EvaluationAnswers) {
    // The answer's first character tells the outcome: "=" comes before a value, which may be
    // empty, and "!" before an error message, which becomes the failure's sentence.
    EXPECT_EQ(EmacsRunner::evaluate(u"x", u"", 0, doc.path(), 10s, {}, env({{"QV_STANDIN_RESULT", "="}})), u"");
    EXPECT_EQ(failure([&] { EmacsRunner::evaluate(u"x", u"", 0, doc.path(), 10s, {}, env({{"QV_STANDIN_RESULT", "!Symbol's value as variable is void: x"}})); }),
              "Symbol's value as variable is void: x");
    // Without an answer, the last line of error text that isn't empty is used, so the two line
    // breaks at the end don't hide "two".
    EXPECT_EQ(failure([&] { EmacsRunner::evaluate(u"x", u"", 0, doc.path(), 10s, {}, env({{"QV_STANDIN_STDERR", "one\ntwo\n\n"}})); }),
              "two");
    EXPECT_EQ(failure([&] { EmacsRunner::evaluate(u"x", u"", 0, doc.path(), 10s, {}, env({{"QV_STANDIN_RESULT", ""}})); }),
              "Emacs failed");
}

TEST_F(EmacsRunTest, LotsOfErrorOutputGivesTheLastLineNotAHang) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failure([&] {
                  EmacsRunner::recalculateTable(u"| 1 |\n", doc.path(), {0, 6}, 2, u"(org-table-recalculate t)", 20s, {},
                                                env({{"QV_STANDIN_NOISE_LINES", "4000"},
                                                     {"QV_STANDIN_STDERR", "Wrong type argument: the real error\n"},
                                                     {"QV_STANDIN_RESULT", "| 2 |\n"},
                                                     {"QV_STANDIN_EXIT", "1"}}));
              }),
              "Wrong type argument: the real error");
    // Half of the 20 second limit, so a run that hung until it was stopped can't pass.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(EmacsRunner::recalculateTable(u"| 1 |\n", doc.path(), {0, 6}, 2, u"(f)", 20s, {},
                                            env({{"QV_STANDIN_RESULT", "| 2 |\n"}})),
              u"| 2 |\n");
    EXPECT_TRUE(tmp.entries().empty());
}

TEST_F(EmacsRunTest, MissingEmacsTimeoutAndExport) {
    // No QUIVANE_EMACS is given here, and the sentence speaks of exporting. The time limit below
    // likewise has a sentence that names the recalculation.
    EXPECT_EQ(failure([&] { EmacsRunner::exportFile(u"x", doc.file("a.org"), u"f", std::nullopt, false, 10s, {}, environmentWith()); }),
              "Emacs isn't installed, so this format can't be exported.");
    EXPECT_TRUE(tmp.entries().empty());
    EXPECT_EQ(failure([&] {
                  EmacsRunner::recalculateTable(u"| 1 |", doc.path(), {0, 5}, 0, u"(f)", 0.2s, {},
                                                env({{"QV_STANDIN_SLEEP", "30"}, {"QV_STANDIN_IGNORE_TERM", "1"}}));
              }),
              "Emacs took too long to recalculate the table.");
    // For an export the answer is the path of the file made, returned as it stands and without the
    // "=" that marks an evaluated value.
    EXPECT_EQ(EmacsRunner::exportFile(u"* A\n", doc.file("a.org"), u"org-ascii-export-to-ascii", std::nullopt, false,
                                      10s, {}, env({{"QV_STANDIN_RESULT", doc.file("a.txt")}})),
              utf8ToUtf16(doc.file("a.txt")));
    // With no answer and no error text set, an export has its own sentence instead of the "Emacs
    // failed" of an evaluation.
    EXPECT_EQ(failure([&] { EmacsRunner::exportFile(u"x", doc.file("a.org"), u"f", 3, true, 10s, {}, env({})); }),
              "Emacs couldn't export the file.");
    // The document's text is passed in as a string, and exporting must not write it to the
    // document's own path.
    EXPECT_FALSE(fs::exists(doc.file("a.org")));
}

} // namespace
} // namespace quivane
