#include "OrgCore/Babel/TangleText.h"

#include "OrgCore/Babel/BabelPlan.h"
#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Regex.h"

#include <algorithm>
#include <vector>

namespace quivane::Tangle {

namespace {

bool isSpaceOrTab(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::size_t leadingSpaces(std::u16string_view line) {
    std::size_t n = 0;
    while (n < line.size() && isSpaceOrTab(line[n]))
        ++n;
    return n;
}

bool isBlank(std::u16string_view line) {
    return Babel::trimWhite(line).empty();
}

// The smallest indentation (spaces and tabs, one each) over the non-blank lines.
std::size_t commonIndentation(const std::vector<std::u16string>& lines) {
    std::optional<std::size_t> least;
    for (const auto& line : lines) {
        if (isBlank(line)) continue;
        const auto n = leadingSpaces(line);
        least = least ? std::min(*least, n) : n;
    }
    return least.value_or(0);
}

std::vector<std::u16string> components(std::u16string_view path) {
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find(u'/', start);
        if (end == std::u16string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

[[noreturn]] void nothingTangled(std::u16string message) {
    throw Babel::Failure(std::move(message));
}

} // namespace

const std::map<std::u16string, std::u16string>& extensions() {
    static const std::map<std::u16string, std::u16string> table{
        {u"emacs-lisp", u"el"}, {u"elisp", u"el"},       {u"bibtex", u"bib"},    {u"C++", u"cpp"},
        {u"D", u"d"},           {u"awk", u"awk"},        {u"clojure", u"clj"},   {u"clojurescript", u"cljs"},
        {u"csharp", u"cs"},     {u"fortran", u"F90"},    {u"groovy", u"groovy"}, {u"haskell", u"hs"},
        {u"java", u"java"},     {u"julia", u"jl"},       {u"latex", u"tex"},     {u"LilyPond", u"ly"},
        {u"lisp", u"lisp"},     {u"lua", u"lua"},        {u"maxima", u"max"},    {u"ocaml", u"ml"},
        {u"perl", u"pl"},       {u"processing", u"pde"}, {u"python", u"py"},     {u"ruby", u"rb"},
        {u"sed", u"sed"},
    };
    return table;
}

const std::set<std::u16string>& shells() {
    return Babel::shells();
}

const std::map<std::u16string, std::pair<std::u16string, std::u16string>>& commentSyntax() {
    static const auto table = [] {
        std::map<std::u16string, std::pair<std::u16string, std::u16string>> t;
        auto add = [&](std::u16string start, std::u16string end,
                       std::initializer_list<const char16_t*> names) {
            for (const auto* name : names)
                t[name] = {start, end};
        };
        add(u";; ", u"", {u"emacs-lisp", u"elisp", u"lisp", u"scheme", u"asm"});
        add(u"# ", u"",
            {u"python", u"ruby", u"perl", u"conf", u"toml", u"makefile", u"awk", u"tcl", u"m4", u"icon",
             u"desktop"});
        for (const auto& shell : Babel::shells())
            if (shell != u"fish") t[shell] = {u"# ", u""};
        add(u"// ", u"",
            {u"js", u"java", u"cpp", u"C++", u"javascript", u"objc", u"csharp", u"idl", u"pike", u"antlr",
             u"verilog"});
        add(u"/* ", u" */", {u"c", u"C", u"css"});
        add(u"-- ", u"", {u"lua", u"sql", u"sqlite", u"vhdl"});
        add(u"%% ", u"", {u"latex", u"tex", u"prolog"});
        add(u"% ", u"", {u"ps", u"metapost"});
        add(u"! ", u"", {u"f90", u"dcl"});
        add(u"<!-- ", u" -->", {u"html", u"xml", u"nxml", u"mhtml", u"sgml"});
        add(u"## ", u"", {u"octave"});
        add(u"{ ", u" }", {u"pascal"});
        add(u"@c ", u"", {u"texinfo"});
        add(u"@Comment ", u"", {u"bibtex"});
        add(u"\\\" ", u"", {u"nroff"});
        add(u"rem ", u"", {u"bat"});
        return t;
    }();
    return table;
}

std::u16string commentRegion(std::u16string_view text, std::u16string_view language) {
    const auto found = commentSyntax().find(std::u16string(language));
    if (found == commentSyntax().end())
        nothingTangled(
            u":comments needs the comment syntax of " +
            (language.empty() ? std::u16string(u"the block's language") : std::u16string(language)) +
            u", which isn't known yet; nothing was tangled.");
    const auto& [start, end] = found->second;
    auto lines = Babel::splitLines(text);
    const auto indent = commonIndentation(lines);
    for (auto& line : lines) {
        if (isBlank(line)) continue;
        line = line.substr(0, indent) + start + line.substr(indent) + end;
    }
    return Babel::join(lines, u"\n");
}

std::size_t commonIndentation(std::u16string_view text) {
    // Read from the text's lines in place: most bodies have none left.
    std::optional<std::size_t> least;
    for (std::size_t start = 0; start <= text.size();) {
        auto end = text.find(u'\n', start);
        if (end == std::u16string_view::npos) end = text.size();
        const auto line = text.substr(start, end - start);
        if (!isBlank(line)) least = std::min(least.value_or(line.size()), leadingSpaces(line));
        start = end + 1;
    }
    return least.value_or(0);
}

std::u16string removeIndentation(std::u16string_view text) {
    const auto indent = commonIndentation(text);
    if (indent == 0) return std::u16string(text);
    auto lines = Babel::splitLines(text);
    for (auto& line : lines)
        line.erase(0, std::min(indent, leadingSpaces(line)));
    return Babel::join(lines, u"\n");
}

std::u16string standardized(std::u16string_view path) {
    const std::u16string expanded = OrgPaths::expandingTilde(path, OrgPaths::home());
    const bool absolute = !expanded.empty() && expanded.front() == u'/';
    std::vector<std::u16string> kept;
    for (auto& part : components(expanded)) {
        if (part == u".") continue;
        if (part == u"..") {
            if (!kept.empty() && kept.back() != u"..") {
                kept.pop_back();
                continue;
            }
            if (absolute) continue; // nothing above the root
        }
        kept.push_back(std::move(part));
    }
    const std::u16string joined = Babel::join(kept, u"/");
    return absolute ? u"/" + joined : joined;
}

std::u16string folderOf(std::u16string_view path) {
    while (path.size() > 1 && path.back() == u'/')
        path.remove_suffix(1);
    const auto slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos) return u"";
    if (slash == 0) return u"/";
    auto folder = path.substr(0, slash);
    while (folder.size() > 1 && folder.back() == u'/')
        folder.remove_suffix(1);
    return std::u16string(folder);
}

std::u16string withoutExtension(std::u16string_view path) {
    const auto slash = path.rfind(u'/');
    const std::size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    const auto dot = path.rfind(u'.');
    if (dot == std::u16string_view::npos || dot <= nameStart) return std::u16string(path);
    return std::u16string(path.substr(0, dot));
}

std::u16string relativePath(std::u16string_view path, std::u16string_view folder) {
    const auto to = components(standardized(path));
    const auto from = components(standardized(folder));
    std::size_t shared = 0;
    while (shared < to.size() && shared < from.size() && to[shared] == from[shared])
        ++shared;
    std::vector<std::u16string> parts(from.size() - shared, u"..");
    parts.insert(parts.end(), to.begin() + static_cast<std::ptrdiff_t>(shared), to.end());
    return Babel::join(parts, u"/");
}

std::u16string expand(std::u16string_view name, std::u16string_view folder) {
    std::u16string path = OrgPaths::expandingTilde(name, OrgPaths::home());
    if (path.empty() || path.front() != u'/')
        path = folder.empty() ? path : std::u16string(folder) + u"/" + path;
    return standardized(path);
}

std::optional<std::u16string> fileName(std::u16string_view path,
                                       const std::optional<std::u16string>& language,
                                       std::u16string_view tangle) {
    if (tangle == u"no" || tangle.empty()) return std::nullopt;
    if (tangle == u"yes") {
        std::u16string name = withoutExtension(path);
        if (language) {
            const auto found = extensions().find(*language);
            name += u"." + (found != extensions().end() ? found->second : *language);
        }
        return name;
    }
    return expand(tangle, folderOf(path));
}

int fileMode(std::u16string_view value) {
    const std::u16string trimmed = [&] {
        std::size_t start = 0;
        std::size_t end = value.size();
        while (start < end && isSpaceOrTab(value[start]))
            ++start;
        while (end > start && isSpaceOrTab(value[end - 1]))
            --end;
        return std::u16string(value.substr(start, end - start));
    }();
    static const Regex octalForms[] = {Regex(uR"(\(identity\s+#o([0-7]{3})\))"), Regex(u"#o([0-7]{3})"),
                                       Regex(u"o0?([0-7]{3})")};
    for (const auto& form : octalForms) {
        if (!form.matchesWhole(trimmed)) continue;
        const auto digits = form.matchAt(trimmed, 0)->group(trimmed, 1);
        return ((digits[0] - u'0') << 6) | ((digits[1] - u'0') << 3) | (digits[2] - u'0');
    }
    static const Regex letters(u"[r-][w-][xs-][r-][w-][xs-][r-][w-][x-]");
    if (letters.matchesWhole(trimmed)) {
        int mode = 0;
        for (std::size_t i = 0; i < 9; ++i)
            if (trimmed[i] != u'-') mode |= 256 >> i;
        return mode;
    }
    static const Regex symbolic(u"[ugoa]*[+=-][rwx]*(,[ugoa]*[+=-][rwx]*)*");
    if (symbolic.matchesWhole(trimmed)) {
        int mode = 0644;
        std::size_t start = 0;
        while (start <= trimmed.size()) {
            auto end = trimmed.find(u',', start);
            if (end == std::u16string::npos) end = trimmed.size();
            const std::u16string_view clause = std::u16string_view(trimmed).substr(start, end - start);
            int mask = 0;
            std::size_t i = 0;
            for (; i < clause.size() && clause[i] != u'+' && clause[i] != u'-' && clause[i] != u'='; ++i)
                mask |= clause[i] == u'u' ? 0700 : clause[i] == u'g' ? 0070 : clause[i] == u'o' ? 0007 : 0777;
            if (mask == 0) mask = 0777;
            const char16_t op = clause[i];
            int bits = 0;
            for (++i; i < clause.size(); ++i)
                bits |= clause[i] == u'r' ? 0444 : clause[i] == u'w' ? 0222 : 0111;
            const int m = bits & mask;
            if (op == u'+')
                mode |= m;
            else if (op == u'-')
                mode &= ~m;
            else
                mode = (mode & ~mask) | m;
            start = end + 1;
        }
        return mode;
    }
    nothingTangled(u"File mode " + std::u16string(value) +
                   u" isn't one tangling understands; nothing was tangled.");
}

bool excluded(const SrcBlockInfo& block, const DocumentModel& model) {
    if (!block.heading || *block.heading < 0 ||
        *block.heading >= static_cast<std::int64_t>(model.headings.size()))
        return false;
    std::vector<std::int64_t> chain{*block.heading};
    for (auto ancestor : model.ancestors(*block.heading))
        chain.push_back(ancestor);
    for (auto index : chain) {
        const auto& heading = model.headings[static_cast<std::size_t>(index)];
        if (heading.title == u"COMMENT" || heading.title.starts_with(u"COMMENT ")) return true;
        if (std::find(heading.localTags.begin(), heading.localTags.end(), u"ARCHIVE") !=
            heading.localTags.end())
            return true;
    }
    return false;
}

const SrcBlockInfo* blockAt(std::int64_t offset, const DocumentModel& model) {
    for (const auto& block : model.srcBlocks)
        if (block.range.start <= offset && offset <= block.range.end) return &block;
    return nullptr;
}

std::unique_ptr<Elisp> fileLisp(std::u16string_view path) {
    auto lisp = std::make_unique<Elisp>();
    const std::u16string file(path);
    const std::u16string folder = folderOf(path);
    const std::u16string directory = folder.ends_with(u'/') ? folder : folder + u"/";
    lisp->set(u"buffer-file-name", Sexp::string(file));
    lisp->set(u"default-directory", Sexp::string(directory));
    // The host this runs on, so that configurations testing for Linux take
    // their Linux branch.
    lisp->set(u"system-type", Sexp::symbol(u"gnu/linux"));
    lisp->define(u"expand-file-name", [](Elisp& elisp, const std::vector<Sexp>& args) {
        Elisp::arity(args, {1, 2}, u"expand-file-name");
        const std::u16string name = Elisp::string(args[0]);
        std::u16string folder;
        if (args.size() == 2 && !args[1].isNilSymbol() && !args[1].isEmptyList())
            folder = Elisp::string(args[1]);
        else
            folder = Elisp::string(elisp.value(u"default-directory"));
        folder = OrgPaths::expandingTilde(folder, OrgPaths::home());
        return Sexp::string(expand(name, folder));
    });
    lisp->define(u"file-name-directory", [](Elisp&, const std::vector<Sexp>& args) {
        Elisp::arity(args, {1, 1}, u"file-name-directory");
        const auto& text = Elisp::string(args[0]);
        const auto slash = text.rfind(u'/');
        return slash == std::u16string::npos ? Sexp::symbol(u"nil") : Sexp::string(text.substr(0, slash + 1));
    });
    lisp->define(u"file-name-nondirectory", [](Elisp&, const std::vector<Sexp>& args) {
        Elisp::arity(args, {1, 1}, u"file-name-nondirectory");
        const auto& text = Elisp::string(args[0]);
        const auto slash = text.rfind(u'/');
        return Sexp::string(slash == std::u16string::npos ? text : text.substr(slash + 1));
    });
    lisp->define(u"file-name-sans-extension", [](Elisp&, const std::vector<Sexp>& args) {
        Elisp::arity(args, {1, 1}, u"file-name-sans-extension");
        return Sexp::string(withoutExtension(Elisp::string(args[0])));
    });
    lisp->define(u"file-name-as-directory", [](Elisp&, const std::vector<Sexp>& args) {
        Elisp::arity(args, {1, 1}, u"file-name-as-directory");
        const auto& text = Elisp::string(args[0]);
        return Sexp::string(text.ends_with(u'/') ? text : text + u"/");
    });
    return lisp;
}

std::u16string evaluate(std::u16string_view value, std::u16string_view key, std::u16string_view path) {
    const std::u16string failure = std::u16string(key) + u" " + std::u16string(value) +
                                   u" is Lisp tangling can't evaluate yet; nothing was tangled.";
    Sexp result;
    try {
        auto lisp = fileLisp(path);
        const auto form = LispReader::readFirst(value).first;
        result = lisp->eval(form);
    } catch (const std::exception&) {
        nothingTangled(failure);
    }
    if (result.isNilSymbol() || result.isEmptyList()) nothingTangled(failure);
    if (auto name = result.symbolName()) return *name;
    if (result.isString()) return result.text();
    return Elisp::printed(result, false);
}

Babel::Params params(const SrcBlockInfo& block, const DocumentModel& model, std::u16string_view text,
                     std::u16string_view path) {
    Babel::Params params(block, model, text, {}, {}, false);
    static const std::set<std::u16string> kept{u":tangle-mode", u":includes", u":defines", u":namespaces",
                                               u":imports"};
    for (const auto& key : params.lisp) {
        if (kept.count(key)) continue;
        auto found = params.single.find(key);
        if (found == params.single.end()) continue;
        found->second = evaluate(found->second, key, path);
    }
    return params;
}

} // namespace quivane::Tangle
