/*
 * Turns the source block, call line or inline code at the caret into a BabelJob that describes a
 * run, or into a Failure that says why there is none. plan finds the element and merges its header
 * arguments, planBlock checks them and resolves the variables, and a recipe function for the
 * language fills in the runner, the input and the way the output is read. When a variable needs
 * another block's result first, the job only names that need; resume adds the result and plans
 * again from the start. replan does the same once the document's path is known. The trust texts
 * are built last, because they quote the finished command and input.
 */
#include "OrgCore/Babel/BabelPlan.h"

#include "OrgCore/Babel/BabelBindings.h"
#include "OrgCore/Babel/BabelCache.h"
#include "OrgCore/Babel/BabelCalc.h"
#include "OrgCore/Babel/BabelCompiled.h"
#include "OrgCore/Babel/BabelLisp.h"
#include "OrgCore/Babel/BabelLiterals.h"
#include "OrgCore/Babel/BabelNoweb.h"
#include "OrgCore/Babel/BabelResults.h"
#include "OrgCore/Babel/BabelSQLite.h"
#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Babel/BabelVariables.h"
#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Semantic/CodeSyntax.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

#include <algorithm>
#include <chrono>

namespace quivane::Babel {

namespace {

// These languages go to diagramJob. They accept :cmdline, but planBlock does not count them as
// known, so :prologue and :epilogue are refused for them.
const std::set<std::u16string> diagramLanguages{u"dot", u"plantuml", u"mermaid"};
// Languages with a recipe of their own. Membership only makes planBlock accept :prologue and
// :epilogue; the choice of recipe is a separate chain of tests there, so a new language needs
// both.
const std::set<std::u16string> builtinLanguages{u"python", u"emacs-lisp", u"elisp", u"calc", u"sqlite"};
// Languages besides the shells for which a :session is accepted; for others planBlock fails unless
// the session is "none".
const std::set<std::u16string> sessionLanguages{u"python", u"ruby", u"js", u"javascript", u"R"};
// For these planBlock never reads :session, so the argument is passed over here rather than
// refused.
const std::set<std::u16string> compiledLanguages{u"C", u"C++", u"cpp", u"D", u"java", u"fortran", u"clojure"};
// Words about the shape of a printed value. diagramJob drops them, since its result is a file.
const std::vector<std::u16string> resultTypeWords{u"table", u"scalar", u"verbatim", u"list", u"vector"};

struct Interpreter {
    std::u16string executable;
    std::vector<std::u16string> arguments;
};
// The keys decide which languages planBlock sends to genericJob, and genericJob looks its entry up
// with at(), so a language missing here must not reach it.
const std::map<std::u16string, Interpreter>& generic() {
    static const std::map<std::u16string, Interpreter> table{
        {u"ruby", {u"ruby", {}}},
        {u"js", {u"node", {}}},
        {u"javascript", {u"node", {}}},
        {u"R", {u"Rscript", {u"-"}}},
        {u"awk", {u"awk", {u"-f", u"/dev/stdin"}}},
    };
    return table;
}

// Offsets count UTF-16 units. An end past the text is cut to its length: the range 3 to 99 of a
// ten-unit text gives units 3 to 9.
std::u16string slice(std::u16string_view text, TextRange range) {
    const auto start = static_cast<std::size_t>(std::clamp<std::int64_t>(range.start, 0, text.size()));
    const auto end = static_cast<std::size_t>(std::clamp<std::int64_t>(range.end, range.start, text.size()));
    return std::u16string(text.substr(start, end - start));
}

std::u16string lower(std::u16string_view text) { return toLowerFull(text); }

// A Python string literal of the code: escapes for backslash, quote and control
// characters, everything else as it is (a "/" stays a "/", an emoji one character).
std::u16string pythonString(std::u16string_view code) {
    std::u16string out = u"\"";
    for (char16_t c : code) {
        switch (c) {
        case u'\\': out += u"\\\\"; break;
        case u'"': out += u"\\\""; break;
        case u'\n': out += u"\\n"; break;
        case u'\r': out += u"\\r"; break;
        case u'\t': out += u"\\t"; break;
        default:
            // Other control characters become a two-digit hex escape: 0x1B is written \x1b. The
            // value is below 32, so the first digit is 0 or 1.
            if (c < 0x20) {
                static constexpr char16_t hex[] = u"0123456789abcdef";
                out += u"\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += c;
            }
        }
    }
    return out + u"\"";
}

// Gives the inside of a Python list: the words replace and table become "replace", "table", and
// the caller adds the brackets.
std::u16string pythonWords(const std::vector<std::u16string>& words) {
    std::vector<std::u16string> quoted;
    for (const auto& word : words) quoted.push_back(pythonString(word));
    return join(quoted, u", ");
}

// Python source put in front of code whose value is wanted. It writes the value to a file, so what
// the program prints does not mix with it. The word pp wins over list, and list over table. With
// table and none of scalar, verbatim or raw, a dictionary becomes pairs: {'a': 1} is written as
// [('a', 1)].
const std::u16string formatter =
    u"def __quivane_format(value, path, params):\n"
    u"    def rows(v):\n"
    u"        if isinstance(v, dict):\n"
    u"            return [(k, rows(x)) for k, x in v.items()]\n"
    u"        if isinstance(v, (list, tuple)):\n"
    u"            return [rows(x) for x in v]\n"
    u"        return v\n"
    u"    with open(path, 'w') as out:\n"
    u"        if 'pp' in params:\n"
    u"            import pprint\n"
    u"            out.write(pprint.pformat(value))\n"
    u"        elif 'list' in params and isinstance(value, dict):\n"
    u"            out.write(str(['{} :: {}'.format(k, v) for k, v in value.items()]))\n"
    u"        else:\n"
    u"            if not set(params) & {'scalar', 'verbatim', 'raw'} and 'table' in params:\n"
    u"                value = rows(value)\n"
    u"            out.write(str(value))\n";

// What planning prepared for a recipe.
struct Prepared {
    // The values below are set by planBlock before it picks a recipe. Recipes take the struct by
    // value, so they can change it without touching the caller's copy.
    std::u16string language;
    std::u16string body;
    Variables vars;
    Tables tables;
    Params params;
    // True when :results holds "output": what the program prints is wanted, not the value of its
    // last expression.
    bool output = false;
    // The :file value, already joined to :output-dir; set whether or not :results holds "file",
    // which fileResults records.
    std::optional<std::u16string> fileTarget;
    bool fileResults = false;
    // Empty for no session. A :session without a value gets the language's name between asterisks,
    // such as *python*.
    std::optional<std::u16string> session;
    std::optional<VarValue> stdinValue;
    // Borrowed from planBlock's caller, not owned. It stays null in needsJob, which hands its
    // Prepared only to finishOf, and finishOf does not read it.
    const Options* options = nullptr;
    BabelJob base; // the common values
};

BabelJob::Finish finishOf(const Prepared& p, BabelJob::Finish::Kind kind, const std::optional<std::u16string>& name,
                          bool isInline) {
    BabelJob::Finish finish;
    finish.kind = kind;
    finish.language = p.language;
    finish.params = p.params.results;
    finish.output = p.output;
    finish.wrap = p.params.wrap;
    finish.name = name;
    finish.isInline = isInline;
    // A :file alone is not enough: without "file" among the results words the finish carries no
    // file. diagramJob sets the file itself for that reason.
    if (p.fileResults) finish.file = p.fileTarget;
    if (auto d = p.params.get(u":file-desc")) finish.fileDescription = *d;
    finish.colnames = Tables::picked(p.tables.colnames, u":colnames", p.params);
    finish.rownames = Tables::picked(p.tables.rownames, u":rownames", p.params);
    return finish;
}

// The fallback stands in only for an absent key; a key given with an empty value yields the empty
// string.
std::u16string value(const Params& params, const std::u16string& key, std::u16string fallback) {
    auto v = params.get(key);
    return v ? *v : fallback;
}

PlanResult shellJob(Prepared p, BabelJob job) {
    // The name "shell" is no program, so the configured shell replaces it; the other names are run
    // as they are.
    const std::u16string executable = p.language == u"shell" ? p.options->shell : p.language;
    const bool valueResult = p.params.hasResult(u"value");
    const auto assignments = bindVariables(p.language, p.tables, p.params, p.options->shell);
    std::u16string code = expandGeneric(p.body, assignments, p.params);
    // For a value result the exit status of the last command is printed as the final line. This
    // must come after expansion so that an :epilogue cannot follow it.
    if (valueResult) code += u"\necho $?";
    std::optional<std::u16string> shebang;
    if (auto s = p.params.get(u":shebang"); s && !trimWhite(*s).empty()) shebang = *s;
    const auto cmdline = p.params.get(u":cmdline");
    job.finish.kind = BabelJob::Finish::Shell{valueResult};
    // Plain code goes straight to the shell's input. A :stdin or :cmdline forces the script route
    // even in a session, as the input is then taken or arguments must be passed. A :shebang forces
    // it only without a session.
    if (!p.stdinValue && !cmdline && (p.session || !shebang)) {
        if (p.session)
            job.runner = BabelJob::Session{*p.session, executable, SessionKind::shell};
        else
            job.runner = BabelJob::Process{executable, {}};
        job.input = trimWhite(code) + u"\n";
        return job;
    }
    // Without a :shebang, bash gets "#!/usr/bin/env bash". A blank line follows it unless :padline
    // is "no".
    std::u16string script = shebang.value_or(u"#!/usr/bin/env " + executable) + u"\n";
    if (value(p.params, u":padline", u"") != u"no") script += u"\n";
    job.script = script + code;
    std::u16string extra;
    // The arguments are joined to the script token inside one -c string, so the shell splits them
    // into words: a :cmdline of "a b" arrives as two arguments.
    if (cmdline || p.stdinValue) extra = u" " + (cmdline ? *cmdline : std::u16string());
    job.runner = BabelJob::Process{executable, {u"-c", std::u16string(scriptFileToken) + extra}};
    // The code is in the script here, which leaves standard input free for the :stdin value;
    // without one the input is empty.
    job.input = p.stdinValue ? shellString(*p.stdinValue, std::nullopt, std::nullopt) : u"";
    return job;
}

PlanResult pythonJob(Prepared p, BabelJob job) {
    std::u16string code = expandGeneric(p.body, bindVariables(p.language, p.tables, p.params, p.options->shell), p.params);
    auto python = p.params.get(u":python");
    const std::u16string executable = python ? *python : p.options->python;
    job.finish.kind = BabelJob::Finish::Python{};
    // The session gets the code as one string literal and compiles it whole, so blank lines and
    // indentation inside it cannot end a statement early. Running it in globals() keeps its names
    // for the session's later blocks.
    if (p.session) {
        const std::u16string literal = pythonString(code);
        // For a value, the syntax tree is split: if the last statement is an expression, it is
        // taken off, the rest is executed, and then the expression is evaluated and written. "x =
        // 2" followed by "x * 3" writes 6. If the last statement is something else, such as an
        // assignment, None is written.
        if (p.output)
            job.input = u"exec(compile(" + literal + u", '<org-babel>', 'exec'), globals())\n";
        else
            job.input = formatter + u"import ast as __quivane_ast\n__quivane_tree = __quivane_ast.parse(" + literal +
                        u")\n__quivane_last = None\n"
                        u"if __quivane_tree.body and isinstance(__quivane_tree.body[-1], __quivane_ast.Expr):\n"
                        u"    __quivane_last = __quivane_ast.Expression(__quivane_tree.body.pop().value)\n"
                        u"exec(compile(__quivane_tree, '<org-babel>', 'exec'), globals())\n"
                        u"__quivane_format(eval(compile(__quivane_last, '<org-babel>', 'eval'), globals()) if "
                        u"__quivane_last else None, '" +
                        std::u16string(resultFileToken) + u"', [" + pythonWords(p.params.results) + u"])\n";
        job.runner = BabelJob::Session{*p.session, executable, SessionKind::python};
        return job;
    }
    // The return statement is valid only because the value route below wraps the code in a
    // function. With output the code stays at top level, where Python rejects a return.
    if (auto ret = p.params.get(u":return"); ret && !p.output) code += u"\nreturn " + *ret;
    // For a value the code becomes the body of main, and what main returns is written to the
    // result file. A body that returns nothing writes None.
    if (p.output)
        job.input = code + u"\n";
    else
        job.input = formatter + u"def main():\n" + shiftRight(code) + u"\n\n__quivane_format(main(), '" +
                    std::u16string(resultFileToken) + u"', [" + pythonWords(p.params.results) + u"])\n";
    job.runner = BabelJob::Process{executable, {}};
    return job;
}

PlanResult lispJob(Prepared p, BabelJob job) {
    std::u16string form;
    // Variables become bindings of a let form around the body, joined by line breaks that keep
    // them aligned. The line feed before the closing parenthesis matters: a body that ends in a ;
    // comment would otherwise comment the parenthesis out.
    if (!p.vars.empty()) {
        const auto bindings = bindVariables(p.language, p.tables, p.params, p.options->shell);
        const auto prologue = p.params.get(u":prologue");
        const auto epilogue = p.params.get(u":epilogue");
        form = u"(let (" + join(bindings, u"\n      ") + u")\n" + (prologue ? *prologue + u"\n      " : u"") + p.body +
               (epilogue ? u"\n      " + *epilogue + u"\n" : u"") + u"\n)";
    } else {
        form = p.body + u"\n";
    }
    // For output the form's printed text is the result; otherwise progn gives the value of its
    // last form. A body without variables already ends in a line feed, which protects the added
    // parenthesis in the first case too.
    const std::u16string wrapped = p.output ? u"(with-output-to-string " + form + u")" : u"(progn " + form + u"\n)";
    job.runner = BabelJob::Emacs{};
    job.input = emacsScript(wrapped);
    // Kept beside the input, which holds the same form after emacsScript has worked on it.
    job.lispForm = wrapped;
    job.finish.kind = BabelJob::Finish::EmacsLisp{};
    return job;
}

PlanResult diagramJob(Prepared p, BabelJob job) {
    // A diagram's only result is its file, so there is nothing to plan without a target.
    if (!p.fileTarget) return Failure(p.language + u" code blocks need a :file header argument");
    const std::u16string& target = *p.fileTarget;
    // Quotes the target as one shell word. A single quote inside it closes the quoting, adds the
    // quote in double quotes and opens it again: it's.png becomes 'it'"'"'s.png'.
    std::u16string quotedTarget = u"'";
    for (char16_t c : target) {
        if (c == u'\'')
            quotedTarget += u"'\"'\"'";
        else
            quotedTarget += c;
    }
    quotedTarget += u"'";
    const auto slash = target.rfind(u'/');
    const auto dot = target.rfind(u'.');
    std::u16string extension = u"png";
    // The dot counts only in the last path component, not as that component's first character
    // after a slash, and only with something after it. "img/chart.svg" gives svg, while
    // "v1.2/chart", "img/.svg" and "chart." keep png.
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash + 1) && dot + 1 < target.size())
        extension = target.substr(dot + 1);
    const auto cmdline = p.params.get(u":cmdline");
    const std::u16string cmd = cmdline ? u" " + *cmdline : u"";
    job.input = p.body + u"\n";
    std::u16string command;
    if (p.language == u"dot") {
        command = u"dot" + cmd + u" -T" + extension + u" -o " + quotedTarget;
    } else if (p.language == u"plantuml") {
        command = u"plantuml" + cmd + u" -p -t" + extension + u" > " + quotedTarget;
        // A body that already opens with an @start line, of whatever kind, is left alone; others
        // are put between @startuml and @enduml.
        static const Regex start(u"^[ \\t]*@start");
        if (!start.matchAt(p.body, 0)) job.input = u"@startuml\n" + p.body + u"\n@enduml\n";
    } else {
        // A private folder for the input, removed with everything in it.
        command = u"d=$(mktemp -d) || exit 1; f=\"$d/in.mmd\"; cat > \"$f\"; mmdc" + cmd + u" -i \"$f\" -o " +
                  quotedTarget + u"; s=$?; rm -rf \"$d\"; exit $s";
    }
    // The commands use redirection, variables and quoting, so they need a shell; the diagram text
    // still travels through standard input.
    job.runner = BabelJob::Process{u"/bin/sh", {u"-c", command}};
    job.finish.kind = BabelJob::Finish::Generic{};
    // Set whatever the results words say, because the command writes the target itself.
    job.finish.file = target;
    job.finish.writesFile = true;
    // Result words of "replace table" become "replace file": the shape words go, and "file" is
    // added once if it is not there.
    std::vector<std::u16string> words;
    for (const auto& w : p.params.results)
        if (std::find(resultTypeWords.begin(), resultTypeWords.end(), w) == resultTypeWords.end()) words.push_back(w);
    if (std::find(words.begin(), words.end(), u"file") == words.end()) words.push_back(u"file");
    job.finish.params = words;
    if (p.language != u"plantuml") job.diagram = Diagram{p.body, target, cmdline ? std::optional(*cmdline) : std::nullopt};
    return job;
}

