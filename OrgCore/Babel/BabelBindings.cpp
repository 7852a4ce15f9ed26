/*
 * Writes variables and texts as source code for the language of a block. familyOf maps the
 * language name to a family, and the other functions choose their quoting, name rules and
 * assignment form by it. bindVariables checks all names before it writes a line, because names go
 * into the code unquoted while values pass through literal writers. A language without a family is
 * neither checked nor given any lines.
 */
#include "OrgCore/Babel/BabelBindings.h"

#include "OrgCore/Babel/BabelLiterals.h"
#include "OrgCore/Babel/BabelPlan.h"
#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Support/Regex.h"

#include <set>

namespace quivane::Babel {

namespace {

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the ending.
bool endsWith(std::u16string_view text, std::u16string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

using Words = std::set<std::u16string, std::less<>>;

// The set's std::less<> lets takesName look up a string view without building a string. Lookups
// are case-sensitive: "None" is refused, "none" is not.
const Words& pythonKeywords() {
    static const Words words{u"False", u"None",   u"True",   u"and",    u"as",       u"assert", u"async",
                             u"await", u"break",  u"class",  u"continue", u"def",    u"del",    u"elif",
                             u"else",  u"except", u"finally", u"for",   u"from",     u"global", u"if",
                             u"import", u"in",    u"is",     u"lambda", u"nonlocal", u"not",    u"or",
                             u"pass",  u"raise",  u"return", u"try",    u"while",    u"with",   u"yield"};
    return words;
}

const Words& rubyKeywords() {
    static const Words words{u"BEGIN", u"END",    u"__ENCODING__", u"__FILE__", u"__LINE__", u"alias", u"and",
                             u"begin", u"break",  u"case",   u"class",  u"def",    u"defined?", u"do",
                             u"else",  u"elsif",  u"end",    u"ensure", u"false",  u"for",    u"if",
                             u"in",    u"module", u"next",   u"nil",    u"not",    u"or",     u"redo",
                             u"rescue", u"retry", u"return", u"self",   u"super",  u"then",   u"true",
                             u"undef", u"unless", u"until",  u"when",   u"while",  u"yield"};
    return words;
}

const Words& javascriptKeywords() {
    static const Words words{u"break",    u"case",   u"catch",  u"class",  u"const",      u"continue", u"debugger",
                             u"default",  u"delete", u"do",     u"else",   u"enum",       u"export",   u"extends",
                             u"false",    u"finally", u"for",   u"function", u"if",       u"import",   u"in",
                             u"instanceof", u"new",  u"null",   u"return", u"super",      u"switch",   u"this",
                             u"throw",    u"true",   u"try",    u"typeof", u"var",        u"void",     u"while",
                             u"with"};
    return words;
}

// The short forms T and F are absent because R treats them as ordinary variables. Names such as
// "..1" are refused by a pattern in takesName instead.
const Words& rKeywords() {
    static const Words words{u"if",   u"else",  u"repeat", u"while", u"function", u"for",         u"next",
                             u"break", u"TRUE", u"FALSE",  u"NULL",  u"Inf",      u"NaN",         u"NA",
                             u"NA_integer_", u"NA_real_", u"NA_character_", u"NA_complex_", u"in"};
    return words;
}

// Built-in functions such as length and substr are listed beside the reserved words, since awk
// doesn't take a function's name as a variable.
const Words& awkKeywords() {
    static const Words words{u"BEGIN",  u"END",     u"function", u"func",   u"getline", u"if",     u"else",
                             u"while",  u"for",     u"do",       u"break",  u"continue", u"next",  u"nextfile",
                             u"exit",   u"return",  u"delete",   u"in",     u"print",   u"printf", u"length",
                             u"substr", u"index",   u"split",    u"sub",    u"gsub",    u"match",  u"sprintf",
                             u"sin",    u"cos",     u"atan2",    u"exp",    u"log",     u"sqrt",   u"int",
                             u"rand",   u"srand",   u"tolower",  u"toupper", u"system", u"close",  u"fflush"};
    return words;
}

// takesName tests this table for C, C++ and D alike, so a word added here is refused in all three.
// bool, true and false are held back in C too, where older standards define them as macros in
// stdbool.h.
const Words& cKeywords() {
    static const Words words{u"auto",   u"break",    u"case",     u"char",   u"const",   u"continue", u"default",
                             u"do",     u"double",   u"else",     u"enum",   u"extern",  u"float",    u"for",
                             u"goto",   u"if",       u"inline",   u"int",    u"long",    u"register", u"restrict",
                             u"return", u"short",    u"signed",   u"sizeof", u"static",  u"struct",   u"switch",
                             u"typedef", u"union",   u"unsigned", u"void",   u"volatile", u"while",   u"_Bool",
                             u"_Complex", u"_Imaginary", u"_Alignas", u"_Alignof", u"_Atomic", u"_Generic",
                             u"_Noreturn", u"_Static_assert", u"_Thread_local", u"bool", u"true", u"false"};
    return words;
}

// Holds only what C++ adds to the C table, including operator spellings such as "and" and "xor",
// so it is complete only together with cKeywords.
const Words& cppKeywords() {
    static const Words words{
        u"alignas",   u"alignof",     u"and",        u"and_eq",     u"asm",         u"bitand",     u"bitor",
        u"catch",     u"char8_t",     u"char16_t",   u"char32_t",   u"class",       u"compl",      u"concept",
        u"consteval", u"constexpr",   u"constinit",  u"const_cast", u"co_await",    u"co_return",  u"co_yield",
        u"decltype",  u"delete",      u"dynamic_cast", u"explicit", u"export",      u"friend",     u"mutable",
        u"namespace", u"new",         u"noexcept",   u"not",        u"not_eq",      u"nullptr",    u"operator",
        u"or",        u"or_eq",       u"private",    u"protected",  u"public",      u"reinterpret_cast",
        u"requires",  u"static_assert", u"static_cast", u"template", u"this",       u"thread_local", u"throw",
        u"try",       u"typeid",      u"typename",   u"using",      u"virtual",     u"wchar_t",    u"xor",
        u"xor_eq"};
    return words;
}

// Words that D shares with C, such as "if" and "while", are left to cKeywords, which is tested
// first.
const Words& dKeywords() {
    static const Words words{
        u"abstract", u"alias",    u"align",     u"asm",       u"assert",    u"body",     u"byte",     u"cast",
        u"catch",    u"cdouble",  u"cent",      u"cfloat",    u"class",     u"creal",    u"dchar",    u"debug",
        u"delegate", u"delete",   u"deprecated", u"export",   u"final",     u"finally",  u"foreach",
        u"foreach_reverse", u"function", u"idouble", u"ifloat", u"immutable", u"import",  u"in",       u"inout",
        u"interface", u"invariant", u"ireal",   u"is",        u"lazy",      u"macro",    u"mixin",    u"module",
        u"new",      u"nothrow",  u"null",      u"out",       u"override",  u"package",  u"pragma",   u"private",
        u"protected", u"public",  u"pure",      u"real",      u"ref",       u"scope",    u"shared",   u"super",
        u"synchronized", u"template", u"this",  u"throw",     u"try",       u"typeid",   u"typeof",   u"ubyte",
        u"ucent",    u"uint",     u"ulong",     u"unittest",  u"ushort",    u"version",  u"wchar",    u"with"};
    return words;
}

// The lone "_" is listed because it passes the Java name pattern, yet current Java reserves it.
// "var" and "record" are absent, as Java allows them as variable names.
const Words& javaKeywords() {
    static const Words words{
        u"abstract", u"assert",     u"boolean",  u"break",     u"byte",      u"case",     u"catch",   u"char",
        u"class",    u"const",      u"continue", u"default",   u"do",        u"double",   u"else",    u"enum",
        u"extends",  u"final",      u"finally",  u"float",     u"for",       u"goto",     u"if",      u"implements",
        u"import",   u"instanceof", u"int",      u"interface", u"long",      u"native",   u"new",     u"package",
        u"private",  u"protected",  u"public",   u"return",    u"short",     u"static",   u"strictfp", u"super",
        u"switch",   u"synchronized", u"this",   u"throw",     u"throws",    u"transient", u"try",    u"void",
        u"volatile", u"while",      u"true",     u"false",     u"null",      u"_"};
    return words;
}

// The whole name has to match, which keeps separators out of the generated code: "x;y" fails
// although its first letter alone would pass.
bool matches(std::u16string_view pattern, std::u16string_view name) {
    return Regex(pattern).matchesWhole(name);
}

const std::u16string asciiName = u"[A-Za-z_][A-Za-z0-9_]*";

// Writes all three digits even for small values, since an octal escape ends after three. An escape
// character (27) followed by "1" becomes \0331, whereas \331 would read as a single character. The
// callers pass only control characters and 0x7F, so the value fits.
std::u16string octal(char16_t c) {
    std::u16string out = u"\\";
    out += static_cast<char16_t>(u'0' + ((c >> 6) & 7));
    out += static_cast<char16_t>(u'0' + ((c >> 3) & 7));
    out += static_cast<char16_t>(u'0' + (c & 7));
    return out;
}

// A C or Java string: every character that ends or changes the literal escaped.
std::u16string escapedString(std::u16string_view text, bool java) {
    std::u16string out = u"\"";
    for (char16_t c : text) {
        switch (c) {
        case u'\\': out += u"\\\\"; break;
        case u'"': out += u"\\\""; break;
        case u'\n': out += u"\\n"; break;
        case u'\r': out += u"\\r"; break;
        case u'\t': out += u"\\t"; break;
        // Java has no "\?" escape, so the question mark is escaped for C only.
        case u'?':
            // "??" starts a trigraph in strict C modes.
            out += java ? u"?" : u"\\?";
            break;
        default:
            // Units above 0x7F are copied unchanged, so non-ASCII text relies on the source being
            // read in the encoding it is written in.
            if (c < 0x20 || c == 0x7f)
                out += octal(c);
            else
                out += c;
        }
    }
    return out + u"\"";
}

// Works in one pass and doesn't look again at what it inserted, so replacing a backslash by two
// can't loop. Nested calls do see earlier insertions, which makes their order matter.
std::u16string replaced(std::u16string_view text, char16_t what, std::u16string_view by) {
    std::u16string out;
    for (char16_t c : text) {
        if (c == what)
            out += by;
        else
            out += c;
    }
    return out;
}

} // namespace

// Names are compared exactly, so "R" has a family and "r" has none unless it is listed among the
// shells.
std::optional<Family> familyOf(std::u16string_view language, std::u16string_view shell) {
    const std::u16string name(language);
    if (shells().count(name)) {
        // "shell" is a generic name whose program comes from the shell argument; the other shell
        // names are programs themselves. Only the ending counts, so "/bin/tcsh" is csh, and a
        // program with neither ending is treated as a POSIX shell.
        const std::u16string_view program = name == u"shell" ? shell : language;
        if (endsWith(program, u"fish")) return Family::fish;
        if (endsWith(program, u"csh")) return Family::csh;
        return Family::posixShell;
    }
    if (name == u"awk") return Family::awk;
    if (name == u"python") return Family::python;
    if (name == u"ruby") return Family::ruby;
    if (name == u"js" || name == u"javascript") return Family::javascript;
    if (name == u"R") return Family::r;
    if (name == u"emacs-lisp" || name == u"elisp") return Family::lisp;
    if (name == u"clojure") return Family::clojure;
    if (name == u"C" || name == u"C++" || name == u"cpp" || name == u"D") return Family::c;
    if (name == u"java") return Family::java;
    if (name == u"fortran") return Family::fortran;
    return std::nullopt;
}

// Returns a complete literal with its own quotes, so a caller adds none.
std::u16string quoteText(Family family, std::u16string_view text) {
    switch (family) {
    case Family::posixShell: return shellQuote(text);
    // awk reads escape sequences in a -v value: a backslash stays one only when doubled.
    case Family::awk: return shellQuote(replaced(text, u'\\', u"\\\\"));
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash added
    // for a quote would be doubled too and the quote would end the string. it's becomes 'it\'s'.
    case Family::fish: return u"'" + replaced(replaced(text, u'\\', u"\\\\"), u'\'', u"\\'") + u"'";
    case Family::csh: {
        // Inside csh quotes a line feed needs a backslash and "!" would recall history.
        std::u16string out = u"'";
        for (char16_t c : text) {
            // A quote can't be escaped inside csh single quotes, so the string is closed, an
            // escaped quote added and the string reopened: it's becomes 'it'\''s'.
            if (c == u'\'')
                out += u"'\\''";
            else if (c == u'\n')
                out += u"\\\n";
            else if (c == u'!')
                out += u"\\!";
            else
                out += c;
        }
        return out + u"'";
    }
    // Python, Ruby and JavaScript go through the same writers that bindVariables uses, so a text
    // is quoted alike in both places.
    case Family::python: return pythonLiteral(VarValue::scalar(std::u16string(text)));
    case Family::ruby: return rubyLiteral(VarValue::scalar(std::u16string(text)));
    case Family::javascript: return jsLiteral(VarValue::scalar(std::u16string(text)));
    case Family::r:
    case Family::lisp:
    case Family::clojure: return quotedString(text);
    case Family::c: return escapedString(text, false);
    case Family::java: return escapedString(text, true);
    // Fortran writes a quote inside a literal by doubling it: it's becomes 'it''s'.
    case Family::fortran: return u"'" + replaced(text, u'\'', u"''") + u"'";
    }
    return quotedString(text);
}

// Decides whether a name can stand unquoted on the left of an assignment. Most families pair a
// pattern for the characters with a table of reserved words; the shells need just the pattern.
bool takesName(std::u16string_view language, Family family, std::u16string_view name) {
    switch (family) {
    case Family::posixShell:
    case Family::fish:
    case Family::csh: return matches(asciiName, name);
    case Family::awk: return matches(asciiName, name) && !awkKeywords().count(name);
    case Family::python:
        return matches(u"[\\p{XID_Start}_]\\p{XID_Continue}*", name) && !pythonKeywords().count(name);
    case Family::ruby: return matches(u"[\\p{L}_][\\p{L}\\p{N}_]*", name) && !rubyKeywords().count(name);
    case Family::javascript:
        return matches(u"[\\p{ID_Start}$_][\\p{ID_Continue}$\\u200C\\u200D]*", name) &&
               !javascriptKeywords().count(name);
    case Family::r:
        // A leading dot is allowed unless a digit follows, so ".x" passes and ".2x", which would
        // start as a number, doesn't. The second pattern refuses "..." and "..1", which R reserves
        // for function arguments.
        return matches(u"(\\p{L}|\\.(?![0-9]))[\\p{L}\\p{N}._]*", name) && !matches(u"\\.\\.(\\.|[0-9]+)", name) &&
               !rKeywords().count(name);
    case Family::lisp:
        // Digits, signs, dots, "?" and ":" are barred only at the start, where they could begin a
        // number, a character or a keyword: "my-var" passes and "-x" doesn't. nil and t are
        // constants that can't be bound.
        return matches(u"[^\\s()\\[\\]{}\"'`,;#?:\\\\.0-9+-][^\\s()\\[\\]{}\"'`,;#\\\\]*", name) &&
               name != u"nil" && name != u"t";
    case Family::clojure:
        // A slash is refused anywhere in the name because Clojure reads it as the separator
        // between a namespace and a name.
        return matches(u"[^\\s()\\[\\]{}\"'`,;#~^@:\\\\0-9/.][^\\s()\\[\\]{}\"'`,;~^@\\\\/]*", name) &&
               name != u"nil" && name != u"true" && name != u"false";
    case Family::c:
        // The C words are refused for the whole family, then each language adds its own. "class"
        // is therefore free in C but not in C++ or D, and "namespace" is free in C and D but not
        // in C++.
        if (!matches(asciiName, name) || cKeywords().count(name)) return false;
        if (language == u"D") return !dKeywords().count(name);
        return language == u"C" || !cppKeywords().count(name);
    case Family::java: return matches(u"[\\p{L}_$][\\p{L}\\p{N}_$]*", name) && !javaKeywords().count(name);
    // One letter plus up to 62 more characters gives Fortran's limit of 63. There is no word table
    // because Fortran has no reserved words.
    case Family::fortran: return matches(u"[A-Za-z][A-Za-z0-9_]{0,62}", name);
    }
    return false;
}

void checkVariableNames(std::u16string_view language, std::u16string_view shell,
                        const std::vector<std::pair<std::u16string, std::u16string>>& vars) {
    const auto family = familyOf(language, shell);
    if (!family) return;
    // Only the names are examined, so a caller may pass empty values. The first name that doesn't
    // fit throws, and later ones aren't looked at.
    for (const auto& [name, value] : vars)
        if (!takesName(language, *family, name))
            throw Failure(u":var " + name + u" isn't a variable name " + std::u16string(language) +
                          u" can take; nothing was run.");
}

std::vector<std::u16string> bindVariables(std::u16string_view language, const Tables& tables, const Params& params,
                                          std::u16string_view shell) {
    const auto family = familyOf(language, shell);
    if (!family) return {};
    std::vector<std::pair<std::u16string, std::u16string>> names;
    for (const auto& [name, value] : tables.vars) names.emplace_back(name, std::u16string());
    // This has to stay ahead of the switch: the branches below paste names straight into code, and
    // a failure here leaves no partial list behind. The values passed along are empty because the
    // check ignores them.
    checkVariableNames(language, shell, names);
    std::vector<std::u16string> lines;
    switch (*family) {
    case Family::posixShell:
    case Family::fish:
    case Family::csh:
        // Picks the program the same way as familyOf, so the assignments are written for the shell
        // whose name rules were just applied.
        return shellAssignments(tables.vars, language == u"shell" ? shell : language, params);
    case Family::python:
        for (const auto& [name, value] : tables.vars) lines.push_back(name + u"=" + pythonLiteral(value));
        break;
    case Family::ruby:
        for (const auto& [name, value] : tables.vars) lines.push_back(name + u"=" + rubyLiteral(value));
        break;
    case Family::javascript:
        // A variable x holding the number 5 should come out as a full statement, with "var" in
        // front and a semicolon behind, unlike the bare assignments of Python and Ruby.
        for (const auto& [name, value] : tables.vars) lines.push_back(u"var " + name + u"=" + jsLiteral(value) + u";");
        break;
    case Family::r: {
        const auto* colnames = params.get(u":colnames");
        const auto* rownames = params.get(u":rownames");
        for (const auto& [name, value] : tables.vars) {
            // Stays empty when the table has no column names for this variable. If several entries
            // share the name, the last one is used.
            std::optional<std::vector<Cell>> header;
            for (const auto& entry : tables.colnames)
                if (entry.name == name) header = entry.names;
            // The two flags are set only by the exact value "yes"; a missing parameter gives a
            // null pointer and counts as no.
            lines.push_back(rAssignment(name, value, header, colnames && *colnames == u"yes",
                                        rownames && *rownames == u"yes"));
        }
        break;
    }
    case Family::lisp:
        // Each line is one binding in the form that let takes. The quote keeps a list value as
        // data, which Lisp would otherwise evaluate as a call.
        for (const auto& [name, value] : tables.vars) lines.push_back(u"(" + name + u" '" + lispLiteral(value) + u")");
        break;
    // awk, Clojure, the C family, Java and Fortran end here with their names checked but no lines,
    // so an empty result doesn't mean that there were no variables.
    default: break;
    }
    return lines;
}

} // namespace quivane::Babel
