/*
 * Turns small blocks of C, D, Java, Fortran and Clojure into complete programs and compares the
 * text with what is expected, down to the blank lines. Variables and header arguments go in as
 * typed values, so the checks also show which type each language picks and which values it
 * refuses. Further tests follow a block to the shell script that compiles and runs it, the
 * programs that script needs, and the value read back from its output. Refusals are compared by
 * their full message. The test of scripts changes a static Emacs setting that other tests could
 * see, and puts it back.
 */
#include "BabelTesting.h"

#include "OrgCore/Babel/BabelCompiled.h"
#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Babel/BabelVariables.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Tables/TableFormulas.h"

namespace quivane {
namespace {

using namespace babel_testing;
using Babel::Cell;
using Babel::Params;
using Babel::Value;
using Babel::VarValue;

// Merges the pairs one by one into empty Params. Called without a layer, it stands for a block
// with no header arguments.
Params params(Babel::Layer layer = {}) {
    Params p;
    for (auto& [key, value] : layer) p.merge(key, value);
    return p;
}

// Builds a table from texts: whatever Babel::number accepts becomes a number cell, the rest text
// cells, so {"1", "x"} gives a mixed row. Rows are optional because an empty one stands for a
// rule; this helper never makes one, so tests about rules build their table directly.
VarValue numbers(std::vector<std::vector<const char16_t*>> rows) {
    std::vector<std::optional<std::vector<Cell>>> out;
    for (const auto& row : rows) {
        std::vector<Cell> cells;
        for (const auto* c : row) cells.push_back(Babel::number(c) ? Cell::number(*Babel::number(c)) : Cell::text(c));
        out.emplace_back(std::move(cells));
    }
    return VarValue::table(std::move(out));
}

// Gives the message of a Babel::Failure. The fixed text for a normal return makes a missing
// refusal show up as a string mismatch. Exceptions of other types pass through to the test
// framework.
std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const Babel::Failure& e) {
        return e.what();
    }
    return "(no failure)";
}