PlanResult genericJob(Prepared p, BabelJob job) {
    // Throws std::out_of_range for a language not in the table; planBlock tests membership before
    // it calls.
    const auto& entry = generic().at(p.language);
    if (p.language == u"ruby") {
        const std::u16string code =
            expandGeneric(p.body, bindVariables(p.language, p.tables, p.params, p.options->shell), p.params);
        const std::u16string executable = value(p.params, u":ruby", entry.executable);
        // A session gets the expanded code as it is, whether value or output is wanted. Only a
        // separate process needs the wrapper that hands back a value.
        if (p.session) {
            job.runner = BabelJob::Session{*p.session, executable, SessionKind::ruby};
            job.input = code;
            job.finish.kind = BabelJob::Finish::Script{false, true};
        } else {
            // Ruby reads the program from standard input, which is why the process has no
            // arguments.
            job.input = p.output ? code : rubyWrapper(code, p.params.hasResult(u"pp"));
            job.runner = BabelJob::Process{executable, {}};
            job.finish.kind = BabelJob::Finish::Script{false, false};
        }
        return job;
    }
    if (p.language == u"js" || p.language == u"javascript") {
        const std::u16string code =
            expandGeneric(p.body, bindVariables(p.language, p.tables, p.params, p.options->shell), p.params);
        const std::u16string executable = value(p.params, u":cmd", entry.executable);
        if (p.session) {
            job.runner = BabelJob::Session{*p.session, executable, SessionKind::node};
            job.input = code;
            job.finish.kind = BabelJob::Finish::Script{true, true};
        } else {
            // Unlike Ruby, the code goes to Node as a script file, and standard input gets just a
            // line feed.
            job.script = p.output ? code : jsWrapper(code);
            job.runner = BabelJob::Process{executable, {std::u16string(scriptFileToken)}};
            job.input = u"\n";
            job.finish.kind = BabelJob::Finish::Script{true, false};
        }
        return job;
    }
    // awk skips expandGeneric, so :prologue and :epilogue are added here by hand. The variables
    // are not written into the program either; they go to awkCommand, which builds the command
    // line.
    if (p.language == u"awk") {
        std::u16string input;
        if (auto prologue = p.params.get(u":prologue")) input += *prologue + u"\n";
        input += p.body;
        if (auto epilogue = p.params.get(u":epilogue")) input += u"\n" + *epilogue + u"\n";
        job.input = input;
        job.runner = BabelJob::Process{u"/bin/sh", {u"-c", awkCommand(p.vars, p.params)}};
        job.finish.kind = BabelJob::Finish::Shell{false};
        return job;
    }
    // R: results are always what the program prints.
    job.input = expandGeneric(p.body, bindVariables(p.language, p.tables, p.params, p.options->shell), p.params) + u"\n";
    if (p.session)
        job.runner = BabelJob::Session{*p.session, value(p.params, u":cmd", u"R"), SessionKind::r};
    else
        job.runner = BabelJob::Process{value(p.params, u":cmd", u"Rscript"), {u"-"}};
    // A new Finish replaces the one planBlock made. Output is forced on even when the block asks
    // for a value, and only the members copied here survive: a member added to Finish that R needs
    // must be copied too.
    BabelJob::Finish finish;
    finish.kind = BabelJob::Finish::Generic{};
    finish.language = p.language;
    finish.params = p.params.results;
    if (!p.params.hasResult(u"output")) finish.params.push_back(u"output");
    finish.output = true;
    finish.wrap = p.params.wrap;
    finish.name = job.finish.name;
    finish.isInline = job.finish.isInline;
    finish.hash = job.finish.hash;
    job.finish = finish;
    return job;
}

