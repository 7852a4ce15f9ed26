#include "BabelTesting.h"

#include "OrgCore/Babel/BabelBindings.h"
#include "OrgCore/Babel/BabelVariables.h"
#include "OrgCore/Semantic/DocumentModel.h"

namespace quivane {
namespace {

using namespace babel_testing;
using Babel::Cell;
using Babel::VarValue;
using Rows = std::vector<std::optional<std::vector<Cell>>>;

Cell T(std::u16string text) { return Cell::text(std::move(text)); }
Cell N(std::u16string text) { return Cell::number(std::move(text)); }

struct Doc {
    std::u16string text;
    DocumentModel model;
    explicit Doc(std::u16string t) : text(std::move(t)), model(OrgParser::parse(text, OrgSettings::defaults())) {}

    VarValue resolve(std::u16string_view value) const {
        Babel::References refs;
        refs.options = testOptions();
        return Babel::resolve(value, model, text, refs);
    }
    std::string failure(std::u16string_view value) const {
        try {
            resolve(value);
        } catch (const Babel::Failure& failure) {
            return failure.what();
        }
        return "(resolved)";
    }
};

TEST(BabelVariables, LiteralsNumbersAndLisp) {
    const Doc doc(u"text\n");
    struct Case {
        std::u16string value;
        VarValue expected;
    };
    const Case cases[] = {
        {u"\"a\\\"b\\\\c\"", VarValue::scalar(u"a\"b\\c")},
        {u"\"\"", VarValue::scalar(u"")},
        {u"\"5\"", VarValue::scalar(u"5")},
        {u"007", VarValue::number(u"7")},
        {u"-0", VarValue::number(u"0")},
        {u"1e3", VarValue::number(u"1000.0")},
        {u".5", VarValue::number(u"0.5")},
        {u"'(1 2 3)", VarValue::list({N(u"1"), N(u"2"), N(u"3")})},
        {u"'(\"a\" 2.50)", VarValue::list({T(u"a"), N(u"2.5")})},
        {u"'((1 2) hline (3 4))", VarValue::table(Rows{std::vector{N(u"1"), N(u"2")}, std::nullopt,
                                                       std::vector{N(u"3"), N(u"4")}})},
        {u"(+ 1 2)", VarValue::number(u"3")},
        {u"(concat \"a\" \"b\")", VarValue::scalar(u"ab")},
    };
    for (const auto& c : cases) EXPECT_EQ(doc.resolve(c.value), c.expected) << utf16ToUtf8(c.value);
    for (const std::u16string refused : {u"'((1 2) 3)", u"'foo", u"'()", u"(error \"x\")", u"(lambda (x) x)", u"(1"})
        EXPECT_EQ(doc.failure(refused), ":var value " + utf16ToUtf8(refused) + " is Lisp that only Emacs can evaluate.");
    EXPECT_EQ(doc.failure(u"1E3"), "Can't find 1E3 for :var.");
    EXPECT_EQ(doc.failure(u"\""), "Can't find \" for :var.");
}

TEST(BabelVariables, NamedTablesAndLists) {
    const Doc doc(u"#+NAME: Data\n| h | \"1\" |\n|---+---|\n|a|b\n| x || \n|\n#+TBLFM: @2$1=0\n\n"
                  u"#+name: items\n- one\n  + 2\n* three\n1. end\n\n"
                  u"#+name: para\nJust text.\n\n"
                  u"#+name: Blk\n#+begin_src sh\necho\n#+end_src\n\n"
                  u"#+name: file:name\n- x\n");
    EXPECT_EQ(doc.resolve(u"data"), VarValue::table(Rows{std::vector{T(u"h"), N(u"1")}, std::nullopt,
                                                         std::vector{T(u"a"), T(u"b")},
                                                         std::vector{T(u"x"), T(u"")}, std::vector<Cell>{}}));
    EXPECT_EQ(doc.resolve(u"items"), VarValue::list({T(u"one"), N(u"2"), T(u"three")}));
    EXPECT_EQ(doc.resolve(u"file:name"), VarValue::list({T(u"x")}));
    EXPECT_EQ(doc.failure(u"para"), "para isn't a table or list.");
    EXPECT_EQ(doc.failure(u"blk"), "Using a src block's result in :var isn't supported yet.");
    EXPECT_EQ(doc.failure(u"data[0,1]"), "References like data[0,1] aren't supported yet.");
    EXPECT_EQ(doc.failure(u"other.org:data"), "Can't find other.org:data for :var.");
}

TEST(BabelVariables, ShapingTables) {
    const VarValue headed = VarValue::table(Rows{std::vector{T(u"k"), T(u"v")}, std::nullopt,
                                                 std::vector{T(u"a"), N(u"1")}, std::vector{T(u"b"), N(u"2")}});
    const VarValue ruled = VarValue::table(Rows{std::vector{T(u"a"), N(u"1")}, std::nullopt,
                                                std::vector{T(u"b"), N(u"2")}, std::nullopt});
    auto params = [](std::u16string header) {
        const std::u16string text = u"#+begin_src sh " + header + u"\nx\n#+end_src\n";
        const DocumentModel model(OrgParser::parse(text, OrgSettings::defaults()));
        Babel::Params p(model.srcBlocks.front(), model, text, {}, {}, false);
        p.evaluateLisp(std::nullopt);
        return p;
    };
    const Rows data{std::vector{T(u"a"), N(u"1")}, std::vector{T(u"b"), N(u"2")}};

    auto tables = Babel::disassemble({{u"t", headed}, {u"n", VarValue::number(u"3")}}, params(u""));
    EXPECT_EQ(tables.vars[0].second, VarValue::table(data));
    EXPECT_EQ(tables.vars[1].second, VarValue::number(u"3"));
    EXPECT_EQ(tables.colnames, (std::vector<Babel::NamedCells>{{u"t", {T(u"k"), T(u"v")}}}));
    EXPECT_EQ(Babel::Tables::picked(tables.colnames, u":colnames", params(u"")), std::nullopt);
    EXPECT_EQ(Babel::Tables::picked(tables.colnames, u":colnames", params(u":colnames yes")),
              (std::vector<std::u16string>{u"k", u"v"}));
    EXPECT_EQ(Babel::Tables::picked({}, u":colnames", params(u":colnames '(\"x\" 2)")),
              (std::vector<std::u16string>{u"x", u"2"}));

    tables = Babel::disassemble({{u"t", headed}}, params(u":colnames no"));
    EXPECT_EQ(tables.vars[0].second, VarValue::table(Rows{headed.rows[0], headed.rows[2], headed.rows[3]}));
    EXPECT_TRUE(tables.colnames.empty());
    // A rule below the second row: the first row is data unless :colnames says otherwise.
    EXPECT_EQ(Babel::disassemble({{u"t", ruled}}, params(u"")).vars[0].second, VarValue::table(data));
    EXPECT_EQ(Babel::disassemble({{u"t", ruled}}, params(u":hlines yes")).vars[0].second, ruled);

    tables = Babel::disassemble({{u"t", ruled}}, params(u":rownames yes :hlines yes"));
    EXPECT_EQ(tables.vars[0].second, VarValue::table(Rows{std::vector{N(u"1")}, std::vector{N(u"2")}}));
    EXPECT_EQ(tables.rownames, (std::vector<Babel::NamedCells>{{u"t", {T(u"a"), T(u"b")}}}));

    try {
        Babel::disassemble({}, params(u":colnames (foo)"));
        FAIL();
    } catch (const Babel::Failure& failure) {
        EXPECT_EQ(failure.message(), u":colnames (foo) is Lisp that only Emacs can evaluate; nothing was run.");
    }
}

// The block at the caret, planned again after each needed run with the output given.
std::vector<std::string> chain(const std::u16string& fixture, const std::vector<std::u16string>& outputs) {
    std::u16string text = fixture;
    const auto caret = static_cast<std::int64_t>(text.find(u'^'));
    text.erase(static_cast<std::size_t>(caret), 1);
    auto shared = std::make_shared<const std::u16string>(text);
    const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    std::vector<std::string> steps;
    Babel::PlanResult result = Babel::plan(contextAt(fixture), testOptions());
    for (std::size_t i = 0;; ++i) {
        if (auto failure = std::get_if<Babel::Failure>(&result)) {
            steps.push_back("failed: " + std::string(failure->what()));
            return steps;
        }
        const BabelJob& job = std::get<BabelJob>(result);
        if (job.needs.empty()) {
            steps.push_back("runs: " + utf16ToUtf8(job.input));
            return steps;
        }
        const BabelNeed& need = job.needs.front();
        steps.push_back("needs " + utf16ToUtf8(need.reference) + ": " + utf16ToUtf8(need.job->input));
        if (i >= outputs.size()) return steps;
        result = Babel::resume(job, need, out(outputs[i]), shared, tree);
    }
}

// A named sh block; with `caret` the caret stands on its first line.
std::u16string block(std::u16string_view name, std::u16string_view header, std::u16string_view body,
                     bool caret = false) {
    return u"#+name: " + std::u16string(name) + (caret ? u"\n^" : u"\n") + u"#+begin_src sh " +
           std::u16string(header) + u"\n" +
           std::u16string(body) + u"\n#+end_src\n\n";
}

TEST(BabelVariables, ReferencedBlocksRunInnermostFirst) {
    const std::u16string doc = block(u"c", u"", u"echo 3") + block(u"b", u":var y=c", u"echo $((y+1))") +
                               block(u"a", u":var x=b", u"echo $x", true);
    EXPECT_EQ(chain(doc, {u"3\n", u"4\n"}),
              (std::vector<std::string>{"needs c: echo 3\n", "needs b: y='3'\necho $((y+1))\n", "runs: x='4'\necho $x\n"}));
    // The job that waits approves the texts of every block it pulls in.
    const BabelJob waiting = planned(doc);
    EXPECT_EQ(waiting.approved.size(), 3u);
    // What is confirmed and trusted holds every block's header arguments, from
    // whichever layer they come: a property's :prologue changes the trust text.
    const BabelJob withPrologue = planned(u"#+PROPERTY: header-args:sh :prologue \"touch x\"\n" + doc);
    EXPECT_EQ(withPrologue.blockText, waiting.blockText);
    EXPECT_NE(withPrologue.trustText, waiting.trustText);
    for (const auto& entry : withPrologue.approved)
        EXPECT_NE(entry.find(u":prologue \"touch x\""), std::u16string::npos) << utf16ToUtf8(entry);
    EXPECT_EQ(std::get<BabelJob::Process>(waiting.runner).executable, u"");
    // Arguments are :var values of the called block; a table reaches it shaped.
    EXPECT_EQ(chain(u"#+name: t\n| k |\n|---|\n| 1 |\n\n" + block(u"f", u":var n=0 m=t", u"echo $n $m") + 
                        block(u"g", u":var r=f(n=5)", u"echo $r", true),
                    {}),
              (std::vector<std::string>{"needs f(n=5): m='1'\nn='5'\necho $n $m\n"}));

    EXPECT_EQ(chain(block(u"p", u":var x=q", u"x") + block(u"q", u":var y=p", u"y", true), {}),
              (std::vector<std::string>{"failed: p refers to itself through :var"}));
    EXPECT_EQ(chain(block(u"me", u":var x=me", u"x", true), {}),
              (std::vector<std::string>{"failed: me refers to itself through :var"}));
    EXPECT_EQ(chain(block(u"a", u":var x=nowhere(1)", u"x", true), {}),
              (std::vector<std::string>{"failed: References like nowhere(1) aren't supported yet."}));
}

TEST(BabelVariables, LongChainsNeedNoRecursion) {
    // Each block refers to the next; the last one runs first.
    const int length = 2000;
    std::u16string doc;
    for (int i = 0; i < length; ++i)
        doc += block(u"b" + u16(std::to_string(i)), u":var v=b" + u16(std::to_string(i + 1)), u"echo $v", i == 0);
    doc += block(u"b" + u16(std::to_string(length)), u"", u"echo end");
    EXPECT_EQ(chain(doc, {}), (std::vector<std::string>{"needs b2000: echo end\n"}));
}

TEST(BabelBindings, EveryLanguageBindsScalarsTextsTablesAndLists) {
    Babel::Tables tables;
    tables.vars = {
        {u"n", VarValue::number(u"42")},
        {u"s", VarValue::scalar(u"it's \"q\" \\ $x\nline2")},
        {u"tb", VarValue::table(Rows{std::vector{T(u"a"), N(u"1")}, std::vector{T(u"b c"), N(u"2")}})},
        {u"l", VarValue::list({T(u"x"), N(u"2")})},
    };
    const Babel::Params none;
    struct Case {
        std::u16string language;
        std::vector<std::u16string> lines;
    };
    const Case cases[] = {
        {u"sh",
         {u"n='42'", u"s='it'\"'\"'s \"q\" \\ $x\nline2'", u"tb='a\t1\nb c\t2'", u"l='x\n2'"}},
        {u"bash",
         {u"n='42'", u"s='it'\"'\"'s \"q\" \\ $x\nline2'", u"unset tb\ndeclare -A tb\ntb['a']='1'\ntb['b c']='2'",
          u"unset l\ndeclare -a l=( 'x' '2' )"}},
        {u"fish", {u"set n '42'", u"set s 'it\\'s \"q\" \\\\ $x\nline2'", u"set tb 'a\t1\nb c\t2'", u"set l 'x\n2'"}},
        {u"csh",
         {u"set n = '42'", u"set s = 'it'\\''s \"q\" \\ $x\\\nline2'", u"set tb = 'a\t1\\\nb c\t2'",
          u"set l = 'x\\\n2'"}},
        {u"python",
         {u"n=42", u"s=\"\"\"it's \\\"q\\\" \\\\ $x\nline2\"\"\"", u"tb=[[\"a\", 1], [\"b c\", 2]]", u"l=[\"x\", 2]"}},
        {u"ruby",
         {u"n=42", u"s=\"it's \\\"q\\\" \\\\ $x\nline2\"", u"tb=[[\"a\", \n1], \n[\"b c\", \n2]]", u"l=[\"x\", \n2]"}},
        {u"js",
         {u"var n=42;", u"var s=\"it's \\\"q\\\" \\\\ $x\\nline2\";", u"var tb=[[\"a\", 1], [\"b c\", 2]];",
          u"var l=[\"x\", 2];"}},
        {u"emacs-lisp",
         {u"(n '42)", u"(s '\"it's \\\"q\\\" \\\\ $x\nline2\")", u"(tb '((\"a\" 1) (\"b c\" 2)))", u"(l '(\"x\" 2))"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Babel::bindVariables(c.language, tables, none, u"/bin/sh"), c.lines) << utf16ToUtf8(c.language);
    const auto r = Babel::bindVariables(u"R", tables, none, u"/bin/sh");
    EXPECT_EQ(r[0], u"n <- 42L");
    EXPECT_EQ(r[1], u"s <- \"it's \\\"q\\\" \\\\ $x\nline2\"");
    EXPECT_NE(r[2].find(u"\\\"a\\\"\t\\\"1\\\"\n\\\"b c\\\"\t\\\"2\\\""), std::u16string::npos) << utf16ToUtf8(r[2]);

    using Babel::Family;
    const std::u16string text = u"a\"b\\c\n\t?\x01'";
    EXPECT_EQ(Babel::quoteText(Family::c, text), u"\"a\\\"b\\\\c\\n\\t\\?\\001'\"");
    EXPECT_EQ(Babel::quoteText(Family::java, text), u"\"a\\\"b\\\\c\\n\\t?\\001'\"");
    EXPECT_EQ(Babel::quoteText(Family::fortran, u"it's"), u"'it''s'");
}

TEST(BabelBindings, NamesALanguageCantTakeAreRefused) {
    using Babel::Family;
    struct Case {
        std::u16string language;
        std::u16string name;
        bool takes;
    };
    const Case cases[] = {
        {u"sh", u"a_1", true},          {u"sh", u"a-b", false},         {u"sh", u"$(touch x)v", false},
        {u"bash", u"1a", false},        {u"python", u"größe", true},     {u"python", u"class", false},
        {u"python", u"a b", false},     {u"ruby", u"end", false},        {u"js", u"$el", true},
        {u"js", u"new", false},         {u"R", u".x", true},             {u"R", u".2x", false},
        {u"R", u"...", false},          {u"R", u"my.var", true},         {u"emacs-lisp", u"my-var", true},
        {u"emacs-lisp", u"nil", false}, {u"emacs-lisp", u"a)b", false},  {u"emacs-lisp", u":key", false},
        {u"C", u"new", true},           {u"C++", u"new", false},         {u"C", u"int", false},
        {u"D", u"ubyte", false},        {u"java", u"x$1", true},         {u"java", u"class", false},
        {u"fortran", u"_x", false},     {u"fortran", u"x_1", true},      {u"awk", u"NR", true},
        {u"awk", u"length", false},     {u"clojure", u"my-var?", true},  {u"clojure", u"a/b", false},
    };
    for (const auto& c : cases) {
        const auto family = Babel::familyOf(c.language, u"/bin/sh");
        ASSERT_TRUE(family) << utf16ToUtf8(c.language);
        EXPECT_EQ(Babel::takesName(c.language, *family, c.name), c.takes)
            << utf16ToUtf8(c.language) << " " << utf16ToUtf8(c.name);
    }
    EXPECT_FALSE(Babel::familyOf(u"sqlite", u"/bin/sh"));
    EXPECT_EQ(Babel::familyOf(u"shell", u"/usr/bin/fish"), Family::fish);
    EXPECT_EQ(planFailure(u"^#+begin_src sh :var a-b=1\necho\n#+end_src\n"),
              ":var a-b isn't a variable name sh can take; nothing was run.");
    EXPECT_EQ(planFailure(u"^#+begin_src python :var class=1\nx\n#+end_src\n"),
              ":var class isn't a variable name python can take; nothing was run.");
}

} // namespace
} // namespace quivane