TEST(BabelCompiled, CExpansion) {
    // Includes, defines and namespaces each leave a line break even when they are empty. That is
    // why the first variable stands at line index 3, which the loop below relies on.
    EXPECT_EQ(Babel::expandC(u"printf(\"%d\\n\", x);", false, {{u"x", VarValue::number(u"42")}}, {}, params()),
              u"\n\n\nint x = 42;\n\n\n\nint main() {\nprintf(\"%d\\n\", x);\nreturn 0;\n}\n\n\n");
    struct Case {
        VarValue value;
        std::u16string c;
        std::u16string d;
    };
    // One cell decides the type of the whole array: 1 beside 2.5 makes it double, and 1 beside x
    // makes every cell a quoted string. D writes its dimensions the other way round, so one row of
    // two columns is [1][2] in C but [2][1] in D.
    const Case cases[] = {
        {VarValue::number(u"2.5"), u"double y = 2.5;", u"double y = 2.5;"},
        {VarValue::scalar(u"say \"hi\"\\\n"), u"const char* y = \"say \\\"hi\\\"\\\\\\n\";",
         u"string y = \"say \\\"hi\\\"\\\\\\n\";"},
        {VarValue::list({Cell::number(u"1"), Cell::number(u"2"), Cell::number(u"3")}), u"int y[3] = {1,2,3};",
         u"int[3] y = [1,2,3];"},
        {numbers({{u"1", u"2"}, {u"3", u"4"}}), u"int y[2][2] = {\n {1,2},\n {3,4}\n};",
         u"int[2][2] y = [\n [1,2],\n [3,4]\n];"},
        {numbers({{u"1", u"2.5"}}), u"double y[1][2] = {\n {1,2.5}\n};", u"double[2][1] y = [\n [1,2.5]\n];"},
        {numbers({{u"1", u"x"}}), u"const char* y[1][2] = {\n {\"1\",\"x\"}\n};",
         u"string[2][1] y = [\n [\"1\",\"x\"]\n];"},
    };
    for (const auto& c : cases) {
        const auto lines = Babel::splitLines(Babel::expandC(u"main(){}", false, {{u"y", c.value}}, {}, params()));
        const auto dLines = Babel::splitLines(Babel::expandC(u"main(){}", true, {{u"y", c.value}}, {}, params()));
        // Cuts out as many lines as the expected text has, since a table spans several. The end is
        // clamped, so output that stops early gives a mismatch instead of a read past the last
        // line.
        const auto at = [](const std::vector<std::u16string>& l, std::size_t from, std::u16string_view expected) {
            const auto count = Babel::splitLines(expected).size();
            std::vector<std::u16string> part(l.begin() + static_cast<std::ptrdiff_t>(from),
                                             l.begin() + static_cast<std::ptrdiff_t>(std::min(l.size(), from + count)));
            return Babel::join(part, u"\n");
        };
        EXPECT_EQ(at(lines, 3, c.c), c.c);
        EXPECT_EQ(at(dLines, 3, c.d), c.d);
    }
    // Tables also get constants for their size, both rows and columns; a plain list gets only the
    // column count.
    const std::u16string sized = Babel::expandC(u"main(){}", false, {{u"t", numbers({{u"1", u"2"}})},
                                                                    {u"v", VarValue::list({Cell::number(u"1")})}},
                                                {}, params());
    EXPECT_NE(sized.find(u"const int t_rows = 1;\nconst int t_cols = 2;\nconst int v_cols = 1;"), std::u16string::npos);

    // A table without rows has no cell to take a type from, so it is refused.
    EXPECT_EQ(failure([] { Babel::expandC(u"", false, {{u"e", VarValue::table({})}}, {}, params()); }),
              "A :var value has no type C can take.");
    // The empty optional is a rule between rows. It has its own message, apart from the one for a
    // missing type.
    EXPECT_EQ(failure([] { Babel::expandC(u"", false, {{u"r", VarValue::table({std::nullopt})}}, {}, params()); }),
              "Tables with rules in :var aren't supported for this language yet.");
    // This refusal is checked by planning a whole block: C would read a-b as a subtraction, not as
    // one name.
    EXPECT_EQ(planFailure(u"^#+begin_src C :var a-b=1\nx;\n#+end_src\n"),
              ":var a-b isn't a variable name C can take; nothing was run.");
}