// A readable form of the command for the trust text, such as "Rscript -" or "R (session *R*)".
// Arguments are joined by blanks without quoting, so it is not meant to be run. Changing its
// wording changes each trust text.
std::u16string runnerText(const BabelJob& job) {
    if (auto process = job.runnerAs<BabelJob::Process>()) {
        std::u16string text = process->executable;
        for (const auto& argument : process->arguments) text += u" " + argument;
        return text;
    }
    if (auto session = job.runnerAs<BabelJob::Session>())
        return session->executable + u" (session " + session->name + u")";
    return u"batch Emacs";
}

// The text a trust decision is recorded against: everything that decides what runs.
std::u16string trustTextOf(const BabelJob& job, const Params& params) {
    std::u16string text = u"Language: " + job.language + u"\nCommand: " + runnerText(job);
    // The folder is part of the text because the same code can act on other files when :dir
    // changes.
    text += u"\nFolder: " + job.directory.value_or(u"the document's folder");
    std::u16string headers;
    // Lists the merged pairs, not just the values in force, so an argument overridden by a later
    // layer shows as well.
    for (const auto& [key, v] : params.merged) headers += u"\n  " + key + (v.empty() ? u"" : u" " + v);
    text += u"\nHeader arguments:" + (headers.empty() ? std::u16string(u" none") : headers);
    // This is the generated input, with variable values, wrappers and expanded references in it,
    // so a changed variable changes the text even if the block does not.
    text += u"\nInput:\n" + job.input;
    if (job.script) text += u"\nScript:\n" + *job.script;
    return text;
}

