#include <gtest/gtest.h>

#include <map>

#include "OrgCore/Capture/Capture.h"
#include "tests/OrgCore/Capture/CaptureTesting.h"

using namespace quivane;
using namespace quivane::CaptureTesting;
using Capture::Question;

namespace {

CaptureContext richContext() {
    CaptureContext c = context();
    c.initial = u"sel";
    c.annotation = u"[[file:/n/a.org::*Task][Task]]";
    c.clipboard = u"clip";
    c.file = u"/n/dir/notes.org";
    c.userName = u"Ada Lovelace";
    c.clockHeading = u"Write";
    c.clockLink = u"[[id:42][Write]]";
    c.linkProperties = {{u"url", u"https://x.test"}, {u"title", u"hello"}};
    c.fileTags = {u"home"};
    c.allTags = {u"home", u"work"};
    c.tagsColumn = 0;
    return c;
}

Capture::Filled fillOk(std::u16string_view text, const CaptureContext& c,
                       const std::vector<std::u16string>& answers = {}) {
    auto r = Capture::fill(text, c, answers);
    if (auto* f = std::get_if<Capture::Failure>(&r)) {
        ADD_FAILURE() << "failed: " << f->what();
        return {};
    }
    return std::get<Capture::Filled>(r);
}

// The filled text without the line feed every non-empty filled text ends with.
std::string filled(std::u16string_view text, const CaptureContext& c,
                   const std::vector<std::u16string>& answers = {}) {
    std::u16string t = fillOk(text, c, answers).text;
    if (!t.empty()) {
        EXPECT_EQ(t.back(), u'\n');
        t.pop_back();
    }
    return utf8(t);
}

std::string failure(std::u16string_view text, const CaptureContext& c,
                    const std::vector<std::u16string>& answers = {}) {
    auto r = Capture::fill(text, c, answers);
    if (auto* f = std::get_if<Capture::Failure>(&r)) return utf8(f->message());
    return "(no failure)";
}

} // namespace