TEST(BabelCompiled, CHeaderArgumentsAndMain) {
    // The callback plays the part of configured defaults. The default import shows up in the D
    // program below, while <never.h> must not appear: the exact text expected for `:main no`,
    // which sets no includes, would show it.
    const auto expanded = [](Babel::Layer layer, std::u16string body = u"x;", bool d = false) {
        return Babel::expandC(body, d, {}, {}, params(layer),
                              [](const std::u16string& name) -> std::optional<std::u16string> {
                                  if (name == u"imports") return u"std.math";
                                  if (name == u"includes") return u"<never.h>";
                                  return std::nullopt;
                              });
    };
    // The words of :defines are taken in pairs, so "A 1 B" gives `#define A 1` and the B without a
    // value is dropped. In :includes, a name without angle brackets gets quotes.
    EXPECT_EQ(expanded({{u":defines", u"A 1 B"}, {u":includes", u"<stdio.h> foo.h"}, {u":namespaces", u"std"}},
                       u"x;"),
              u"#include <stdio.h>\n#include \"foo.h\"\n#define A 1\nusing namespace std;\n\n\n\n\nint main() "
              u"{\nx;\nreturn 0;\n}\n\n\n");
    EXPECT_EQ(expanded({{u":defines", u"A"}}).substr(0, 3), u"\n\n\n");
    // In the list form each element is a whole define, so Y may stand without a value here.
    EXPECT_NE(expanded({{u":defines", u"(list \"X 1\" \"Y\")"}}).find(u"#define X 1\n#define Y"), std::u16string::npos);
    EXPECT_EQ(expanded({{u":main", u"no"}}, u"x;"), u"\n\n\n\n\n\n\nx;\n\n");
    // Only the exact word "no" turns the wrapper off; with "No" the body is still put into main.
    EXPECT_NE(expanded({{u":main", u"No"}}).find(u"int main() {"), std::u16string::npos);
    // A body that has its own main isn't wrapped again. The search ignores case, takes int or
    // void, and allows a line break between the type and the name.
    for (const char16_t* head : {u"int main(void) {}", u"VOID MAIN () {}", u"  int\nmain(int argc) {}"})
        EXPECT_EQ(expanded({}, head).find(u"int main() {"), std::u16string::npos) << utf16ToUtf8(head);
    // Prologue and epilogue go inside main, around the body. Offset 7 is the count of line breaks
    // left by the empty sections before it.
    EXPECT_EQ(expanded({{u":prologue", u"p;"}, {u":epilogue", u"e;"}}).find(u"int main() {\np;\nx;\ne;\n"), 7u);
    // D: configured imports first, then the two it always needs; no prologue.
    EXPECT_EQ(expanded({{u":prologue", u"p;"}}, u"x;", true),
              u"module mmm;\nimport std.math;\nimport std.stdio;\nimport std.conv;\n\n\n\n\nint main() {\nx;\nreturn "
              u"0;\n}\n\n\n");

    // Column names add a lookup function, an array of the names and an accessor t_h that finds a
    // cell by row and name. The quote in b" has to be escaped to stay inside its C string.
    const std::u16string accessors = Babel::expandC(u"main(){}", false, {{u"t", numbers({{u"1", u"2"}})}},
                                                    {{u"t", {Cell::text(u"a"), Cell::text(u"b\"")}}}, params());
    EXPECT_NE(accessors.find(u"int get_column_num (int nbcols"), std::u16string::npos);
    EXPECT_NE(accessors.find(u"const char* t_header[2] = {\"a\",\"b\\\"\"};\nint t_h (int row, const char* col) { return "
                             u"t[row][get_column_num(2,t_header,col)]; }"),
              std::u16string::npos);
    // Column names for a variable that wasn't passed are refused with the same message as a value
    // without a type.
    EXPECT_EQ(failure([] {
                  Babel::expandC(u"", false, {}, {{u"missing", {Cell::text(u"a")}}}, params());
              }),
              "A :var value has no type C can take.");
}