// One block of a chain as it is confirmed before any of it runs: its text and
// every header argument of every layer (a :prologue from a property changes
// what runs as much as the body does).
std::u16string chainEntry(std::u16string_view blockText, const Params& params) {
    // Built from the block's text in the document and not from generated input, since a block that
    // waits for another has no resolved variables to generate input from.
    std::u16string headers;
    for (const auto& [key, v] : params.merged)
        headers += u"\n  " + key + (v.empty() ? u"" : u" " + v);
    return std::u16string(blockText) + u"\nHeader arguments:" +
           (headers.empty() ? std::u16string(u" none") : headers);
}

} // namespace

// The set is built on the first call, so it is ready even for code that runs while other static
// objects are being set up.
const std::set<std::u16string>& shells() {
    static const std::set<std::u16string> names{u"sh",  u"bash", u"zsh", u"shell", u"fish", u"ksh",
                                                u"dash", u"ash", u"csh", u"mksh",  u"posh"};
    return names;
}

// The body as the program sees it: without its final line feed, CRs, escaping commas and common
// indentation. The -i switch keeps the indentation.
std::u16string normalizedBody(const SrcBlockInfo& block) {
    const bool keepIndentation = std::find(block.switches.begin(), block.switches.end(), u"-i") != block.switches.end();
    // Most bodies need none of the changes below: no CR, no escaping comma
    // and no indentation common to their lines. Those are the body less its
    // final line feed, found without splitting the body into lines.
    {
        const std::u16string whole = block.body();
        const std::u16string_view body = whole;
        // Cleared as soon as something calls for the full treatment below. The two paths must
        // agree, so a change added to the slow path also needs a test here.
        bool plain = body.find(u'\r') == std::u16string_view::npos;
        // The smallest indentation among lines that are not blank; it stays empty when all lines
        // are blank or when -i is given.
        std::optional<std::size_t> least;
        // The test is <= so that the piece after the last line feed, or an empty body, is looked
        // at once; start then passes the size and the loop ends.
        for (std::size_t start = 0; plain && start <= body.size();) {
            auto end = body.find(u'\n', start);
            if (end == std::u16string_view::npos) end = body.size();
            const auto line = body.substr(start, end - start);
            const auto first = line.find_first_not_of(u" \t");
            // Any leading comma leaves the fast path, even one the pattern below would keep.
            if (first != std::u16string_view::npos && line[first] == u',') plain = false;
            if (!keepIndentation && !trimWhite(line).empty()) {
                std::size_t n = 0;
                while (n < line.size() && (line[n] == u' ' || line[n] == u'\t')) ++n;
                least = least ? std::min(*least, n) : n;
            }
            start = end + 1;
        }
        // Just one line feed is dropped, as in the slow path: a body that ends in two keeps its
        // empty last line.
        if (plain && least.value_or(0) == 0)
            return std::u16string(body.ends_with(u'\n') ? body.substr(0, body.size() - 1) : body);
    }
    auto lines = splitLines(block.body());
    // The final line feed leaves an empty last piece after splitting; without this the joined body
    // would end in an extra line feed.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    // The program sees the lines of a CR LF file without their CRs.
    for (auto& line : lines)
        if (!line.empty() && line.back() == u'\r') line.pop_back();
    // One comma is removed before a comma, a star or "#+". ",* text" becomes "* text" and ",,x"
    // becomes ",x", while ",x" stays as it is.
    static const Regex comma(u"^([ \\t]*),([,*]|#\\+)");
    // Only a line whose first character after blanks is a comma can match:
    // the others are not handed to the pattern at all.
    for (auto& line : lines) {
        const auto first = line.find_first_not_of(u" \t");
        if (first != std::u16string::npos && line[first] == u',') line = comma.replaceAll(line, u"$1$2");
    }
    if (std::find(block.switches.begin(), block.switches.end(), u"-i") == block.switches.end()) {
        // Blank lines are left out of the minimum, or an empty line between indented ones would
        // make it zero. A tab counts as one character, like a space.
        std::optional<std::size_t> least;
        for (const auto& line : lines) {
            if (trimWhite(line).empty()) continue;
            std::size_t n = 0;
            while (n < line.size() && (line[n] == u' ' || line[n] == u'\t')) ++n;
            least = least ? std::min(*least, n) : n;
        }
        // With a minimum of 4, lines indented by 4 and 6 end up at 0 and 2. A blank line shorter
        // than the minimum loses just the blanks it has.
        for (auto& line : lines) {
            std::size_t n = 0;
            while (n < line.size() && n < least.value_or(0) && (line[n] == u' ' || line[n] == u'\t')) ++n;
            line.erase(0, n);
        }
    }
    return join(lines, u"\n");
}

