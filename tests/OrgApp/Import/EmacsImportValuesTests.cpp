#include <gtest/gtest.h>

#include "ImportTesting.h"
#include "OrgApp/Import/EmacsImport.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using ImportTesting::lisp;
using ImportTesting::TempFolder;

std::string printed(const std::optional<Sexp>& value) {
    return value ? utf16ToUtf8(value->description()) : std::string("<absent>");
}

TEST(EmacsImportValues, Unquote) {
    struct Case {
        const char16_t* form;
        const char* inner;
    } cases[] = {
        {u"'x", "x"},       {u"#'f", "f"},          {u"`(a ,b)", "(a ,b)"},
        {u"x", "<absent>"}, {u"\"s\"", "<absent>"}, {u"(quote a b)", "<absent>"},
        {u"'nil", "nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printed(EmacsImport::unquote(lisp(c.form))), c.inner) << utf16ToUtf8(c.form);
}

TEST(EmacsImportValues, EvaluateFoldsPureForms) {
    const EmacsImport::Values env{{u"org-directory", Sexp::string(u"~/org/")},
                                  {u"plain", Sexp::string(u"~/org")}};
    struct Case {
        const char16_t* form;
        const char* value;
    } cases[] = {
        {u"(concat org-directory \"todo.org\")", "\"~/org/todo.org\""},
        {u"(expand-file-name \"notes.org\" org-directory)", "\"~/org/notes.org\""},
        {u"(expand-file-name \"notes.org\" plain)", "\"~/org/notes.org\""},
        {u"(expand-file-name \"/abs.org\" org-directory)", "\"/abs.org\""},
        {u"(expand-file-name \"~/t.org\" org-directory)", "\"~/t.org\""},
        {u"(expand-file-name \"notes.org\")", "\"notes.org\""},
        {u"(expand-file-name \"../x\" \"/a/b\")", "\"/a/b/../x\""},
        {u"(file-name-concat \"a\" \"b/\" \"c\")", "\"a/b/c\""},
        {u"(file-name-as-directory plain)", "\"~/org/\""},
        {u"(file-name-as-directory org-directory)", "\"~/org/\""},
        {u"(list org-directory \"b\")", "(\"~/org/\" \"b\")"},
        {u"(list missing \"b\")", "<absent>"},
        {u"(quote (a b))", "(a b)"},
        {u"(concat \"a\" 1)", "<absent>"},
        {u"(concat)", "\"\""},
        {u"`(\"a\" ,org-directory)", "(\"a\" \"~/org/\")"},
        {u"`(1 ,@(list 2 3) 4)", "(1 2 3 4)"},
        {u"`(1 ,@missing 4)", "<absent>"},
        {u"`(1 ,@\"s\")", "<absent>"},
        {u"(+ 1 2)", "<absent>"},
        {u"(if t \"a\" \"b\")", "<absent>"},
        {u":key", ":key"},
        {u"nil", "nil"},
        {u"(a . b)", "<absent>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printed(EmacsImport::evaluate(lisp(c.form), env)), c.value) << utf16ToUtf8(c.form);
}

TEST(EmacsImportValues, DeepFormsEvaluateToNothing) {
    std::u16string deep;
    for (int i = 0; i < 5000; ++i)
        deep += u"(list ";
    deep += u"1" + std::u16string(5000, u')');
    EXPECT_FALSE(EmacsImport::evaluate(lisp(deep), {}));
    std::u16string quoted = u"`";
    for (int i = 0; i < 5000; ++i)
        quoted += u"(";
    quoted += std::u16string(5000, u')');
    EXPECT_FALSE(EmacsImport::evaluate(lisp(quoted), {}));
}

TEST(EmacsImportValues, FontSpec) {
    using Font = EmacsImport::Font;
    struct Case {
        const char16_t* form;
        std::optional<Font> font;
    } cases[] = {
        {u"\"Iosevka-14\"", Font{u"Iosevka", 14}},
        {u"\"Fira Code-13\"", Font{u"Fira Code", 13}},
        {u"\"Source--Code-12\"", Font{u"Source-Code", 12}},
        {u"\"Mono-+12\"", Font{u"Mono", 12}},
        {u"\"Menlo-12:weight=bold\"", Font{u"Menlo-12:weight=bold", std::nullopt}},
        {u"\"Menlo\"", Font{u"Menlo", std::nullopt}},
        {u"\"Big-99999999999999999999\"", Font{u"Big-99999999999999999999", std::nullopt}},
        {u"(font-spec :family \"JetBrains Mono\" :size 13.5)", Font{u"JetBrains Mono", 14}},
        {u"(font-spec :size -2.5)", Font{std::nullopt, -3}},
        {u"(font-spec :size 12 :size 1e300)", Font{std::nullopt, 12}},
        {u"(font-spec :size 12 :size 1.0e+INF)", Font{std::nullopt, 12}},
        {u"(font-spec :family Mono :size 12)", Font{std::nullopt, 12}},
        {u"(font-spec :family \"A\" :family 3 :size 10)", Font{std::nullopt, 10}},
        {u"(font-spec :weight bold)", std::nullopt},
        {u"(font-spec :size 1e300)", std::nullopt},
        {u"(font-spec \"x\")", std::nullopt},
        {u"(other :size 3)", std::nullopt},
        {u"12", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmacsImport::fontSpec(lisp(c.form)), c.font) << utf16ToUtf8(c.form);
}

TEST(EmacsImportValues, EvilStatesAndKeyStrings) {
    using States = std::vector<std::optional<std::u16string>>;
    const States none{std::nullopt};
    EXPECT_EQ(EmacsImport::Scanner::evilStates(lisp(u"'normal")), States{u"normal"});
    EXPECT_EQ(EmacsImport::Scanner::evilStates(lisp(u"'(motion normal visual)")),
              (States{u"normal", u"normal", u"visual"}));
    for (const char16_t* form : {u"'emacs", u"nil", u"\"normal\"", u"(list 'normal)"})
        EXPECT_EQ(EmacsImport::Scanner::evilStates(lisp(form)), none) << utf16ToUtf8(form);

    EXPECT_EQ(EmacsImport::Scanner::keyString(lisp(u"(kbd \"C-c a\")")), u"C-c a");
    EXPECT_EQ(EmacsImport::Scanner::keyString(lisp(u"\"C-c a\"")), u"C-c a");
    EXPECT_EQ(EmacsImport::Scanner::keyString(lisp(u"[?\\C-c ?a]")), std::nullopt);
    EXPECT_EQ(EmacsImport::Scanner::keyString(lisp(u"(kbd)")), std::nullopt);
    EXPECT_EQ(EmacsImport::Scanner::keyString(lisp(u"(kbd key)")), std::nullopt);
}

TEST(EmacsImportValues, TagAlist) {
    auto tags = [](const char16_t* text) {
        const Sexp value = lisp(text);
        const auto elements = value.elements();
        return EmacsImport::tagAlist(elements ? *elements : std::span<const Sexp>());
    };
    struct Case {
        const char16_t* form;
        std::optional<std::u16string> text;
    } cases[] = {
        {u"((:startgroup) (\"work\" . ?w) (\"home\" . ?h) (:endgroup) (\"laptop\" . ?l) (:newline) "
         u"\"reading\")",
         u"{ work(w) home(h) } laptop(l)\nreading"},
        {u"()", u""},
        {u"((:newline) (:newline) \"a\" (:newline) (:newline))", u"a"},
        {u"((\"a\" . 5) (\"b\" . \"x\") \"c\")", u"a b c"},
        {u"(:startgroup (:startgrouptag) \"g\" (:grouptags) \"x\" (:endgrouptag) :endgroup)",
         u"{ [ g : x ] }"},
        {u"((\"reading\"))", std::nullopt},
        {u"(other)", std::nullopt},
        {u"((\"a\" \"b\" . ?c))", std::nullopt},
        {u"(3)", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tags(c.form), c.text) << utf16ToUtf8(c.form);
}

TEST(EmacsImportValues, AgendaFilesMovesIntoChosenFolders) {
    TempFolder t;
    const auto T = utf8ToUtf16(t.path.string());
    t.write("exists.org");
    const std::u16string home = T + u"/home";
    const std::map<std::u16string, fs::path> org{{u"~/org", t.path / "notes"}};
    const std::u16string text = u"~/org/tasks.org\n~/org\n" + T + u"/exists.org\n" + T +
                                u"/missing.org\nrelative.org\n\n~/orgfiles/x.org";
    EXPECT_EQ(EmacsImport::agendaFiles(text, org, false, home),
              T + u"/notes/tasks.org\n" + T + u"/notes\n" + T + u"/exists.org\nrelative.org");
    EXPECT_EQ(EmacsImport::agendaFiles(text, org, true, home),
              u"~/org/tasks.org\n" + T + u"/notes/tasks.org\n~/org\n" + T + u"/notes\n" + T +
                  u"/exists.org\n" + T + u"/missing.org\nrelative.org\n~/orgfiles/x.org");

    // The longer chosen folder wins.
    const std::map<std::u16string, fs::path> nested{{u"~/org", t.path / "a"}, {u"~/org/work", t.path / "b"}};
    EXPECT_EQ(EmacsImport::agendaFiles(u"~/org/work/a.org", nested, false, home), T + u"/b/a.org");
    // A move onto itself is listed once.
    const std::map<std::u16string, fs::path> same{{u"~/org", fs::path(utf16ToUtf8(home)) / "org"}};
    EXPECT_EQ(EmacsImport::agendaFiles(u"~/org/a.org", same, true, home), u"~/org/a.org");
    // Only missing absolute entries leave nothing, in both modes.
    EXPECT_EQ(EmacsImport::agendaFiles(T + u"/gone.org", org, true, home), std::nullopt);
    EXPECT_EQ(EmacsImport::agendaFiles(T + u"/gone.org", org, false, home), std::nullopt);
}

TEST(EmacsImportValues, PrintedPrefixStopsEarly) {
    std::vector<Sexp> many(200000, Sexp::string(u"e\u0301"));
    const std::u16string prefix = EmacsImport::printedPrefix(Sexp::list(std::move(many)), 80);
    EXPECT_EQ(graphemeCount(prefix), 80);
    EXPECT_EQ(prefix.substr(0, 5), u"(\"e\u0301\"");
    EXPECT_EQ(EmacsImport::printedPrefix(lisp(u"(my-dir)"), 80), u"(my-dir)");
}

} // namespace
} // namespace quivane