TEST(CaptureExpansion, EscapesWithoutAnswers) {
    const CaptureContext c = richContext();
    struct Case {
        std::u16string_view templateText;
        std::string expected;
    } cases[] = {
        {u"%a", "[[file:/n/a.org::*Task][Task]]"},
        {u"%l", "[[file:/n/a.org::*Task]]"},
        {u"%L", "file:/n/a.org::*Task"},
        {u"%c and %x", "clip and clip"},
        {u"%f in %F", "notes.org in /n/dir/notes.org"},
        {u"%n", "Ada Lovelace"},
        {u"%k %K", "Write [[id:42][Write]]"},
        {u"%t %T", "<2024-05-06 Mon> <2024-05-06 Mon 09:30>"},
        {u"%u %U", "[2024-05-06 Mon] [2024-05-06 Mon 09:30]"},
        {u"%<%Y-%m-%d %H:%M:%S %a %A %b %B %F %R|%e|%% %q>",
         "2024-05-06 09:30:15 Mon Monday May May 2024-05-06 09:30| 6|% %q"},
        {u"%<%Y no closing", "%<%Y no closing"},
        {u"%<%Y\n>", "%<%Y\n>"},
        {u"%:url %:title|%:annotation|%:initial|%:nothing|",
         "https://x.test hello|[[file:/n/a.org::*Task][Task]]|sel||"},
        {u"%: x", "%: x"},
        {u"%i", "sel"},
        {u"\\%a", "%a"},
        {u"\\\\%a", "\\[[file:/n/a.org::*Task][Task]]"},
        {u"\\\\\\%a", "\\%a"},
        {u"%%a", "%[[file:/n/a.org::*Task][Task]]"},
        {u"%z %", "%z %"},
        {u"\\%^{Quoted}", "%^{Quoted}"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(filled(k.templateText, c), k.expected) << utf8(k.templateText);
    for (const auto& k : cases)
        EXPECT_TRUE(Capture::questions(k.templateText, c).empty()) << utf8(k.templateText);
}

TEST(CaptureExpansion, EmptyLinkAnnotation) {
    CaptureContext c = context();
    c.annotation = u"[[]]";
    EXPECT_EQ(filled(u"a%ab", c), "ab");
    EXPECT_EQ(filled(u"%l", c), "[[]]");
    EXPECT_EQ(filled(u"a%Lb", c), "ab");
}

TEST(CaptureExpansion, LinkDescriptionPrompt) {
    const CaptureContext c = richContext();
    const auto qs = Capture::questions(u"See %A", c);
    ASSERT_EQ(qs.size(), 1u);
    EXPECT_EQ(qs[0], (Question{u"Link description", u"", {}, Question::Kind::text()}));
    EXPECT_EQ(filled(u"See %A", c, {u"the task"}), "See [[file:/n/a.org::*Task][the task]]");
    CaptureContext plain = c;
    plain.annotation = u"no link";
    EXPECT_EQ(filled(u"%A", plain), "no link");
}

TEST(CaptureExpansion, SelectionLinesUpUnderItsLine) {
    CaptureContext c = context();
    c.initial = u"first\nsecond\n";
    EXPECT_EQ(filled(u"* H\n  - %i", c), "* H\n  - first\n  second");
}

TEST(CaptureExpansion, CleanUpAndCursor) {
    const CaptureContext c = context();
    const auto f = fillOk(u"* Heading %?\n%i\n%a\n\n", c);
    EXPECT_EQ(utf8(f.text), "* Heading \n");
    EXPECT_EQ(f.cursor, 10);
    const auto blank = fillOk(u"\n  \n\t\n", c);
    EXPECT_EQ(utf8(blank.text), "");
    EXPECT_EQ(blank.cursor, 0);
    const auto noMark = fillOk(u"\n \n* H\n\tbody\t\n", c);
    EXPECT_EQ(utf8(noMark.text), "* H\n        body\n");
    EXPECT_EQ(noMark.cursor, static_cast<std::int64_t>(noMark.text.size()) - 1);
    // A %? inside a form comes back with the form's value.
    const auto inForm = fillOk(u"x%(concat \"a%?b\")", c);
    EXPECT_EQ(utf8(inForm.text), "xab\n");
    EXPECT_EQ(inForm.cursor, 2);
    // Only the first %? is the cursor; the others leave nothing behind.
    const auto two = fillOk(u"a%?b%?c", c);
    EXPECT_EQ(utf8(two.text), "abc\n");
    EXPECT_EQ(two.cursor, 1);
}

TEST(CaptureExpansion, QuestionsByKey) {
    const CaptureContext c = richContext();
    const auto qs = Capture::questions(u"%^{Title|Untitled|A|B} %^g %^{Pick}G %^t %^{When}T %^u %^U %^C %^L "
                                       u"%^{Effort|0:30}p %^{Title||x} %^",
                                       c);
    const std::vector<Question> expected{
        {u"Title", u"Untitled", {u"A", u"B"}, Question::Kind::text()},
        {u"Tags", u"", {u"home"}, Question::Kind::tags()},
        {u"Pick", u"", {u"home", u"work"}, Question::Kind::tags()},
        {u"Date", u"", {}, Question::Kind::date(false, false)},
        {u"When", u"", {}, Question::Kind::date(true, false)},
        {u"Date", u"", {}, Question::Kind::date(false, true)},
        {u"Date", u"", {}, Question::Kind::date(true, true)},
        {u"Clipboard/kill value", u"sel", {u"sel", u"clip"}, Question::Kind::clipboard(false)},
        {u"Clipboard/kill value", u"sel", {u"sel", u"clip"}, Question::Kind::clipboard(true)},
        {u"Effort", u"0:30", {}, Question::Kind::property()},
        {u"Title", u"", {u"x"}, Question::Kind::text()},
        {u"Enter string", u"", {}, Question::Kind::text()},
    };
    EXPECT_EQ(qs, expected);
}

TEST(CaptureExpansion, AnswersOfEachKind) {
    const CaptureContext c = richContext();
    struct Case {
        std::u16string_view templateText;
        std::vector<std::u16string> answers;
        std::string expected;
    } cases[] = {
        {u"%^{Title|Untitled}", {u""}, "Untitled"},
        {u"%^{Title|Untitled}", {u"Mine"}, "Mine"},
        {u"%^t", {u"2024-05-10"}, "<2024-05-10 Fri>"},
        {u"%^T", {u""}, "<2024-05-06 Mon 09:30>"},
        {u"%^t", {u" \t"}, "<2024-05-06 Mon>"},
        {u"%^t", {u"+1d 14:00"}, "<2024-05-07 Tue 14:00>"},
        {u"%^U", {u"10:00-11:30"}, "[2024-05-06 Mon 10:00-11:30]"},
        {u"%^u", {u"fri"}, "[2024-05-10 Fri]"},
        {u"%^C", {u""}, "sel"},
        {u"%^C", {u"typed"}, "typed"},
        {u"%^L", {u"https://a.test"}, "[[https://a.test]]"},
        {u"* Task %^g", {u" a : b ::c "}, "* Task :a:b:c:"},
        {u"* Task :x%^g", {u"y"}, "* Task :x:y:"},
        {u"* Task %^g|%\\*1", {u"::"}, "* Task |"},
        {u"%^{A} %^{B} %\\2 %\\1", {u"x", u"y"}, "x y y x"},
        {u"%^t %^{A} %\\*1 %\\1 %\\*2 [%\\3]",
         {u"2024-05-10", u"q"},
         "<2024-05-10 Fri> q <2024-05-10 Fri> q q []"},
        {u"%^{A} \\%\\1", {u"x"}, "x \\%\\1"},
        {u"%^{A} %^{B|b}", {u"x", u"ignored", u"extra"}, "x ignored"},
        {u"%^{A|a} %^{B|b}", {u"x"}, "x b"},
        {u"a\t%^{A}", {u"1\t2"}, "a        1        2"},
        {u"%^{Prompt|%^{Inner}}", {u"%^{Not asked}"}, "%^{Not asked}}"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(filled(k.templateText, c, k.answers), k.expected) << utf8(k.templateText);
}

TEST(CaptureExpansion, PropertyAnswerSetsTheEntrysProperty) {
    const CaptureContext c = richContext();
    EXPECT_EQ(filled(u"* Task\n%^{Effort}p%?Body", c, {u"1:00"}),
              "* Task\n:PROPERTIES:\n:Effort:   1:00\n:END:\nBody");
    EXPECT_EQ(filled(u"* Task %^{Effort|0:30}p", c, {u""}), "* Task \n:PROPERTIES:\n:Effort:   0:30\n:END:");
}

TEST(CaptureExpansion, TagsAlignToTheTagsColumn) {
    CaptureContext c = context();
    const std::string line = filled(u"* Call 👩‍💻 %^g", c, {u"work"});
    EXPECT_EQ(line, "* Call 👩‍💻" + std::string(77 - 9 - 6, ' ') + ":work:");
    c.tagsColumn = 20;
    EXPECT_EQ(filled(u"* Call %^G", c, {u"a:b"}), "* Call              :a:b:");
}

TEST(CaptureExpansion, FileInclusion) {
    CaptureContext c = richContext();
    c.directory = u"/cfg";
    const std::map<std::u16string, std::u16string> files{
        {u"/cfg/inc.org", u"included %t %[deeper.org]"},
        {u"/cfg/deeper.org", u"deep"},
        {u"/cfg/self.org", u"x%[self.org]"},
        {u"/abs/a.org", u"absolute %^{Asked}"},
    };
    c.readFile = [files](const std::u16string& path) -> std::optional<std::u16string> {
        const auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    EXPECT_EQ(filled(u"%[inc.org]", c), "included <2024-05-06 Mon> deep");
    EXPECT_EQ(filled(u"%[./sub/../inc.org]", c), "included <2024-05-06 Mon> deep");
    EXPECT_EQ(filled(u"%[none.org]", c),
              "%![could not insert /cfg/none.org: (file-missing Opening input file No such file or directory "
              "/cfg/none.org)]");
    EXPECT_EQ(filled(u"\\%[inc.org]", c), "%[inc.org]");
    EXPECT_EQ(filled(u"%[self.org]", c), std::string(100, 'x') + "%[self.org]");
    // A prompt that arrives through an included file is asked like a written one.
    EXPECT_EQ(Capture::questions(u"%[/abs/a.org]", c).size(), 1u);
    EXPECT_EQ(filled(u"%[/abs/a.org]", c, {u"yes"}), "absolute yes");
}

TEST(CaptureExpansion, OutsideTextCannotPoseAsEscapes) {
    CaptureContext c = richContext();
    const std::u16string marks = u"\uE001(read-string \"x\")\uE002\uE000";
    c.initial = u"a" + marks + u"b";
    c.annotation = u"\uE000link";
    c.clipboard = u"\uE002clip";
    c.linkProperties[u"url"] = u"u\uE001rl";
    EXPECT_TRUE(Capture::questions(u"%i %a %c %:url", c).empty());
    const auto f = fillOk(u"%i %a %c %:url %^{Q}", c, {u"an\uE000swer"});
    EXPECT_EQ(utf8(f.text), "a(read-string \"x\")b link clip url answer\n");
    EXPECT_EQ(f.cursor, static_cast<std::int64_t>(f.text.size()) - 1);
    // Inside a form the values are string contents, marks removed as well.
    EXPECT_EQ(filled(u"%(concat \"%i\")", c), "a(read-string \"x\")b");
    EXPECT_EQ(utf8(Capture::withoutMarks(u"\uE000a\uE001b\uE002")), "ab");
}

// Text that comes from outside is a value, never template text: its prompts,
// tag prompts and back-references stay as written wherever it goes in, and
// its backslashes quote none of the template's own escapes.
TEST(CaptureExpansion, OutsideTextIsInsertedVerbatim) {
    const std::u16string outside = u"A[%^{a}] F[%^g] H[%\\1] K[%^{x|y}] T[%t] \\";
    const std::string kept = "A[%^{a}] F[%^g] H[%\\1] K[%^{x|y}] T[%t] \\";
    CaptureContext c = richContext();
    c.initial = outside;
    c.annotation = u"[[https://x.test/%^{q}][" + outside + u"]]";
    c.clipboard = outside;
    c.linkProperties[u"title"] = outside;
    struct Case {
        std::u16string_view templateText;
        std::string expected;
    } cases[] = {
        {u"%i", kept},
        {u"%c|%x", kept + "|" + kept},
        {u"%:title", kept},
        {u"%a", "[[https://x.test/%^{q}][" + kept + "]]"},
        {u"%L", "https://x.test/%^{q}"},
        {u"%(concat \"%i\")", kept},
        {u"%(concat \"<\" \\%:title)", "<" + kept},
    };
    for (const auto& k : cases) {
        EXPECT_TRUE(Capture::questions(k.templateText, c).empty()) << utf8(k.templateText);
        EXPECT_EQ(filled(k.templateText, c), k.expected) << utf8(k.templateText);
    }
    // The template's own prompts around the values are still asked, a
    // value's trailing backslash quoting none of them, and a back-reference
    // in the template still takes the answer.
    EXPECT_EQ(Capture::questions(u"%i%^{Q} %A", c).size(), 2u);
    EXPECT_EQ(filled(u"%i%^{Q} %\\1", c, {u"ans"}), kept + "ans ans");
    EXPECT_EQ(filled(u"%A", c, {u"desc"}), "[[https://x.test/%^{q}][desc]]");
}

TEST(CaptureLisp, FormsAndTheirValues) {
    CaptureContext c = richContext();
    c.initial = u"say \"hi\" \\";
    struct Case {
        std::u16string_view templateText;
        std::string expected;
    } cases[] = {
        {u"[%(concat \"a\" \"b\")]", "[ab]"},
        {u"[%(progn nil)][%(list)]", "[][]"},
        {u"%(setq x \"v\") %(concat x \"!\")", "v v!"},
        {u"%(format-time-string \"%Y-%m-%d %H:%M\")", "2024-05-06 09:30"},
        {u"%(user-full-name) %(concat user-full-name)", "Ada Lovelace Ada Lovelace"},
        {u"%(upcase \"%:title\")", "HELLO"},
        {u"%(concat \"%i\")", "say \"hi\" \\"},
        {u"%(concat \\%:title)", "hello"},
        {u"%(format \"%s\" '\\%:nope)", "%:nope"},
        {u"%(concat \")\" \";\")", ");"},
        {u"%(concat \"a\"", "%(concat \"a\""},
        {u"\\%(concat \"a\")", "%(concat \"a\")"},
        {u"%(concat \"%(ignored)\")", "%(ignored)"},
        {u"%(if (eq ?\\) 41) \"yes\" \"no\") ; ok", "yes ; ok"},
        {u"%( )", ""},
    };
    for (const auto& k : cases)
        EXPECT_EQ(filled(k.templateText, c), k.expected) << utf8(k.templateText);
}

TEST(CaptureLisp, Failures) {
    const CaptureContext c = context();
    EXPECT_EQ(failure(u"%(+ 1 2)", c), "Capture template sexp `(+ 1 2)' must evaluate to string or nil");
    EXPECT_EQ(
        failure(u"%(no-such-function 1)", c),
        "Template %(no-such-function 1) needs function no-such-function, which quivane's Lisp doesn't have.");
    EXPECT_EQ(failure(u"%(error \"Boom\")", c), "Template %(error \"Boom\"): Boom");
    EXPECT_EQ(failure(u"%(concat \"a\" . )", c), "Can't read the template's (concat \"a\" . ): unexpected )");
    EXPECT_TRUE(Capture::questions(u"%(+ 1 2) %^{Never}", c).empty());
    // Endless loops stop at the interpreter's step limit.
    EXPECT_EQ(failure(u"%(while t)", c).rfind("Template %(while t): ", 0), 0u);
}

TEST(CaptureLisp, ReadStringQuestionsComeFirst) {
    const CaptureContext c = context();
    const std::u16string_view t =
        u"%(read-string \"Title: \" nil nil \"Dflt\")|%^{C}|%(read-string \"B\" \"init\")";
    const std::vector<Question> expected{
        {u"Title", u"Dflt", {}, Question::Kind::text()},
        {u"B", u"init", {}, Question::Kind::text()},
        {u"C", u"", {}, Question::Kind::text()},
    };
    EXPECT_EQ(Capture::questions(t, c), expected);
    EXPECT_EQ(filled(t, c, {u"", u"two", u"three"}), "Dflt|three|two");
    EXPECT_EQ(filled(t, c, {}), "Dflt||init");
}

TEST(CaptureLisp, SexpEnds) {
    struct Case {
        std::u16string_view text;
        std::optional<std::int64_t> end;
    } cases[] = {
        {u"(a (b) c)", 9},          {u"(a \"b)\" c)", 10},     {u"(a ?) b)", 8},
        {u"(a ?\\) b)", 9},         {u"(a ; )\n b)", 10},      {u"(a ; )", std::nullopt},
        {u"(a \"b)", std::nullopt}, {u"(a (b)", std::nullopt}, {u"(a \\) b)", 8},
    };
    for (const auto& k : cases) {
        const Capture::Characters chars(k.text);
        EXPECT_EQ(Capture::sexpEnd(chars, 0), k.end) << utf8(k.text);
    }
    const Capture::Characters text(u"x %(a %(b)) %(c");
    EXPECT_EQ(Capture::embeddedSexps(text), (std::map<std::int64_t, std::int64_t>{{2, 11}}));
}

TEST(CaptureExpansion, TreeDate) {
    const CalendarContext cal = berlin();
    const Instant now = fixedNow();
    EXPECT_EQ(Capture::treeDate(u"", now, cal), *cal.instant(2024, 5, 6, 9, 30));
    EXPECT_EQ(Capture::treeDate(u"2024-05-09", now, cal), *cal.instant(2024, 5, 9, 0, 0));
    EXPECT_EQ(Capture::treeDate(u"2024-05-09 14:15", now, cal), *cal.instant(2024, 5, 9, 14, 15));
    EXPECT_EQ(Capture::treeDate(u"16:00", now, cal), *cal.instant(2024, 5, 6, 16, 0));
}