// Indents Python code by four spaces so that it can be a function body. Lines that begin inside a
// triple-quoted string stay as they are, because added spaces would become part of the string.
std::u16string shiftRight(std::u16string_view code) {
    auto lines = splitLines(code);
    // The delimiter of the triple-quoted string that is open, three quotes of one kind. It lives
    // outside the loop since such a string can run over many lines.
    std::optional<std::u16string> open;
    for (auto& line : lines) {
        // Taken before the scan, as the state at the start of the line decides: the line that
        // opens a string is indented, the line that closes it is not.
        const bool inside = open.has_value();
        std::size_t i = 0;
        while (i < line.size()) {
            if (open) {
                if (line.compare(i, 3, *open) == 0) {
                    open.reset();
                    i += 3;
                } else {
                    ++i;
                }
                continue;
            }
            const char16_t c = line[i];
            // The rest is a comment, and a quote in it, as in "# don't", must not open a string.
            if (c == u'#') break;
            // Tested before the single quote case, which would read three quotes as an empty
            // string and the start of another.
            if ((c == u'"' || c == u'\'') && i + 2 < line.size() && line[i + 1] == c && line[i + 2] == c) {
                open = line.substr(i, 3);
                i += 3;
                continue;
            }
            // Skips a string on one line. A backslash takes the next character with it, so the
            // escaped quote in 'it\'s' does not end the string. An unclosed string runs to the end
            // of the line, where the scan stops.
            if (c == u'"' || c == u'\'') {
                ++i;
                while (i < line.size() && line[i] != c) i += line[i] == u'\\' ? 2 : 1;
                ++i;
                continue;
            }
            ++i;
        }
        if (!inside) line = u"    " + line;
    }
    return join(lines, u"\n");
}

// Splits at commas outside double quotes and parentheses and trims each piece: a=1, b=f(2, 3),
// c="x,y" gives three arguments. Empty pieces are dropped, so an empty text gives no arguments.
std::vector<std::u16string> splitArguments(std::u16string_view text) {
    std::vector<std::u16string> pieces{std::u16string()};
    bool inQuotes = false;
    int depth = 0;
    for (char16_t c : text) {
        // The quote itself stays in the piece. Parentheses between quotes are not counted, so "("
        // in a string does not hide later commas.
        if (c == u'"') inQuotes = !inQuotes;
        if (!inQuotes && c == u'(') ++depth;
        if (!inQuotes && c == u')') --depth;
        if (c == u',' && !inQuotes && depth == 0) {
            pieces.emplace_back();
            continue;
        }
        pieces.back() += c;
    }
    std::vector<std::u16string> out;
    for (const auto& piece : pieces) {
        std::size_t start = 0;
        std::size_t end = piece.size();
        while (start < end && (piece[start] == u' ' || piece[start] == u'\t')) ++start;
        while (end > start && (piece[end - 1] == u' ' || piece[end - 1] == u'\t')) --end;
        if (end > start) out.push_back(piece.substr(start, end - start));
    }
    return out;
}

namespace {

std::optional<std::int64_t> headingAt(std::int64_t position, const DocumentModel& model) {
    return CodeSyntax::headingAt(position, model);
}

// With duplicate names the first block in the model's list wins. The result refers into the model,
// so the model must outlive it. An unknown name throws, which plan turns into its Failure.
const SrcBlockInfo& namedBlock(const std::u16string& name, const DocumentModel& model) {
    for (const auto& block : model.srcBlocks)
        if (block.name && *block.name == name) return block;
    throw Failure(u"Reference '" + name + u"' not found in this buffer");
}

// Layers go from weakest to strongest: the default, the properties, the header before the
// arguments, the arguments, the header at the end. Params merges them in this order, so moving one
// changes which value wins.
std::vector<Layer> callLayers(const SrcBlockInfo& called, std::int64_t at, const DocumentModel& model,
                              std::optional<std::u16string_view> inside, std::u16string_view arguments,
                              std::optional<std::u16string_view> end) {
    std::vector<Layer> layers{{{u":exports", u"results"}}};
    // Properties are looked up at the call's own heading but for the called block's language.
    for (auto& layer : Params::propertyLayers(called.language.value_or(u""), headingAt(at, model), model))
        layers.push_back(std::move(layer));
    if (inside) layers.push_back(Params::parse(*inside));
    Layer vars;
    // Each call argument acts as a :var, so n=4 overrides the called block's own n. An argument
    // without "=" makes the Params constructor throw.
    for (auto& argument : splitArguments(arguments)) vars.emplace_back(u":var", std::move(argument));
    layers.push_back(std::move(vars));
    if (end) layers.push_back(Params::parse(*end));
    return layers;
}

// Returns the start and end of the line that holds the position, with its line feed included. In
// "ab", line feed, "cd", positions 0 to 2 give 0 and 3, and positions 3 to 5 give 3 and 5.
std::pair<std::size_t, std::size_t> lineAround(std::u16string_view text, std::int64_t position) {
    const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(position, 0, text.size()));
    // Position 0 is handled apart because at - 1 would wrap around there. The search begins one
    // unit back, so a position on a line feed still belongs to the line it ends.
    std::size_t start = at == 0 ? 0 : text.rfind(u'\n', at - 1);
    start = start == std::u16string_view::npos || at == 0 ? 0 : start + 1;
    if (at > 0 && text[at - 1] == u'\n') start = at;
    auto end = text.find(u'\n', at);
    end = end == std::u16string_view::npos ? text.size() : end + 1;
    return {start, end};
}