TEST(BabelCompiled, ScriptsAndPrograms) {
    const auto run = Babel::compiledRun(u"C", u"return 1;", {}, {},
                                        params({{u":flags", u"(list \"-O2\" \"-Wall\")"}, {u":cmdline", u"a 'b c'"},
                                                {u":libs", u"-lm"}}),
                                        {});
    // The source arrives on standard input and is used up by cat, so the compiler and the program
    // get their input from `echo` instead. The status is saved in s before the folder is removed,
    // as rm would overwrite it. Libraries follow the source file because linkers may resolve
    // symbols from left to right.
    EXPECT_EQ(run.script, u"d=$(mktemp -d) || exit 1\ncat > \"$d/C-src.c\"\necho | gcc -o \"$d/C-bin\" -O2 -Wall "
                          u"\"$d/C-src.c\" -lm > /dev/null\necho | \"$d/C-bin\" a 'b c'\ns=$?\nrm -rf \"$d\"\nexit $s\n");
    EXPECT_EQ(run.programs, (std::vector<std::vector<std::u16string>>{{u"gcc"}}));
    EXPECT_EQ(Babel::compiledRun(u"cpp", u"", {}, {}, params(), {}).programs,
              (std::vector<std::vector<std::u16string>>{{u"g++"}}));
    EXPECT_EQ(Babel::compiledRun(u"fortran", u"", {}, {}, params(), {}).programs,
              (std::vector<std::vector<std::u16string>>{{u"gfortran"}}));
    // The inner list holds alternatives and the outer one everything that is needed: either bb or
    // clojure will do here, while java needs both javac and java.
    EXPECT_EQ(Babel::compiledRun(u"clojure", u"1", {}, {}, params(), {}).programs,
              (std::vector<std::vector<std::u16string>>{{u"bb", u"clojure"}}));
    // The setting is static and outlives this test, so its value is kept and put back after the
    // loop. EXPECT_EQ doesn't leave the test on a mismatch, so the restore is still reached.
    const bool offered = quivane::Tables::EmacsFallback::offered();
    for (const bool emacs : {true, false}) {
        quivane::Tables::EmacsFallback::setOffered(emacs);
        EXPECT_EQ(failure([] { Babel::compiledRun(u"clojure", u"1", {}, {}, params({{u":backend", u"cider"}}), {}); }),
                  std::string("The cider backend for clojure ") + (emacs ? "needs Emacs" : "isn't supported") +
                      "; quivane runs babashka or clojure-cli.");
    }
    quivane::Tables::EmacsFallback::setOffered(offered);
    // Language names are matched with their case: C runs, c doesn't.
    EXPECT_EQ(failure([] { Babel::compiledRun(u"c", u"1", {}, {}, params(), {}); }), "No way to run c blocks yet.");
    // A quoted `(list ...)` can be read without Emacs, as the -O2 example shows, but a call such
    // as `(car 1)` would have to be evaluated.
    EXPECT_EQ(failure([] { Babel::compiledRun(u"C", u"", {}, {}, params({{u":flags", u"(car 1)"}}), {}); }),
              ":flags (car 1) is Lisp that only Emacs can evaluate.");
    EXPECT_FALSE(Babel::expandedLanguages().count(u"c"));
    EXPECT_FALSE(Babel::expandedLanguages().count(u"Java"));

    const BabelJob job = planned(u"^#+begin_src C++ :includes <iostream>\nstd::cout << 1;\n#+end_src\n");
    EXPECT_TRUE(std::holds_alternative<BabelJob::Finish::Compiled>(job.finish.kind));
    // runnerAs gives a pointer that is null for another kind of runner, so the test has to stop
    // here before the lines below dereference it.
    ASSERT_TRUE(job.runnerAs<BabelJob::Process>());
    EXPECT_EQ(job.runnerAs<BabelJob::Process>()->executable, u"/bin/sh");
    EXPECT_EQ(job.input.substr(0, 20), u"#include <iostream>\n");
}

