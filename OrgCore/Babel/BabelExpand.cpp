// Java, Fortran and Clojure bodies expanded into whole programs.

#include "OrgCore/Babel/BabelCompiled.h"

#include "OrgCore/Babel/BabelBindings.h"
#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Babel/BabelVariables.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

#include <algorithm>
#include <charconv>

namespace quivane::Babel {

namespace {

// The five patterns here ignore case and let ^ match at any line start. Their leading whitespace
// class also takes newlines, so a match can begin on blank lines above the statement. Group 1
// holds the package name, which javaClassName reads.
const Regex& javaPackage() {
    static const Regex r(u"(?im)^[ \\t\\n\\r\\f]*package[ \\t\\n\\r\\f]+([\\p{L}\\p{N}_.]+)[ \\t\\n\\r\\f]*;$");
    return r;
}
const Regex& javaImports() {
    static const Regex r(
        u"(?im)^[ \\t\\n\\r\\f]*import(?:[ \\t\\n\\r\\f]+static)?[ \\t\\n\\r\\f]+([\\p{L}\\p{N}_.*]+)[ \\t\\n\\r\\f]*;$");
    return r;
}
const Regex& javaClass() {
    static const Regex r(u"(?im)^[ \\t\\n\\r\\f]*(?:public[ \\t\\n\\r\\f]+)?class[ \\t\\n\\r\\f]+([\\p{L}\\p{N}_]+)[ "
                         u"\\t\\n\\r\\f]*\\{");
    return r;
}
// Wants `public static void main` in this order, a parameter beginning with String and, before the
// brace, at most a throws clause. expandJava and javaForEvaluation both use it to decide whether a
// main has to be added.
const Regex& javaMain() {
    static const Regex r(u"(?im)^[ \\t\\n\\r\\f]*public[ \\t\\n\\r\\f]+static[ \\t\\n\\r\\f]+void[ \\t\\n\\r\\f]+main[ "
                         u"\\t\\n\\r\\f]*\\([ \\t\\n\\r\\f]*String[\\p{L}\\p{N}_\\[\\] \\t\\n\\r\\f]+\\)[ "
                         u"\\t\\n\\r\\f]*(?:throws[\\p{L}\\p{N}_,. \\t\\n\\r\\f]+)?\\{");
    return r;
}
// Modifiers are optional, so `int f(int a) {` is enough. A body that matches is taken as class
// members, and expandJava then wraps no main around it.
const Regex& javaMethod() {
    static const Regex r(u"(?im)^[ \\t\\n\\r\\f]*(?:[\\p{L}\\p{N}]+[ \\t\\n\\r\\f]+)?(?:static[ "
                         u"\\t\\n\\r\\f]+)?[\\p{L}\\p{N}_\\[\\]]+[ \\t\\n\\r\\f]+[\\p{L}\\p{N}_]+[ "
                         u"\\t\\n\\r\\f]*\\([\\p{L}\\p{N}_\\[\\], \\t\\n\\r\\f]*\\)[ \\t\\n\\r\\f]*(?:throws[\\p{L}\\p{N}_,. "
                         u"\\t\\n\\r\\f]+)?\\{");
    return r;
}

// Class members that write the block's value to a file. __toString calls itself for nested values,
// puts strings in quotes and lists in brackets, so a List of 1 and "a" becomes [1,"a"]. This main
// calls _main, the name javaForEvaluation gives to the block's own main, so the two must stay in
// step.
const std::u16string javaResultWrapper =
    u"\n"
    u"    public static String __toString(Object val) {\n"
    u"        if (val instanceof String) {\n"
    u"            return \"\\\"\" + val + \"\\\"\";\n"
    u"        } else if (val == null) {\n"
    u"            return \"null\";\n"
    u"        } else if (val.getClass().isArray()) {\n"
    u"            StringBuffer sb = new StringBuffer();\n"
    u"            Object[] vals = (Object[])val;\n"
    u"            sb.append(\"[\");\n"
    u"            for (int ii=0; ii<vals.length; ii++) {\n"
    u"                sb.append(__toString(vals[ii]));\n"
    u"                if (ii<vals.length-1)\n"
    u"                    sb.append(\",\");\n"
    u"            }\n"
    u"            sb.append(\"]\");\n"
    u"            return sb.toString();\n"
    u"        } else if (val instanceof List) {\n"
    u"            StringBuffer sb = new StringBuffer();\n"
    u"            List vals = (List)val;\n"
    u"            sb.append(\"[\");\n"
    u"            for (int ii=0; ii<vals.size(); ii++) {\n"
    u"                sb.append(__toString(vals.get(ii)));\n"
    u"                if (ii<vals.size()-1)\n"
    u"                    sb.append(\",\");\n"
    u"            }\n"
    u"            sb.append(\"]\");\n"
    u"            return sb.toString();\n"
    u"        } else {\n"
    u"            return String.valueOf(val);\n"
    u"        }\n"
    u"    }\n"
    u"\n"
    u"    public static void main(String[] args) throws IOException {\n"
    u"        BufferedWriter output = new BufferedWriter(new FileWriter(\"__QUIVANE_RESULT_FILE__\"));\n"
    u"        output.write(__toString(_main(args)));\n"
    u"        output.close();\n"
    u"    }";

// Put in by javaForEvaluation when the class has no main, so that a block holding only other
// methods still has an entry point.
const std::u16string javaDummyMain = u"\n    public static void main(String[] args) {\n"
                                     u"        System.out.print(\"success\");\n    }\n\n";

// One past the end of the last match found, each search starting one past the previous match.
std::int64_t movePast(const std::u16string& text, const Regex& pattern, std::int64_t start = 0) {
    std::int64_t position = start;
    const auto size = static_cast<std::int64_t>(text.size());
    while (position <= size) {
        auto match = pattern.search(text, position);
        if (!match) break;
        // The extra step skips the newline that ends the matched line. In "package a;\nimport
        // b;\n" the package match ends at 10 and gives 11; the import search starting there ends
        // at 20 and gives 21. With no match `start` comes back unchanged, which is why the calls
        // can be nested.
        position = std::min(size, match->end() + 1);
        if (match->end() >= size) break;
    }
    return position;
}

void insertAt(std::u16string& text, std::int64_t at, std::u16string_view what) {
    text.insert(static_cast<std::size_t>(std::clamp<std::int64_t>(at, 0, static_cast<std::int64_t>(text.size()))),
                what);
}

// Rewrites a number with exactly six decimals: "1.5" becomes "1.500000" and "1e3" becomes
// "1000.000000". Text that isn't a number from end to end counts as 0. The 400 characters hold
// even the largest double, which has 309 digits before the point.
std::u16string sixDecimals(std::u16string_view text) {
    const std::string bytes = utf16ToUtf8(text);
    double value = 0;
    auto [end, ec] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
    if (ec != std::errc() || end != bytes.data() + bytes.size()) value = 0;
    char buffer[400];
    auto [out, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return error == std::errc() ? u16(std::string_view(buffer, static_cast<std::size_t>(out - buffer))) : u"0.000000";
}

// One static field for a variable. A single Java type is chosen from all its cells together, since
// the elements of a List<Integer>, List<Double> or List<String> must agree. The table 1 2 / 3 4
// becomes a List<List<Integer>> set to Arrays.asList(Arrays.asList(1, 2), Arrays.asList(3, 4)).
std::u16string javaLine(const std::u16string& name, const VarValue& value) {
    std::vector<Cell> typed;
    bool rules = false;
    if (value.kind == VarValue::Kind::table) {
        for (const auto& row : value.rows) {
            if (!row) {
                rules = true;
                continue;
            }
            typed.insert(typed.end(), row->begin(), row->end());
        }
        // However many rules a table has, they add one text cell to the choice of the type.
        if (rules) typed.push_back(Cell::text(u"hline"));
    } else {
        typed = cells(value);
    }
    const auto base = baseType(typed);
    if (!base) throw Failure(u"A :var value has no type java can take.");
    const std::u16string baseName = *base == BaseType::integer ? u"Integer" : *base == BaseType::floating ? u"Double" : u"String";
    // Finds newlines with a character on both sides, so "a\nb" is refused while a newline at the
    // very end of the text passes on to quoteText.
    static const Regex multiline(u".\\n+.");
    auto element = [&](const Cell& cell) -> std::u16string {
        if (*base == BaseType::integer) return cell.value;
        if (*base == BaseType::floating) return sixDecimals(cell.value);
        if (multiline.contains(cell.value)) throw Failure(u"Java does not support multiline string literals");
        return quoteText(Family::java, cell.value);
    };
    auto elements = [&](const std::vector<Cell>& row) {
        std::vector<std::u16string> out;
        for (const auto& cell : row) out.push_back(element(cell));
        return u"Arrays.asList(" + join(out, u", ") + u")";
    };
    std::u16string type;
    std::u16string data;
    switch (value.kind) {
    case VarValue::Kind::scalar:
    case VarValue::Kind::number:
        type = baseName;
        data = element(typed.front());
        break;
    case VarValue::Kind::list:
        type = u"List<" + baseName + u">";
        data = elements(value.items);
        break;
    case VarValue::Kind::table: {
        type = u"List<List<" + baseName + u">>";
        std::vector<std::u16string> rows;
        // A rule keeps its place among the rows as a null, so the row indexes in Java match those
        // of the table.
        for (const auto& row : value.rows) rows.push_back(row ? elements(*row) : u"null");
        data = u"Arrays.asList(" + join(rows, u", ") + u")";
        break;
    }
    }
    return u"    static " + type + u" " + name + u" = " + data + u";";
}

// One declaration, ending in a newline, that makes the variable a Fortran constant. Lists and
// tables are declared real even when their cells are whole numbers: 1, 2, 3 gives x(3) = (/1, 2,
// 3/).
std::u16string fortranLine(const std::u16string& name, const VarValue& value) {
    auto element = [](const Cell& cell) { return cell.kind == Cell::Kind::number ? cell.value : quoteText(Family::fortran, cell.value); };
    switch (value.kind) {
    case VarValue::Kind::scalar:
        // The length is counted on the text before quoting, so characters that quoting adds don't
        // make the constant longer.
        return u"character(len=" + u16(std::to_string(toScalars(value.text).size())) + u"), parameter ::  " + name +
               u" = " + quoteText(Family::fortran, value.text) + u"\n";
    case VarValue::Kind::number:
        if (baseType({Cell::number(value.text)}) == BaseType::floating)
            return u"real, parameter ::  " + name + u" = " + value.text + u"\n";
        return u"integer, parameter  ::  " + name + u" = " + value.text + u"\n";
    case VarValue::Kind::list: {
        std::vector<std::u16string> items;
        for (const auto& cell : value.items) items.push_back(element(cell));
        return u"real, parameter :: " + name + u"(" + u16(std::to_string(items.size())) + u") = (/" +
               join(items, u", ") + u"/)\n";
    }
    case VarValue::Kind::table: {
        std::vector<std::u16string> rows;
        for (const auto& row : value.rows) {
            if (!row) throw Failure(u"Tables with rules in :var aren't supported for fortran yet.");
            std::vector<std::u16string> items;
            for (const auto& cell : *row) items.push_back(element(cell));
            rows.push_back(u"(/" + join(items, u", ") + u"/)");
        }
        const std::u16string r = u16(std::to_string(value.rows.size()));
        // The loop above has thrown if a row was a rule, so the first row can be dereferenced
        // here. Its length stands for the whole table.
        const std::u16string c = u16(std::to_string(value.rows.empty() ? 0 : value.rows.front()->size()));
        // Fortran fills arrays column by column. For the rows 1 2 3 and 4 5 6, reshape to (/ 3, 2
        // /) puts each row into a column, and transpose turns that into a 2 by 3 array where
        // x(2,1) is 4.
        return u"real, parameter :: " + name + u"(" + r + u"," + c + u") = transpose( reshape( (/" +
               join(rows, u", ") + u"/) , (/ " + c + u", " + r + u" /) ) )\n";
    }
    }
    return u"";
}

// A text stays one name and isn't split at spaces, so a define such as `N 10` gives the single
// line `#define N 10`.
std::vector<std::u16string> namesOf(const std::optional<HeaderValue>& value) {
    if (!value) return {};
    if (value->kind == HeaderValue::Kind::list) return value->list;
    return {value->text};
}

std::u16string withPrologue(const std::u16string& body, const Params& params) {
    std::u16string text;
    if (const auto* prologue = params.get(u":prologue")) text += *prologue + u"\n";
    text += body;
    if (const auto* epilogue = params.get(u":epilogue")) text += u"\n" + *epilogue + u"\n";
    return text;
}

} // namespace

// The name with its package, falling back to Main for a missing class: `package a.b;` with `class
// C {` gives a.b.C, the package alone a.b.Main, and neither gives Main.
std::u16string javaClassName(const std::u16string& body) {
    std::optional<std::u16string> package;
    std::optional<std::u16string> name;
    if (auto m = javaPackage().search(body)) package = std::u16string(m->group(body, 1));
    if (auto m = javaClass().search(body)) name = std::u16string(m->group(body, 1));
    if (package && name) return *package + u"." + *name;
    if (name) return *name;
    if (package) return *package + u".Main";
    return u"Main";
}

// Shifts each line from `from` to the end by `by` columns. `from` has to be the start of a line,
// because whitespace found there is measured as indentation. Lines that begin inside a
// double-quoted string are left alone, as new spaces would change the string.
void indentRigidly(std::u16string& text, std::int64_t from, std::int64_t by) {
    std::size_t position = static_cast<std::size_t>(std::max<std::int64_t>(from, 0));
    if (position >= text.size()) return;
    bool inString = false;
    while (position <= text.size()) {
        if (!inString) {
            std::size_t i = position;
            std::int64_t column = 0;
            while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) {
                // A tab moves to the next multiple of 8, so a tab after two spaces gives column 8,
                // not 3. The indentation is then written back as spaces only: with `by` 4 that
                // line starts with 12 spaces.
                column = text[i] == u' ' ? column + 1 : (column / 8 + 1) * 8;
                ++i;
            }
            // Blank lines lose their whitespace instead of being indented.
            const bool empty = i >= text.size() || text[i] == u'\n';
            text.replace(position, i - position,
                         empty ? std::u16string() : std::u16string(static_cast<std::size_t>(column + by), u' '));
        }
        std::size_t i = position;
        while (i < text.size() && text[i] != u'\n') {
            // A backslash takes the next character with it, so \" doesn't end a string. A newline
            // isn't skipped this way, because the outer loop has to see each line's end.
            if (text[i] == u'\\') {
                i += i + 1 < text.size() && text[i + 1] != u'\n' ? 2 : 1;
                continue;
            }
            if (text[i] == u'"') inString = !inString;
            ++i;
        }
        if (i >= text.size()) break;
        position = i + 1;
    }
}

// Wraps the body from the inside out: first a main around loose statements, then a class around
// that, then the variables as fields, the imports and last the package line. The body `foo();`
// ends up in a main of class Main, indented by 8. A body that already has a class and a main only
// gets the lines it lacks.
std::u16string expandJava(const std::u16string& body, const Variables& vars, const Params& params) {
    const std::u16string full = params.has(u":classname") ? *params.get(u":classname") : javaClassName(body);
    const auto dot = full.rfind(u'.');
    const std::u16string name = dot == std::u16string::npos ? full : full.substr(dot + 1);
    std::vector<std::u16string> lines;
    for (const auto& [varName, value] : vars) lines.push_back(javaLine(varName, value));
    std::vector<std::u16string> imports;
    if (const auto value = headerValue(u":imports", params)) {
        if (value->kind == HeaderValue::Kind::list) throw Failure(u":imports for java takes a string.");
        std::size_t start = 0;
        for (;;) {
            const auto space = value->text.find(u' ', start);
            imports.push_back(value->text.substr(start, space == std::u16string::npos ? space : space - start));
            if (space == std::u16string::npos) break;
            start = space + 1;
        }
    }
    std::u16string text = withPrologue(body, params);
    // This has to come before the class is added, so that the class encloses the new main. Package
    // and import statements are stepped over first, as Java allows neither inside a class.
    if (!javaMain().contains(text) && !javaMethod().contains(text)) {
        const auto at = movePast(text, javaImports(), movePast(text, javaPackage()));
        const std::u16string head = u"public static void main(String[] args) {\n";
        insertAt(text, at, head);
        indentRigidly(text, at + static_cast<std::int64_t>(head.size()), 4);
        // The brace is added after the indentation, so it lines up with the head. The class step
        // below then moves both four columns in.
        text += u"\n}";
    }
    if (!javaClass().contains(text)) {
        const std::u16string head = u"\npublic class " + name + u" {\n";
        const auto at = movePast(text, javaImports(), movePast(text, javaPackage()));
        insertAt(text, at, head);
        indentRigidly(text, at + static_cast<std::int64_t>(head.size()), 4);
        text += u"\n}";
    }
    // Done once a class is sure to be in the text, so the fields land inside its braces.
    if (!lines.empty()) insertAt(text, movePast(text, javaClass()), join(lines, u"\n") + u"\n");
    if (!imports.empty()) {
        std::vector<std::u16string> importLines;
        for (const auto& piece : imports) importLines.push_back(u"import " + piece + u";");
        insertAt(text, movePast(text, javaPackage()), join(importLines, u"\n") + u"\n");
    }
    // A dot in the name with no package statement in the text comes from :classname, since
    // javaClassName only gives a dotted name when the body has a package. `a.b.C` adds `package
    // a.b;` at the very top, above the imports just inserted.
    if (dot != std::u16string::npos && !javaPackage().contains(text))
        text.insert(0, u"package " + full.substr(0, dot) + u";\n");
    return text;
}

// Adapts an expanded program for a run: the package can be dropped, a missing main is supplied,
// and for a value the wrapper's main takes over and calls the block's own, renamed _main.
std::u16string javaForEvaluation(std::u16string text, bool suppressPackage, bool value) {
    if (suppressPackage)
        if (auto m = javaPackage().search(text))
            text.erase(static_cast<std::size_t>(m->start()), static_cast<std::size_t>(m->end() - m->start()));
    if (!javaMain().contains(text)) insertAt(text, movePast(text, javaClass()), javaDummyMain);
    if (value) {
        const auto at = movePast(text, javaClass());
        insertAt(text, at, javaResultWrapper);
        static const Regex head(u"public static void main\\(", Regex::caseInsensitive);
        // The search starts behind the wrapper just inserted. From `at` it would find the
        // wrapper's own main and rename that one.
        if (auto m = head.search(text, at + static_cast<std::int64_t>(javaResultWrapper.size())))
            text.replace(static_cast<std::size_t>(m->start()), static_cast<std::size_t>(m->end() - m->start()),
                         u"public static Object _main(");
    }
    static const std::pair<const char16_t*, const char16_t*> pairs[] = {{u"java.util", u"List"},
                                                                         {u"java.util", u"Arrays"},
                                                                         {u"java.io", u"BufferedWriter"},
                                                                         {u"java.io", u"FileWriter"},
                                                                         {u"java.io", u"IOException"}};
    // Runs last because the wrapper and the variable fields use these classes too. A name counts
    // as used wherever it occurs in the text, in upper or lower case.
    for (const auto& [package, name] : pairs) {
        const Regex used(name, Regex::caseInsensitive);
        // Accepts the class itself or a star import, so `import java.util.*;` already covers both
        // List and Arrays.
        const Regex imported(u"(?im)^import .*" + std::u16string(package) + u".*(?:\\*|" + name + u");");
        if (used.contains(text) && !imported.contains(text))
            insertAt(text, movePast(text, javaPackage()),
                     u"import " + std::u16string(package) + u"." + name + u";\n");
    }
    return text;
}

// Builds the includes, the defines and the program, in this order. The body is put between
// `program main` and `end program main` unless it has a program statement or :main is no.
std::u16string expandFortran(const std::u16string& body, const Variables& vars, const Params& params,
                             const PropertyReader& properties) {
    const auto* prologue = params.get(u":prologue");
    const auto* epilogue = params.get(u":epilogue");
    std::vector<std::u16string> lines;
    for (const auto& [name, value] : vars) lines.push_back(fortranLine(name, value));
    auto includes = headerValue(u":includes", params);
    // The property is asked only when the header argument is absent altogether; one that is
    // present but yields no value still shuts it out. The reader may be empty, as its default is.
    if (!includes && !params.has(u":includes") && properties) includes = propertyValue(properties(u"includes"));
    auto defines = headerValue(u":defines", params);
    if (!defines && !params.has(u":defines") && properties) defines = propertyValue(properties(u"defines"));
    std::u16string program;
    const std::u16string tail = (prologue ? *prologue + u"\n" : u"") + body + (epilogue ? u"\n" + *epilogue + u"\n" : u"");
    // The text is taken as it stands here, without variable declarations or a program statement
    // around it.
    if (params.get(u":main") && *params.get(u":main") == u"no") {
        program = tail;
    } else {
        // Each declaration ends in a newline of its own, so the prologue or body starts on a fresh
        // line.
        program = join(lines, u"\n") + tail;
        static const Regex programLine(u"(?im)^[ \\t]*program\\b");
        // The declarations stand in front of the body, so with the body's own program statement
        // they would fall outside the program. Variables are therefore refused in that case.
        if (!programLine.contains(program))
            program = u"program main\n" + program + u"\nend program main\n";
        else if (!vars.empty())
            throw Failure(u"Cannot use :vars if `program' statement is present");
    }
    std::vector<std::u16string> includeLines;
    for (const auto& include : namesOf(includes)) includeLines.push_back(u"#include " + include);
    std::vector<std::u16string> defineLines;
    for (const auto& define : namesOf(defines)) defineLines.push_back(u"#define " + define);
    // Empty include and define parts still leave their newlines, so a program without either
    // begins with two blank lines.
    return join({join(includeLines, u"\n"), join(defineLines, u"\n"), program, u"\n"}, u"\n");
}

// Binds the variables in a let around the body and, unless the block is run for its output, prints
// the value of the last form.
std::u16string expandClojure(const std::u16string& body, const Variables& vars, const Params& params) {
    const auto* ns = params.get(u":ns");
    const std::u16string nsLine = ns ? u"(ns " + *ns + u")\n" : u"";
    std::u16string code;
    if (vars.empty()) {
        code = nsLine + trimWhite(body);
    } else {
        // Lines holding only a comment are removed, because one at the end of the body would
        // swallow the parenthesis that closes the let.
        static const Regex comment(u"(?m)^[ ]*;+.*$");
        const std::u16string stripped = comment.replaceAll(body, u"");
        std::vector<std::u16string> bindings;
        for (const auto& [name, value] : vars) {
            // The quote keeps a list value as data; unquoted, Clojure would try to call its first
            // element.
            bindings.push_back(name + u" '" + lispLiteral(value));
        }
        code = nsLine + u"(let [" + join(bindings, u"\n      ") + u"]\n" + stripped + u")";
    }
    code = trimWhite(code);
    // For output the program's own printing is the result, so nothing may be wrapped around it.
    if (params.hasResult(u"output")) return code;
    const std::u16string prefix = params.hasResult(u"code") || params.hasResult(u"pp")
                                      ? u"(require '[clojure.pprint :refer [pprint]]) (pprint "
                                      : u"(prn ";
    // What the body prints goes into a StringWriter and is dropped. prn or pprint stands outside
    // the binding, so it still writes the value to the real standard output.
    return prefix + u"(binding [*out* (java.io.StringWriter.)]" + code + u"))";
}

} // namespace quivane::Babel