// The deepest node of `kind` on the way down to the position.
std::optional<SyntaxNode> nodeAt(std::int64_t position, const OrgTree& tree, SyntaxKind kind) {
    std::optional<SyntaxNode> found;
    SyntaxNode node = tree.root();
    for (;;) {
        std::optional<SyntaxNode> next;
        // Ranges exclude their end, so a position right at the end of a child belongs to what
        // follows it.
        for (auto& child : node.children())
            if (child.range().end > position) {
                next = child;
                break;
            }
        // Stops at a leaf or in a gap between children. Since found is overwritten on the way
        // down, the innermost match is what remains.
        if (!next || position < next->range().start) return found;
        if (next->kind() == kind) found = next;
        node = *next;
    }
}

} // namespace

std::optional<Call> callAt(std::int64_t position, const DocumentModel& model, std::u16string_view text) {
    const auto [start, end] = lineAround(text, position);
    const std::u16string_view line = text.substr(start, end - start);
    const auto call = CodeSyntax::callLine(line);
    // No call on the line is an ordinary empty answer and lets plan try the inline forms. A call
    // to an unknown block throws instead, so the user learns of the missing name.
    if (!call) return std::nullopt;
    const SrcBlockInfo& called = namedBlock(std::u16string(call->name), model);
    auto layers =
        callLayers(called, static_cast<std::int64_t>(start), model, call->inside, call->arguments, call->end);
    // The call's own name comes from a #+NAME line directly above it. Position start - 1 is the
    // line feed that ends that line, which lineAround counts as part of it.
    std::optional<std::u16string> above;
    if (start > 0) {
        const auto [ps, pe] = lineAround(text, static_cast<std::int64_t>(start) - 1);
        static const Regex namePattern(u"^[ \\t]*#\\+NAME:[ \\t]*(\\S+)", Regex::caseInsensitive);
        const std::u16string_view previous = text.substr(ps, pe - ps);
        if (auto m = namePattern.matchAt(previous, 0)) above = std::u16string(m->group(previous, 1));
    }
    Params params(called, model, text, {}, layers, false);
    // The block is the called one, while the range is the call's line; planBlock tells a call from
    // a plain block by that difference.
    return Call{called, std::move(params),
                {static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)}, above};
}

std::optional<Call> inlineCallAt(std::int64_t position, const OrgTree& tree, const DocumentModel& model,
                                 std::u16string_view text) {
    auto node = nodeAt(position, tree, SyntaxKind::inlineBabelCall);
    if (!node) return std::nullopt;
    const std::u16string source = node->text();
    // Groups are the name, the header before the arguments, the arguments and the header after
    // them. call_double[:dir /tmp](n=4)[:results raw] gives double, :dir /tmp, n=4 and :results
    // raw.
    static const Regex pattern(u"^call_([^()\\[\\]\\s]+)(?:\\[([^\\]]*)\\])?\\((.*?)\\)(?:\\[([^\\]]*)\\])?$");
    auto match = pattern.matchAt(source, 0);
    // The match has to cover the whole node; a partial one would drop text the user wrote.
    if (!match || match->end() != static_cast<std::int64_t>(source.size())) return std::nullopt;
    const SrcBlockInfo& called = namedBlock(std::u16string(match->group(source, 1)), model);
    std::optional<std::u16string_view> inside;
    if (match->matched(2)) inside = match->group(source, 2);
    std::optional<std::u16string_view> endHeader;
    if (match->matched(4)) endHeader = match->group(source, 4);
    auto layers = callLayers(called, node->range().start, model, inside, match->group(source, 3), endHeader);
    Params params(called, model, text, {}, layers, false);
    return Call{called, std::move(params), node->range(), std::nullopt};
}

std::optional<Call> inlineAt(std::int64_t position, const OrgTree& tree, const DocumentModel& model,
                             std::u16string_view text) {
    auto node = nodeAt(position, tree, SyntaxKind::inlineSourceBlock);
    if (!node) return std::nullopt;
    const std::u16string source = node->text();
    const auto written = CodeSyntax::inlineSource(source);
    if (!written) return std::nullopt;
    // Inline code is not in the model's block list, so a block is made up for it, with the heading
    // set so that inherited properties can be found.
    SrcBlockInfo block;
    block.range = node->range();
    block.heading = headingAt(node->range().start, model);
    block.language = std::u16string(written->language);
    block.setBody(std::u16string(written->body));
    std::vector<Layer> extra;
    if (written->header) extra.push_back(Params::parse(*written->header));
    // Here the defaults are given by the caller, and the header written in the brackets is merged
    // as an extra layer.
    Params params(block, model, text, {{u":exports", u"results"}, {u":hlines", u"yes"}}, extra, true);
    return Call{block, std::move(params), node->range(), std::nullopt};
}

// A quick test that builds no model and does not look up the called block, so plan can still fail
// where this returns true.
bool atCallOrInline(const EditContext& context) {
    const auto& text = context.text();
    const auto caret = std::min<std::int64_t>(context.caret(), static_cast<std::int64_t>(text.size()));
    const auto [start, end] = lineAround(text, caret);
    static const Regex call(u"^[ \\t]*#\\+CALL:", Regex::caseInsensitive);
    if (call.matchAt(std::u16string_view(text).substr(start, end - start), 0)) return true;
    return nodeAt(caret, context.tree(), SyntaxKind::inlineSourceBlock) ||
           nodeAt(caret, context.tree(), SyntaxKind::inlineBabelCall);
}