TEST(BabelCompiled, JavaRunsInAPrivateFolderUnlessDirSaysOtherwise) {
    // Without :dir the package is dropped: a.b.App is stored as App.java directly in the temporary
    // folder and started as App. A package line left in the input would no longer fit that class
    // name.
    const BabelJob temporary = planned(u"^#+begin_src java :classname a.b.App\nSystem.out.print(1);\n#+end_src\n");
    const auto* process = temporary.runnerAs<BabelJob::Process>();
    ASSERT_TRUE(process);
    EXPECT_FALSE(temporary.directory.has_value());
    EXPECT_EQ(process->arguments.at(1),
              u"d=$(mktemp -d) || exit 1\ncat > \"$d\"/'App.java'\necho | { javac  \"$d\"/'App.java' && java -cp "
              u"\"$d/\"  'App' ; }\ns=$?\nrm -rf \"$d\"\nexit $s\n");
    EXPECT_EQ(temporary.input.find(u"package"), std::u16string::npos);
    EXPECT_EQ(temporary.programs, (std::vector<std::vector<std::u16string>>{{u"javac"}, {u"java"}}));

    const BabelJob inDir =
        planned(u"^#+begin_src java :dir . :javac \"javac -g\" :classname \"com.example.App\"\nx();\n#+end_src\n");
    // With :dir the package becomes a path, com/example/, inside that folder. The source is first
    // written to a temporary name beside its target. If the target exists with equal content the
    // copy is removed and the run goes on; with other content the run stops and the file stays as
    // it was; otherwise the copy is moved into place.
    EXPECT_EQ(inDir.runnerAs<BabelJob::Process>()->arguments.at(1),
              u"mkdir -p 'com/example/'\nt=$(mktemp 'com/example/App.java.XXXXXX') || exit 1\ncat > \"$t\"\nif [ -e "
              u"'com/example/App.java' ]; then if cmp -s \"$t\" 'com/example/App.java'; then rm -f \"$t\"; else rm -f "
              u"\"$t\"; echo 'com/example/App.java already exists with other content; nothing was run.' >&2; exit 1; "
              u"fi; else mv \"$t\" 'com/example/App.java' || exit 1; fi\necho | { javac -g  'com/example/App.java' && "
              u"java -cp \"$PWD/\"  'com.example.App' ; }\n");
    EXPECT_EQ(inDir.programs, (std::vector<std::vector<std::u16string>>{{u"javac"}, {u"java"}}));
    // The class name becomes part of the shell script and of a file path, so anything that isn't a
    // Java name is refused before a run.
    EXPECT_EQ(planFailure(u"^#+begin_src java :classname \"x;rm -rf ~\"\nx\n#+end_src\n"),
              ":classname x;rm -rf ~ isn't a Java class name; nothing was run.");
}

TEST(BabelCompiled, JavaExpansion) {
    // A bare statement is wrapped in both a class and a main method. Variables become static
    // fields, because the static main couldn't reach instance fields without an object.
    EXPECT_EQ(Babel::expandJava(u"return x;", {{u"x", VarValue::number(u"42")}}, params()),
              u"\npublic class Main {\n    static Integer x = 42;\n    public static void main(String[] args) {\n    "
              u"    return x;\n    }\n}");
    // The name is put together from the package line and the class in the source; Main fills in
    // when no class is found.
    EXPECT_EQ(Babel::javaClassName(u"package a.b;\nclass C {"), u"a.b.C");
    EXPECT_EQ(Babel::javaClassName(u"package a.b;\n"), u"a.b.Main");
    EXPECT_EQ(Babel::javaClassName(u"x"), u"Main");
    // Package and imports stay first; header imports follow the package line.
    EXPECT_EQ(Babel::expandJava(u"package a.b;\nimport x.Y;\nY.go();", {},
                                params({{u":imports", u"java.util.Map  java.io.File"}})),
              u"package a.b;\nimport java.util.Map;\nimport ;\nimport java.io.File;\nimport x.Y;\n\npublic class Main {\n "
              u"   public static void main(String[] args) {\n        Y.go();\n    }\n}");
    // A body that already defines a method gets only the class around it, no main. The tab counts
    // as 8 columns, so with 4 more the line starts after 12 spaces.
    EXPECT_EQ(Babel::expandJava(u"int f() {\n\treturn 1;\n}", {}, params({{u":classname", u"a.b.App"}})),
              u"package a.b;\n\npublic class App {\n    int f() {\n            return 1;\n    }\n}");
    // One fraction makes the whole list Double, and 3 is then written as 3.000000. Table cells
    // turn into strings even when they are numbers, and a rule becomes null.
    EXPECT_EQ(Babel::expandJava(u"x", {{u"v", VarValue::list({Cell::number(u"3"), Cell::number(u"2.5")})},
                                       {u"t", VarValue::table({std::vector<Cell>{Cell::number(u"1")}, std::nullopt})},
                                       {u"s", VarValue::scalar(u"a\"b\\\n")}},
                                params())
                  .substr(0, 193),
              u"\npublic class Main {\n    static List<Double> v = Arrays.asList(3.000000, 2.500000);\n    static "
              u"List<List<String>> t = Arrays.asList(Arrays.asList(\"1\"), null);\n    static String s = \"a\\\"b\\\\\\n\";\n");
    // A line break between other characters is refused, while the one at the end of the scalar
    // above is written as an escape.
    EXPECT_EQ(failure([] { Babel::expandJava(u"x", {{u"s", VarValue::scalar(u"a\nb")}}, params()); }),
              "Java does not support multiline string literals");
    EXPECT_EQ(failure([] { Babel::expandJava(u"x", {{u"e", VarValue::list({})}}, params()); }),
              "A :var value has no type java can take.");
    EXPECT_EQ(failure([] { Babel::expandJava(u"x", {}, params({{u":imports", u"'(a b)"}})); }),
              ":imports for java takes a string.");

    std::u16string text = u"a\n  \"x\n\ty\"\n\tb\n\n c";
    // Shifts the text from offset 2 on by 4 columns, so the first line stays. The line that
    // continues the open string is left alone, since its spaces belong to the string's value. The
    // tab before b widens to 8 columns plus 4, and the empty line gets no trailing spaces.
    Babel::indentRigidly(text, 2, 4);
    EXPECT_EQ(text, u"a\n      \"x\n\ty\"\n            b\n\n     c");

    // To get at the returned value, main is renamed to _main and returns Object, and a new main is
    // put before it. The package line goes, the needed imports come first, and the result file is
    // named by a placeholder.
    const std::u16string evaluated = Babel::javaForEvaluation(
        u"package p;\npublic class Main {\n    public static void main(String[] args) {\n        return 1;\n    }\n}",
        true, true);
    EXPECT_EQ(evaluated.substr(0, 129), u"import java.io.IOException;\nimport java.io.FileWriter;\nimport "
                                        u"java.io.BufferedWriter;\nimport java.util.List;\n\npublic class Main {");
    EXPECT_NE(evaluated.find(u"    }    public static Object _main(String[] args) {"), std::u16string::npos);
    EXPECT_NE(evaluated.find(u"new FileWriter(\"__QUIVANE_RESULT_FILE__\")"), std::u16string::npos);
    // With both flags off, a class without a main method gets code that prints "success".
    EXPECT_NE(Babel::javaForEvaluation(u"class A {\n int f() { return 1; }\n}", false, false)
                  .find(u"System.out.print(\"success\");"),
              std::u16string::npos);
}

