#include "OrgCore/Babel/BabelCompiled.h"

#include "OrgCore/Babel/BabelBindings.h"
#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Babel/BabelVariables.h"
#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Semantic/CodeSyntax.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Tables/TableFormulas.h"

#include <algorithm>

namespace quivane::Babel {

namespace {

std::u16string decimal(std::size_t n) { return u16(std::to_string(n)); }

std::optional<HeaderValue> interpret(const Sexp& value, const std::u16string& failure) {
    if (value.isString()) return HeaderValue{HeaderValue::Kind::text, value.text(), {}};
    if (value.isNilSymbol() || value.isEmptyList()) return HeaderValue{HeaderValue::Kind::list, {}, {}};
    if (value.isList()) {
        HeaderValue list{HeaderValue::Kind::list, {}, {}};
        for (const auto& element : value.items())
            list.list.push_back(element.isString() ? element.text() : Elisp::printed(element, false));
        return list;
    }
    throw Failure(failure);
}

std::optional<HeaderValue> evaluated(const std::u16string& source, const std::u16string& notLisp,
                                     const std::u16string& notNames) {
    Sexp result;
    try {
        const auto [form, taken] = LispReader::readFirst(source);
        (void)taken;
        Elisp elisp;
        result = elisp.eval(form);
    } catch (const std::exception&) {
        throw Failure(notLisp);
    }
    if (Elisp::containsClosure(result)) throw Failure(notLisp);
    return interpret(result, notNames);
}

std::u16string typeName(BaseType base, bool d) {
    switch (base) {
    case BaseType::integer: return u"int";
    case BaseType::floating: return u"double";
    case BaseType::string: return d ? u"string" : u"const char*";
    }
    return u"int";
}

const std::u16string cColumnFunction = u"\n#ifndef _STRING_H\n#include <string.h>\n#endif\n"
                                       u"int get_column_num (int nbcols, const char** header, const char* column)\n"
                                       u"{\n  int c;\n  for (c=0; c<nbcols; c++)\n"
                                       u"    if (strcmp(header[c],column)==0)\n      return c;\n  return -1;\n}\n";
const std::u16string dColumnFunction = u"int get_column_num (string[] header, string column)\n{\n"
                                       u"  foreach (c, h; header)\n    if (h==column)\n"
                                       u"      return to!int(c);\n  return -1;\n}\n";

std::u16string quoteShell(std::u16string_view text) {
    std::u16string out = u"'";
    for (char16_t c : text) out += c == u'\'' ? std::u16string(u"'\"'\"'") : std::u16string(1, c);
    return out + u"'";
}

std::u16string joined(const std::optional<HeaderValue>& value) {
    if (!value) return u"";
    return value->kind == HeaderValue::Kind::list ? join(value->list, u" ") : value->text;
}

std::u16string single(const Params& params, const std::u16string& key, std::u16string fallback = u"") {
    const auto* v = params.get(key);
    return v ? *v : fallback;
}

} // namespace

const std::set<std::u16string>& expandedLanguages() {
    static const std::set<std::u16string> names{u"C", u"C++", u"cpp", u"D", u"java", u"fortran", u"clojure"};
    return names;
}

std::vector<std::u16string> HeaderValue::words() const {
    if (kind == Kind::list) return list;
    std::vector<std::u16string> out;
    std::u16string word;
    for (char32_t c : toScalars(text)) {
        if (isWhiteSpaceScalar(c)) {
            if (!word.empty()) out.push_back(std::move(word));
            word.clear();
        } else {
            appendScalar(word, c);
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

std::optional<HeaderValue> headerValue(const std::u16string& key, const Params& params) {
    const auto* raw = params.get(key);
    if (!raw) return std::nullopt;
    const std::u16string notLisp = key + u" " + *raw + u" is Lisp that only Emacs can evaluate.";
    const std::u16string notNames = key + u" " + *raw + u" isn't a list of names.";
    if (auto found = params.evaluated.find(key); found != params.evaluated.end())
        return interpret(found->second, notNames);
    if (!params.lisp.count(key)) return HeaderValue{HeaderValue::Kind::text, *raw, {}};
    return evaluated(*raw, notLisp, notNames);
}

std::optional<HeaderValue> propertyValue(const std::optional<std::u16string>& value) {
    if (!value) return std::nullopt;
    if (!value->empty() && std::u16string_view(u"('`[").find(value->front()) != std::u16string_view::npos)
        return evaluated(*value, u"The property value " + *value + u" is Lisp that only Emacs can evaluate.",
                         u"The property value " + *value + u" isn't a list of names.");
    return HeaderValue{HeaderValue::Kind::text, read(*value).text, {}};
}

Value read(std::u16string_view text) {
    const std::u16string trimmed = trimWhite(text);
    if (auto n = number(trimmed)) return Value::scalar(*n);
    if (!trimmed.empty() && trimmed.front() == u'"') {
        try {
            const auto [form, taken] = LispReader::readFirst(trimmed);
            if (form.isString() && taken == graphemeCount(trimmed)) return Value::scalar(form.text());
        } catch (const std::exception&) {
            // Not a Lisp string: the text as it is.
        }
    }
    return Value::scalar(std::u16string(text));
}

std::optional<std::u16string> inheritedProperty(const std::u16string& name, std::optional<std::int64_t> heading,
                                                const DocumentModel& model) {
    const std::u16string wanted = toUpperFull(name);
    return CodeSyntax::layeredProperty(heading, model,
                                       [&](const std::u16string& key) { return toUpperFull(key) == wanted; });
}

std::vector<Cell> cells(const VarValue& value) {
    switch (value.kind) {
    case VarValue::Kind::scalar: return {Cell::text(value.text)};
    case VarValue::Kind::number: return {Cell::number(value.text)};
    case VarValue::Kind::list: return value.items;
    case VarValue::Kind::table: {
        std::vector<Cell> out;
        for (const auto& row : value.rows) {
            if (!row) throw Failure(u"Tables with rules in :var aren't supported for this language yet.");
            out.insert(out.end(), row->begin(), row->end());
        }
        return out;
    }
    }
    return {};
}

std::optional<BaseType> baseType(const std::vector<Cell>& cells) {
    std::optional<BaseType> base;
    for (const auto& cell : cells) {
        if (cell.kind == Cell::Kind::text) {
            base = BaseType::string;
        } else if (cell.value.find_first_of(u".eN") != std::u16string::npos) {
            if (base != BaseType::string) base = BaseType::floating;
        } else if (!base) {
            base = BaseType::integer;
        }
    }
    return base;
}

std::u16string expandC(const std::u16string& body, bool d, const Variables& vars, const ColumnNames& colnames,
                       const Params& params, const PropertyReader& properties) {
    auto quote = [](std::u16string_view text) { return quoteText(Family::c, text); };
    auto element = [&](const Cell& cell, BaseType base) { return base == BaseType::string ? quote(cell.value) : cell.value; };

    std::vector<std::u16string> declarations;
    std::vector<std::u16string> sizes;
    for (const auto& [name, value] : vars) {
        const auto all = cells(value);
        const auto base = baseType(all);
        if (!base) throw Failure(u"A :var value has no type C can take.");
        const std::u16string type = typeName(*base, d);
        std::u16string suffix;
        std::u16string data;
        std::u16string size;
        if (value.kind == VarValue::Kind::list) {
            std::vector<std::u16string> items;
            for (const auto& cell : all) items.push_back(element(cell, *base));
            suffix = u"[" + decimal(all.size()) + u"]";
            data = (d ? u"[" : u"{") + join(items, u",") + (d ? u"]" : u"}");
            size = u"const int " + name + u"_cols = " + decimal(all.size()) + u";";
        } else if (value.kind == VarValue::Kind::table) {
            const std::size_t r = value.rows.size();
            const std::size_t c = value.rows.empty() || !value.rows.front() ? 0 : value.rows.front()->size();
            std::vector<std::u16string> rows;
            for (const auto& row : value.rows) {
                std::vector<std::u16string> items;
                for (const auto& cell : *row) items.push_back(element(cell, *base));
                rows.push_back((d ? u" [" : u" {") + join(items, u",") + (d ? u"]" : u"}"));
            }
            suffix = d ? u"[" + decimal(c) + u"][" + decimal(r) + u"]" : u"[" + decimal(r) + u"][" + decimal(c) + u"]";
            data = (d ? u"[\n" : u"{\n") + join(rows, u",\n") + (d ? u"\n]" : u"\n}");
            size = u"const int " + name + u"_rows = " + decimal(r) + u";\nconst int " + name + u"_cols = " +
                   decimal(c) + u";";
        } else {
            data = element(all.front(), *base);
        }
        declarations.push_back(d ? type + suffix + u" " + name + u" = " + data + u";"
                                 : type + u" " + name + suffix + u" = " + data + u";");
        sizes.push_back(size);
    }

    std::vector<std::u16string> accessors;
    for (const auto& column : colnames) {
        const auto& table = column.name;
        const auto& headers = column.names;
        auto found = std::find_if(vars.begin(), vars.end(), [&](const auto& v) { return v.first == table; });
        if (found == vars.end()) throw Failure(u"A :var value has no type C can take.");
        const auto base = baseType(cells(found->second));
        if (!base) throw Failure(u"A :var value has no type C can take.");
        const std::u16string type = typeName(*base, d);
        std::vector<std::u16string> quoted;
        for (const auto& cell : headers) quoted.push_back(quote(cell.value));
        const std::u16string k = decimal(headers.size());
        if (d)
            accessors.push_back(u"string[" + k + u"] " + table + u"_header = [" + join(quoted, u",") + u"];\n" + type +
                                u" " + table + u"_h (size_t row, string col) { return " + table +
                                u"[row][get_column_num(" + table + u"_header,col)]; }");
        else
            accessors.push_back(u"const char* " + table + u"_header[" + k + u"] = {" + join(quoted, u",") + u"};\n" +
                                type + u" " + table + u"_h (int row, const char* col) { return " + table +
                                u"[row][get_column_num(" + k + u"," + table + u"_header,col)]; }");
    }

    std::vector<std::u16string> first;
    if (d) {
        auto imports = headerValue(u":imports", params);
        if (!imports && properties) imports = propertyValue(properties(u"imports"));
        std::vector<std::u16string> names = imports ? imports->words() : std::vector<std::u16string>{};
        names.insert(names.end(), {u"std.stdio", u"std.conv"});
        for (const auto& name : names) first.push_back(u"import " + name + u";");
    } else {
        const auto includes = headerValue(u":includes", params);
        for (const auto& include : includes ? includes->words() : std::vector<std::u16string>{})
            first.push_back(!include.empty() && include.front() == u'<' ? u"#include " + include
                                                                         : u"#include \"" + include + u"\"");
    }
    std::vector<std::u16string> defines;
    std::vector<std::u16string> namespaces;
    std::u16string text = body;
    if (!d) {
        if (const auto value = headerValue(u":defines", params)) {
            if (value->kind == HeaderValue::Kind::list) {
                for (const auto& define : value->list) defines.push_back(u"#define " + define);
            } else {
                const auto words = value->words();
                for (std::size_t i = 0; i + 1 < words.size(); i += 2)
                    defines.push_back(u"#define " + words[i] + u" " + words[i + 1]);
            }
        }
        if (const auto value = headerValue(u":namespaces", params))
            for (const auto& name : value->words()) namespaces.push_back(u"using namespace " + name + u";");
        if (const auto* prologue = params.get(u":prologue")) text = *prologue + u"\n" + text;
        if (const auto* epilogue = params.get(u":epilogue")) text += u"\n" + *epilogue + u"\n";
    }
    static const Regex mainHead(u"^[ \\t]*[intvod]+[ \\t\\n\\r]*main[ \\t]*\\(.*\\)",
                                Regex::caseInsensitive | Regex::multiline);
    if (single(params, u":main") != u"no" && !mainHead.contains(text))
        text = u"int main() {\n" + text + u"\nreturn 0;\n}\n";

    const std::u16string columnFunction = colnames.empty() ? u"" : d ? dColumnFunction : cColumnFunction;
    std::vector<std::u16string> pieces;
    if (d)
        pieces = {u"module mmm;", join(first, u"\n"), join(declarations, u"\n"), join(sizes, u"\n"),
                  columnFunction, join(accessors, u"\n"), text, u"\n"};
    else
        pieces = {join(first, u"\n"), join(defines, u"\n"), join(namespaces, u"\n"), join(declarations, u"\n"),
                  join(sizes, u"\n"), columnFunction, join(accessors, u"\n"), text, u"\n"};
    return join(pieces, u"\n");
}

std::optional<std::u16string> languageExpansion(const std::u16string& body, const std::u16string& language,
                                                const Variables& vars, const ColumnNames& colnames,
                                                const Params& params, const PropertyReader& properties) {
    if (language == u"C" || language == u"C++" || language == u"cpp")
        return expandC(body, false, vars, colnames, params);
    if (language == u"D") return expandC(body, true, vars, colnames, params, properties);
    if (language == u"java") return expandJava(body, vars, params);
    if (language == u"fortran") return expandFortran(body, vars, params, properties);
    if (language == u"clojure") return expandClojure(body, vars, params);
    return std::nullopt;
}

CompiledRun compiledRun(const std::u16string& language, const std::u16string& body, const Variables& vars,
                        const ColumnNames& colnames, const Params& params, const PropertyReader& properties) {
    if (!expandedLanguages().count(language)) throw Failure(u"No way to run " + language + u" blocks yet.");
    CompiledRun run;
    const auto expanded = languageExpansion(body, language, vars, colnames, params, properties);
    run.input = expanded.value_or(u"");
    const auto* rawCmdline = params.get(u":cmdline");
    const std::u16string cmdline = rawCmdline ? u" " + *rawCmdline : u"";
    const std::u16string flags = joined(headerValue(u":flags", params));
    const std::u16string open = u"d=$(mktemp -d) || exit 1\n";
    const std::u16string close = u"s=$?\nrm -rf \"$d\"\nexit $s\n";

    if (language == u"C" || language == u"C++" || language == u"cpp") {
        const bool c = language == u"C";
        const std::u16string compiler = c ? u"gcc" : u"g++";
        const std::u16string extension = c ? u"c" : u"cpp";
        auto libs = headerValue(u":libs", params);
        if (!libs && properties) libs = propertyValue(properties(u"libs"));
        run.script = open + u"cat > \"$d/C-src." + extension + u"\"\n" + u"echo | " + compiler +
                     u" -o \"$d/C-bin\" " + flags + u" \"$d/C-src." + extension + u"\" " + joined(libs) +
                     u" > /dev/null\n" + u"echo | \"$d/C-bin\"" + cmdline + u"\n" + close;
        run.programs = {{compiler}};
    } else if (language == u"D") {
        run.script = open + u"cat > \"$d/C-src.d\"\necho | rdmd " + flags + u" \"$d/C-src.d\"" + cmdline + u"\n" + close;
        run.programs = {{u"rdmd"}};
    } else if (language == u"fortran") {
        run.script = open + u"cat > \"$d/fortran-src.F90\"\necho | gfortran -o \"$d/fortran-bin\" " + flags +
                     u" \"$d/fortran-src.F90\" > /dev/null\necho | \"$d/fortran-bin\"" + cmdline + u"\n" + close;
        run.programs = {{u"gfortran"}};
    } else if (language == u"clojure") {
        const auto* backend = params.get(u":backend");
        std::u16string line;
        if (!backend) {
            line = u"if command -v bb > /dev/null 2>&1; then echo | bb \"$d/clojure-cmd-script.clj\"; else echo | "
                   u"clojure -M \"$d/clojure-cmd-script.clj\"; fi";
            run.programs = {{u"bb", u"clojure"}};
        } else if (*backend == u"babashka") {
            line = u"echo | bb \"$d/clojure-cmd-script.clj\"";
            run.programs = {{u"bb"}};
        } else if (*backend == u"clojure-cli") {
            line = u"echo | clojure -M \"$d/clojure-cmd-script.clj\"";
            run.programs = {{u"clojure"}};
        } else {
            throw Failure(u"The " + *backend + u" backend for clojure " +
                          (quivane::Tables::EmacsFallback::offered() ? std::u16string(u"needs Emacs") : u"isn't supported") +
                          u"; quivane runs babashka or clojure-cli.");
        }
        run.script = open + u"cat > \"$d/clojure-cmd-script.clj\"\n" + line + u"\n" + close;
    } else {
        const std::u16string javac = single(params, u":javac", u"javac");
        const std::u16string java = single(params, u":java", u"java");
        const std::u16string full = params.has(u":classname") ? single(params, u":classname") : javaClassName(body);
        // The class name becomes a file name and a word of the command line.
        static const Regex className(u"^[\\p{L}_$][\\p{L}\\p{N}_$]*(?:\\.[\\p{L}_$][\\p{L}\\p{N}_$]*)*$");
        if (!className.matchesWhole(full))
            throw Failure(u":classname " + full + u" isn't a Java class name; nothing was run.");
        const auto dot = full.rfind(u'.');
        const std::u16string name = dot == std::u16string::npos ? full : full.substr(dot + 1);
        const std::optional<std::u16string> package =
            dot == std::u16string::npos ? std::nullopt : std::optional(full.substr(0, dot));
        const bool temporary = !params.has(u":dir");
        run.input = javaForEvaluation(run.input, temporary, !params.hasResult(u"output"));
        const std::u16string cmpflag = single(params, u":cmpflag");
        const std::u16string javaCmdline = single(params, u":cmdline");
        const std::u16string cmdargs = single(params, u":cmdargs");
        if (temporary) {
            run.script = open + u"cat > \"$d\"/" + quoteShell(name + u".java") + u"\necho | { " + javac + u" " +
                         cmpflag + u" \"$d\"/" + quoteShell(name + u".java") + u" && " + java + u" -cp \"$d/\" " +
                         javaCmdline + u" " + quoteShell(name) + u" " + cmdargs + u"; }\n" + close;
        } else {
            std::u16string folder = package.value_or(u"");
            std::replace(folder.begin(), folder.end(), u'.', u'/');
            if (!folder.empty()) folder += u"/";
            const std::u16string path = quoteShell(folder + name + u".java");
            // The user's folder: an existing source with other text is never replaced.
            const std::u16string refusal =
                quoteShell(folder + name + u".java already exists with other content; nothing was run.");
            if (!folder.empty()) run.script += u"mkdir -p " + quoteShell(folder) + u"\n";
            run.script += u"t=$(mktemp " + quoteShell(folder + name + u".java.XXXXXX") + u") || exit 1\n" +
                          u"cat > \"$t\"\n" + u"if [ -e " + path + u" ]; then if cmp -s \"$t\" " + path +
                          u"; then rm -f \"$t\"; else rm -f \"$t\"; echo " + refusal + u" >&2; exit 1; fi; else mv \"$t\" " +
                          path + u" || exit 1; fi\n" + u"echo | { " + javac + u" " + cmpflag + u" " + path + u" && " +
                          java + u" -cp \"$PWD/\" " + javaCmdline + u" " + quoteShell(full) + u" " + cmdargs + u"; }\n";
        }
        const auto firstWord = [](const std::u16string& command) {
            const auto words = splitWhite(command);
            return words.empty() ? command : words.front();
        };
        run.programs = {{firstWord(javac)}, {firstWord(java)}};
    }
    return run;
}

BabelJob compiledJob(const std::u16string& body, const Variables& vars, const ColumnNames& colnames,
                     const Params& params, const PropertyReader& properties, BabelJob job) {
    const CompiledRun run = compiledRun(job.language, body, vars, colnames, params, properties);
    job.input = run.input;
    job.runner = BabelJob::Process{u"/bin/sh", {u"-c", run.script}};
    job.programs = run.programs;
    job.finish.kind = BabelJob::Finish::Compiled{};
    return job;
}

std::u16string removeIndentation(std::u16string_view text) {
    auto lines = splitLines(text);
    std::optional<std::size_t> least;
    for (const auto& line : lines) {
        if (trimWhite(line).empty()) continue;
        std::size_t n = 0;
        while (n < line.size() && (line[n] == u' ' || line[n] == u'\t')) ++n;
        least = least ? std::min(*least, n) : n;
    }
    if (!least || *least == 0) return std::u16string(text);
    for (auto& line : lines) line.erase(0, std::min(*least, line.size()));
    return join(lines, u"\n");
}

std::u16string compiledResult(const BabelJob::Finish& finish, const BabelOutput& output) {
    const auto& language = finish.language;
    if (language == u"java") return finish.output ? output.stdoutText : output.resultFile.value_or(u"");
    if (language == u"clojure") return output.stdoutText;
    if (language == u"fortran") return trimWhite(removeIndentation(output.stdoutText));
    return removeIndentation(output.stdoutText);
}

Value compiledValue(const BabelJob::Finish& finish, const BabelOutput& output, bool scalar) {
    const std::u16string text = compiledResult(finish, output);
    const auto& language = finish.language;
    if (language == u"java") return scalar ? Value::scalar(text) : pythonValue(text, u"null", true);
    if (language == u"clojure") return scalar ? Value::scalar(text) : read(text);
    if (language == u"fortran") return scalar ? read(text) : importTable(text);
    return scalar ? Value::scalar(text) : importTable(text);
}

} // namespace quivane::Babel