namespace {

// The job of a block that waits for another block's run: it runs nothing
// itself, and names the blocks whose texts are confirmed together.
BabelJob needsJob(const BabelNeed& need, const SrcBlockInfo& block, const Params& params, const DocumentModel& model,
                  std::u16string_view text, TextRange location, const std::optional<std::u16string>& name,
                  bool isInline, const std::u16string& eval) {
    // Collects the referenced blocks, so that the user confirms the whole chain at once and not
    // one block at a time.
    std::set<std::u16string> seen;
    const auto referenced = referencedBlocks(params, model, text, seen);
    std::vector<std::u16string> texts{slice(text, location)};
    std::vector<std::u16string> approved{chainEntry(texts.front(), params)};
    // One :eval query anywhere in the chain makes the whole chain ask.
    bool alwaysAsk = eval == u"query";
    for (const auto& other : referenced) {
        texts.push_back(slice(text, other.block.range));
        // A block whose header can't be read fails when it is planned, so it never runs.
        if (!other.params) continue;
        approved.push_back(chainEntry(texts.back(), *other.params));
        if (!alwaysAsk) alwaysAsk = lower(value(*other.params, u":eval", u"")) == u"query";
    }
    Prepared p;
    p.language = *block.language;
    p.params = params;
    p.output = params.hasResult(u"output");
    BabelJob job;
    job.language = p.language;
    // The empty executable marks a job with nothing to run; the work to do first is in needs.
    job.runner = BabelJob::Process{u"", {}};
    if (auto dir = params.get(u":dir")) job.directory = *dir;
    job.block = location;
    job.blockText = join(texts, u"\n");
    job.alwaysAsk = alwaysAsk;
    job.options = Options::defaults();
    job.finish = finishOf(p, BabelJob::Finish::Generic{}, name, isInline);
    job.needs = {need};
    job.approved = approved;
    job.trustText = join(approved, u"\n\n");
    // The same string that planBlock builds as chainText when this block is later planned in full,
    // as long as its text and arguments stay the same. It therefore equals the first approved
    // entry.
    job.chainText = approved.front();
    return job;
}

} // namespace

// Checks go from cheap to costly, and refusals come before references are resolved. Failures
// thrown by the helpers leave as a returned Failure, so callers need no handler for them.
PlanResult planBlock(const SrcBlockInfo& block, const Params& given, const DocumentModel& model,
                     std::u16string_view text, const Options& options, TextRange location,
                     const std::optional<std::u16string>& name, bool isInline, const References* refs,
                     bool useCache) {
    try {
        // Stands in when the caller has no resolved results to pass. It is declared at this level
        // because the reference below may bind to it.
        References fresh;
        fresh.options = options;
        const References& references = refs ? *refs : fresh;
        // A copy, because evaluating the Lisp arguments changes the parameters.
        Params params = given;
        params.evaluateLisp(options.file);
        // True while a Lisp argument is unevaluated and the document's path is unknown. The cache
        // is then left alone, as its hash would rest on values that are not final.
        bool lispPending = false;
        if (!options.file)
            for (const auto& key : params.lisp)
                if (!params.evaluated.count(key)) lispPending = true;
        if (!block.language || block.language->empty()) return Failure(u"This block has no language");
        const std::u16string language = *block.language;
        const std::u16string eval = lower(value(params, u":eval", u""));
        if (eval == u"never" || eval == u"no")
            return Failure(u"Evaluation of this " + language + u" code block" +
                           (block.name ? u" (" + *block.name + u") " : u" ") + u"is disabled.");
        const bool isShell = shells().count(language) > 0;
        const bool compiled = compiledLanguages.count(language) > 0;
        if (params.has(u":cmdline") && !diagramLanguages.count(language) && !isShell && !compiled)
            return Failure(u":cmdline isn't supported for " + language + u" yet; nothing was run.");
        const bool known = compiled || isShell || builtinLanguages.count(language) || generic().count(language);
        // An argument without support stops the run instead of being ignored, since the code would
        // behave differently from what was written. :post fails for each language, :stdin and
        // :shebang pass only for shells, and :prologue passes for python but not for dot.
        for (const std::u16string key : {u":prologue", u":epilogue", u":post", u":stdin", u":shebang"}) {
            if (!params.has(key)) continue;
            if (isShell && (key == u":stdin" || key == u":shebang")) continue;
            if (known && (key == u":prologue" || key == u":epilogue")) continue;
            return Failure(key + u" isn't supported yet; nothing was run.");
        }
        Prepared p;
        p.language = language;
        if (!compiled) {
            auto session = params.get(u":session");
            if (session && *session != u"none") p.session = session->empty() ? u"*" + language + u"*" : *session;
            if (p.session && !isShell && !sessionLanguages.count(language))
                return Failure(u":session isn't supported for " + language + u" yet; nothing was run.");
        }
        p.body = normalizedBody(block);
        // expandNoweb gets the block itself, and its result replaces the normalized body as a
        // whole.
        if (nowebEvaluates(params.get(u":noweb"))) p.body = expandNoweb(block, params, model, text, false);
        p.output = params.hasResult(u"output");
        if (auto file = params.get(u":file")) {
            std::u16string target = *file;
            // "out" and "out/" both turn a.png into out/a.png.
            if (auto dir = params.get(u":output-dir"))
                target = (!dir->empty() && dir->back() == u'/') ? *dir + target : *dir + u"/" + target;
            p.fileTarget = target;
        }
        p.fileResults = params.hasResult(u"file");
        checkVariableNames(language, options.shell, params.vars);
        // resolve throws Needed when a value depends on a block that has not run yet. Planning
        // stops at the first such value, so a block with two of them goes through resume twice.
        try {
            Variables resolved;
            for (const auto& [varName, varValue] : params.vars)
                resolved.emplace_back(varName, resolve(varValue, model, text, references));
            p.tables = disassemble(resolved, params);
            if (auto stdinValue = params.get(u":stdin")) p.stdinValue = resolve(*stdinValue, model, text, references);
        } catch (const Needed& needed) {
            return needsJob(needed.need, block, params, model, text, location, name, isInline, eval);
        }
        p.vars = p.tables.vars;
        p.params = params;
        p.options = &options;
        std::optional<std::u16string> hash;
        // The cache is used only for blocks that are not inline, with :cache yes and nothing left
        // to evaluate.
        if (const auto* cache = params.get(u":cache");
            useCache && !isInline && !lispPending && cache && *cache == u"yes") {
            const CacheState state = cacheState(language, params, p.tables, p.body, location, name,
                                                location != block.range, text, options, model);
            // A match with the cache also comes back as a Failure, its text holding the stored
            // value, because there is no job to run.
            if (state.current) {
                if (!state.value) return Failure(u"Cached; nothing was run.");
                return Failure(u"Cached: " + lispLiteral(*state.value));
            }
            // The hash is passed on only when the new result replaces the old one.
            if (params.hasResult(u"replace")) hash = state.hash;
        }

        // The part common to all languages. Each recipe gets a copy and adds the runner, the input
        // and the kind of finish.
        BabelJob job;
        job.language = language;
        if (auto dir = params.get(u":dir")) job.directory = *dir;
        job.block = location;
        job.blockText = slice(text, location);
        job.alwaysAsk = eval == u"query";
        job.options = Options::defaults();
        job.finish = finishOf(p, BabelJob::Finish::Generic{}, name, isInline);
        job.finish.hash = hash;

        // Stays in place for a language that none of the tests below accepts.
        PlanResult result = Failure(u"No way to run " + language + u" blocks yet.");
        if (isShell)
            result = shellJob(p, job);
        else if (language == u"python")
            result = pythonJob(p, job);
        else if (language == u"emacs-lisp" || language == u"elisp")
            result = lispJob(p, job);
        else if (diagramLanguages.count(language))
            result = diagramJob(p, job);
        else if (generic().count(language))
            result = genericJob(p, job);
        else if (language == u"calc")
            result = calcJob(p.body, p.vars, p.params, job);
        else if (language == u"sqlite")
            result = sqliteJob(p.body, p.vars, p.params, job);
        else if (compiled)
            result = compiledJob(p.body, p.vars, p.tables.colnames, p.params,
                                 [&](const std::u16string& key) { return inheritedProperty(key, block.heading, model); },
                                 job);
        // Comes after the recipe because the trust text quotes the command, input and script it
        // produced. A job that needs no other block has one approved entry, its own trust text.
        if (auto planned = std::get_if<BabelJob>(&result)) {
            planned->trustText = trustTextOf(*planned, params);
            planned->approved = {planned->trustText};
            planned->chainText = chainEntry(planned->blockText, params);
        }
        return result;
    } catch (const Failure& failure) {
        return failure;
    } catch (const std::exception& error) {
        // Catches errors from the standard library too, whose messages are narrow strings.
        return Failure(utf8ToUtf16(error.what()));
    }
}