TEST(BabelCompiled, FortranAndClojureExpansion) {
    EXPECT_EQ(Babel::expandFortran(u"print *, x", {{u"x", VarValue::number(u"1")}}, params()),
              u"\n\nprogram main\ninteger, parameter  ::  x = 1\nprint *, x\nend program main\n\n\n");
    // The length counts the characters of the value, 9 for héllo 'x'. It counts neither bytes nor
    // the quotes doubled in the literal. Offset 15 skips the two empty lines and `program main`.
    EXPECT_EQ(Babel::expandFortran(u"p", {{u"s", VarValue::scalar(u"h\u00e9llo 'x'")}}, params()).substr(15, 50),
              u"character(len=9), parameter ::  s = 'h\u00e9llo ''x'''\n");

    // Fortran fills arrays column by column. Reshaping 1, 2, 3, 4 puts 1 and 2 in the first
    // column, and transpose turns that into the first row, so t(1,2) is 2.
    EXPECT_NE(Babel::expandFortran(u"p", {{u"t", numbers({{u"1", u"2"}, {u"3", u"4"}})}, {u"r", VarValue::number(u"2.5")}},
                                   params())
                  .find(u"real, parameter :: t(2,2) = transpose( reshape( (/(/1, 2/), (/3, 4/)/) , (/ 2, 2 /) ) )\n\n"
                        u"real, parameter ::  r = 2.5\n"),
              std::u16string::npos);
    // An own program statement, found in any case, keeps the wrapper away. There is then no place
    // for declarations, so variables are refused with it further down.
    EXPECT_EQ(Babel::expandFortran(u"PROGRAM x\nend", {}, params({{u":includes", u"\"a.h\" <b.h>"}})),
              u"#include \"a.h\" <b.h>\n\nPROGRAM x\nend\n\n");
    EXPECT_EQ(Babel::expandFortran(u"b", {{u"x", VarValue::number(u"1")}}, params({{u":main", u"no"}})), u"\n\nb\n\n");
    EXPECT_EQ(failure([] { Babel::expandFortran(u"program p", {{u"x", VarValue::number(u"1")}}, params()); }),
              "Cannot use :vars if `program' statement is present");

    // For output the body runs as it stands, without the last line break.
    EXPECT_EQ(Babel::expandClojure(u"; note\n(+ 1 2)\n", {}, params({{u":results", u"output"}})),
              u"; note\n(+ 1 2)");
    // The value is printed by prn, while *out* is bound to a StringWriter so that text printed by
    // the body doesn't mix with it. The closing brackets start on a new line, or the trailing
    // comment would swallow them.
    EXPECT_EQ(Babel::expandClojure(u"  ; note\n(+ x 2) ; keep\n", {{u"x", VarValue::number(u"1")}}, params()),
              u"(prn (binding [*out* (java.io.StringWriter.)](let [x '1]\n\n(+ x 2) ; keep\n)))");
    EXPECT_EQ(Babel::expandClojure(u"1", {}, params({{u":results", u"pp"}, {u":ns", u"user"}})),
              u"(require '[clojure.pprint :refer [pprint]]) (pprint (binding [*out* (java.io.StringWriter.)](ns "
              u"user)\n1))");
}