PlanResult plan(const EditContext& context, const Options& options, const std::map<std::u16string, VarValue>& resolved) {
    const std::u16string& text = context.text();
    const std::int64_t caret = context.caret();
    PlanResult result = Failure(u"Not in a source block");
    try {
        const DocumentModel model(context.tree());
        References refs;
        refs.resolved = resolved;
        refs.options = options;
        // Takes the parameters by value and evaluates them first, to see whether a Lisp argument
        // is still pending. needsFile then tells the caller that replan must supply the path
        // before the job is final.
        auto planWith = [&](const SrcBlockInfo& block, Params params, TextRange location,
                            const std::optional<std::u16string>& name, bool isInline) {
            params.evaluateLisp(options.file);
            bool pending = false;
            if (!options.file)
                for (const auto& key : params.lisp)
                    if (!params.evaluated.count(key)) pending = true;
            PlanResult planned = planBlock(block, params, model, text, options, location, name, isInline, &refs, true);
            if (auto job = std::get_if<BabelJob>(&planned)) job->needsFile = pending;
            return planned;
        };
        const SrcBlockInfo* found = nullptr;
        // A caret right after a block still counts as in it. Where two blocks touch, the first in
        // the list is taken.
        for (const auto& block : model.srcBlocks)
            if (block.range.contains(caret) || block.range.end == caret) {
                found = &block;
                break;
            }
        // A source block wins over a call line, a call line over an inline call, and that over
        // inline code. For calls the location is the call's, not the called block's.
        if (found) {
            result = planWith(*found, Params(*found, model, text, {}, {}, false), found->range, found->name, false);
        } else if (auto call = callAt(caret, model, text)) {
            result = planWith(call->block, call->params, call->location, call->name, false);
        } else if (auto inlineCall = inlineCallAt(caret, context.tree(), model, text)) {
            result = planWith(inlineCall->block, inlineCall->params, inlineCall->location, std::nullopt, true);
        } else if (auto inlineBlock = inlineAt(caret, context.tree(), model, text)) {
            result = planWith(inlineBlock->block, inlineBlock->params, inlineBlock->location, std::nullopt, true);
        }
    } catch (const Failure& failure) {
        return failure;
    } catch (const std::exception& error) {
        return Failure(utf8ToUtf16(error.what()));
    }
    // Overwrites the default options set during planning and stores the caret and the results so
    // far, which is all replan and resume need to plan again.
    if (auto job = std::get_if<BabelJob>(&result)) {
        job->resolved = resolved;
        job->caret = caret;
        job->options = options;
    }
    return result;
}

namespace {

EditContext contextAt(const BabelJob& job, std::shared_ptr<const std::u16string> text, const OrgTree& tree) {
    // The text may have shrunk since the job was planned.
    std::int64_t caret = std::clamp<std::int64_t>(job.caret, 0, static_cast<std::int64_t>(text->size()));
    // A caret between the halves of a surrogate pair moves back to its start: for an emoji at
    // units 4 and 5, caret 5 becomes 4.
    if (caret > 0 && caret < static_cast<std::int64_t>(text->size()) && (*text)[caret] >= 0xDC00 &&
        (*text)[caret] <= 0xDFFF)
        --caret;
    const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    // The text is moved only here, after its size and characters were read above.
    return EditContext(0, std::move(text), tree, {{caret, caret}}, now, CalendarContext::systemZone(), {}, {},
                       EditingOptions::org());
}

} // namespace

// Plans again with the path filled in, so that Lisp arguments can be evaluated and needsFile comes
// out false. The tree must have been parsed from the text given.
PlanResult replan(const BabelJob& job, const std::u16string& file, std::shared_ptr<const std::u16string> text,
                  const OrgTree& tree) {
    Options options = job.options;
    options.file = file;
    return plan(contextAt(job, std::move(text), tree), options, job.resolved);
}

PlanResult resume(const BabelJob& job, const BabelNeed& need, const BabelOutput& output,
                  std::shared_ptr<const std::u16string> text, const OrgTree& tree) {
    // A copy, so the waiting job itself stays unchanged. The result is filed under the reference
    // that asked for it, and planning then gets past that value; the new plan may name another
    // need. Without a job in the need, nothing is added.
    auto resolved = job.resolved;
    if (need.job) resolved[need.reference] = varValue(need.job->finish, output);
    return plan(contextAt(job, std::move(text), tree), job.options, resolved);
}

// The offer to trust the block is left out when the job always asks, since an earlier yes would
// not count there.
std::u16string confirmationText(const BabelJob& job) {
    std::u16string text = u"Run this " + job.language + u" code block?";
    if (!job.alwaysAsk) text += u" You can trust it from now on; any change to what runs asks again.";
    return text + u"\n\n" + job.trustText;
}

} // namespace quivane::Babel