TEST(BabelCompiled, ReadersAndResults) {
    // Surrounding spaces are dropped, and quotes are removed only if they enclose the whole text;
    // in the third case they stay.
    EXPECT_EQ(Babel::read(u"  42 "), Value::scalar(u"42"));
    EXPECT_EQ(Babel::read(u"\"a b\""), Value::scalar(u"a b"));
    EXPECT_EQ(Babel::read(u"\"a\" b"), Value::scalar(u"\"a\" b"));
    const std::u16string doc = u"#+PROPERTY: LIBS -lm\n* A\n:PROPERTIES:\n:libs: -lz\n:END:\n** B\n:PROPERTIES:\n"
                               u":LIBS+: -lpng\n:END:\n";
    const DocumentModel model(OrgParser::parse(doc, OrgSettings::defaults()));
    // Property names are compared without regard to case. The :libs: of A replaces the file-wide
    // -lm, and LIBS+ in B, the heading with index 1, appends to what A holds. Without a heading
    // only the file-wide value is left.
    EXPECT_EQ(Babel::inheritedProperty(u"libs", 1, model), u"-lz -lpng");
    EXPECT_EQ(Babel::inheritedProperty(u"libs", std::nullopt, model), u"-lm");

    BabelJob::Finish finish;
    finish.language = u"C";
    EXPECT_EQ(Babel::compiledValue(finish, out(u"  1 2\n  3 4\n"), false),
              Value::table({std::vector<std::u16string>{u"1", u"2"}, std::vector<std::u16string>{u"3", u"4"}}));
    finish.language = u"fortran";
    EXPECT_EQ(Babel::compiledValue(finish, out(u"   7   \n"), true), Value::scalar(u"7"));
    // For java the value comes from the second argument of `out`, not from the first. The last
    // check relies on the language still being java: with only x in the first argument, the result
    // is empty.
    finish.language = u"java";
    EXPECT_EQ(Babel::compiledValue(finish, out(u"", u"[1,2]"), false),
              Value::table({std::vector<std::u16string>{u"1", u"2"}}));
    EXPECT_EQ(Babel::compiledResult(finish, out(u"x")), u"");
}

} // namespace
} // namespace quivane
