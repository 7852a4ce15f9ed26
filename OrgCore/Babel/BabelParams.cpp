#include "OrgCore/Babel/BabelParams.h"

#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Babel/TangleText.h"
#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Semantic/CodeSyntax.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

#include <algorithm>
#include <memory>

namespace quivane::Babel {

namespace {

bool isSpaceOrTab(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string trimSpaces(std::u16string_view text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && isSpaceOrTab(text[start])) ++start;
    while (end > start && isSpaceOrTab(text[end - 1])) --end;
    return std::u16string(text.substr(start, end - start));
}

// The block's own line, after "#+begin_src LANGUAGE" and the switches.
std::optional<Layer> beginLineLayer(const SrcBlockInfo& block, std::u16string_view text) {
    const auto start = static_cast<std::size_t>(std::clamp<std::int64_t>(block.range.start, 0, text.size()));
    auto lineEnd = text.find(u'\n', start);
    if (lineEnd == std::u16string_view::npos) lineEnd = text.size();
    std::size_t lineStart = text.rfind(u'\n', start == 0 ? 0 : start - 1);
    lineStart = (lineStart == std::u16string_view::npos || start == 0) ? 0 : lineStart + 1;
    if (start > 0 && text[start - 1] == u'\n') lineStart = start;
    const std::u16string_view line = text.substr(lineStart, lineEnd - lineStart);
    static const Regex beginSrc(u"#\\+begin_src[ \\t]+\\S+", Regex::caseInsensitive);
    auto match = beginSrc.search(line);
    if (!match) return std::nullopt;
    std::u16string rest = trimWhite(line.substr(static_cast<std::size_t>(match->end())));
    for (;;) {
        if (rest.empty() || (rest.front() != u'-' && rest.front() != u'+')) break;
        auto space = rest.find(u' ');
        rest = space == std::u16string::npos ? std::u16string() : trimSpaces(std::u16string_view(rest).substr(space));
    }
    return Params::parse(rest);
}

// The #+HEADER: lines directly above the block, top to bottom.
std::vector<Layer> headerLines(const SrcBlockInfo& block, std::u16string_view text) {
    static const Regex affiliated(u"^#\\+(header|name|caption|attr_[a-z]+|results|plot|label):",
                                  Regex::caseInsensitive);
    std::vector<Layer> layers;
    auto lineStart = static_cast<std::size_t>(std::clamp<std::int64_t>(block.range.start, 0, text.size()));
    while (lineStart > 0) {
        const std::size_t end = lineStart - 1; // the line feed ending the line above
        auto previous = text.rfind(u'\n', end == 0 ? 0 : end - 1);
        const std::size_t start = (previous == std::u16string_view::npos || end == 0) ? 0 : previous + 1;
        const std::u16string line = trimWhite(text.substr(start, end - start));
        if (!affiliated.matchAt(line, 0)) break;
        if (toLowerFull(std::u16string_view(line).substr(0, 9)) == u"#+header:")
            layers.insert(layers.begin(), Params::parse(std::u16string_view(line).substr(9)));
        lineStart = start;
    }
    return layers;
}

} // namespace

const std::vector<std::vector<std::u16string>>& Params::resultGroups() {
    static const std::vector<std::vector<std::u16string>> groups{
        {u"file", u"list", u"vector", u"table", u"scalar", u"verbatim"},
        {u"raw", u"html", u"latex", u"org", u"code", u"pp", u"drawer", u"link", u"graphics"},
        {u"replace", u"silent", u"none", u"discard", u"append", u"prepend"},
        {u"output", u"value"},
    };
    return groups;
}

const Layer& languageDefaults(std::u16string_view language) {
    // Java runs in a private folder unless :dir names one.
    static const Layer java{{u":results", u"output"}};
    static const Layer none;
    return language == u"java" ? java : none;
}

const std::u16string* Params::get(const std::u16string& key) const {
    auto found = single.find(key);
    return found != single.end() ? &found->second : nullptr;
}

bool Params::hasResult(std::u16string_view word) const {
    return std::find(results.begin(), results.end(), word) != results.end();
}

void Params::merge(const std::u16string& key, std::u16string value) {
    merged.emplace_back(key, value);
    if (key != u":var") {
        if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') {
            value = unescape(std::u16string_view(value).substr(1, value.size() - 2));
            lisp.erase(key);
            quoted.insert(key);
        } else {
            const bool isLisp = !value.empty() && (value[0] == u'(' || value[0] == u'\'' || value[0] == u'`' ||
                                                   value[0] == u'[');
            if (isLisp)
                lisp.insert(key);
            else
                lisp.erase(key);
            quoted.erase(key);
        }
    }
    if (key == u":results") {
        for (const auto& word : splitWhite(value)) {
            for (const auto& group : resultGroups()) {
                if (std::find(group.begin(), group.end(), word) == group.end()) continue;
                std::erase_if(results, [&](const std::u16string& w) {
                    return std::find(group.begin(), group.end(), w) != group.end();
                });
                break;
            }
            std::erase(results, word);
            results.insert(results.begin(), word);
        }
    } else if (key == u":var") {
        for (const auto& assignment : splitVars(value)) {
            const auto equals = assignment.find(u'=');
            if (equals == std::u16string::npos)
                throw Failure(u":var " + assignment + u" needs a name and a value");
            const std::u16string name = trimSpaces(std::u16string_view(assignment).substr(0, equals));
            const std::u16string val = trimSpaces(std::u16string_view(assignment).substr(equals + 1));
            std::erase_if(vars, [&](const auto& entry) { return entry.first == name; });
            vars.emplace_back(name, val);
        }
    } else if (key == u":wrap") {
        wrap = value;
    } else {
        single[key] = value;
    }
}

Params::Params(const SrcBlockInfo& block, const DocumentModel& model, std::u16string_view text,
               const Layer& defaults, const std::vector<Layer>& extra, bool isInline) {
    std::vector<Layer> layers{defaults, languageDefaults(block.language.value_or(u""))};
    for (auto& layer : propertyLayers(block.language.value_or(u""), block.heading, model))
        layers.push_back(std::move(layer));
    if (!isInline) {
        if (auto own = beginLineLayer(block, text)) layers.push_back(std::move(*own));
        for (auto& layer : headerLines(block, text)) layers.push_back(std::move(layer));
    }
    for (const auto& layer : extra) layers.push_back(layer);
    for (const auto& layer : layers)
        for (const auto& [key, value] : layer) merge(key, value);
}

std::vector<Layer> Params::propertyLayers(std::u16string_view language, std::optional<std::int64_t> heading,
                                          const DocumentModel& model) {
    std::vector<Layer> layers;
    for (const auto& text : CodeSyntax::headerProperties(language, heading, model))
        layers.push_back(parse(text));
    return layers;
}

Layer Params::parse(std::u16string_view text) {
    std::vector<std::u16string> segments{std::u16string()};
    bool inQuotes = false;
    int depth = 0;
    char16_t previous = u' ';
    for (char16_t c : text) {
        if (c == u'"' && previous != u'\\') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && c == u'(') {
            ++depth;
        } else if (!inQuotes && c == u')') {
            depth = std::max(0, depth - 1);
        } else if (!inQuotes && depth == 0 && c == u':' && (previous == u' ' || previous == u'\t')) {
            segments.emplace_back();
        }
        segments.back() += c;
        previous = c;
    }
    Layer layer;
    for (const auto& raw : segments) {
        const std::u16string segment = trimSpaces(raw);
        if (segment.empty() || segment.front() != u':') continue;
        std::size_t keyEnd = 0;
        while (keyEnd < segment.size() && !isWhiteSpaceScalar(segment[keyEnd])) ++keyEnd;
        layer.emplace_back(toLowerFull(std::u16string_view(segment).substr(0, keyEnd)),
                           trimSpaces(std::u16string_view(segment).substr(keyEnd)));
    }
    return layer;
}

std::vector<std::u16string> Params::splitVars(std::u16string_view value) {
    std::vector<std::u16string> tokens;
    std::u16string current;
    bool inQuotes = false;
    int depth = 0;
    char16_t previous = 0;
    for (char16_t c : value) {
        if (c == u'"' && previous != u'\\') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && (c == u'(' || c == u'[' || c == u'{')) {
            ++depth;
        } else if (!inQuotes && (c == u')' || c == u']' || c == u'}')) {
            depth = std::max(0, depth - 1);
        }
        if (c == u' ' && !inQuotes && depth == 0) {
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
        previous = c;
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    std::vector<std::u16string> merged;
    for (auto& token : tokens) {
        if (!merged.empty() && (merged.back().back() == u'=' || token.front() == u'='))
            merged.back() += token;
        else
            merged.push_back(std::move(token));
    }
    for (auto& token : merged) token = trimWhite(token);
    return merged;
}

std::u16string Params::unescape(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size()) break;
        out += text[i] == u'n' ? u'\n' : text[i] == u't' ? u'\t' : text[i];
    }
    return out;
}

void Params::evaluateLisp(const std::optional<std::u16string>& file) {
    for (const auto& key : std::vector<std::u16string>(lisp.begin(), lisp.end())) {
        const std::u16string source = single.count(key) ? single[key] : std::u16string();
        try {
            const auto [form, taken] = LispReader::readFirst(source);
            (void)taken;
            // With the file known, its forms see buffer-file-name and
            // default-directory, as they do when the block is tangled.
            const std::unique_ptr<Elisp> elisp = file ? Tangle::fileLisp(*file) : std::make_unique<Elisp>();
            const Sexp result = elisp->eval(form);
            if (Elisp::containsClosure(result)) continue;
            if (result.isString()) {
                single[key] = result.text();
                quoted.insert(key);
                lisp.erase(key);
                continue;
            }
            const std::u16string printed = Elisp::printed(result, false);
            if ((result.isInteger() || result.isFloat()) && number(printed) == printed) {
                single[key] = printed;
                lisp.erase(key);
                continue;
            }
            evaluated[key] = result;
        } catch (const std::exception&) {
            // An unreadable or failing value stays unevaluated.
        }
    }
}

} // namespace quivane::Babel
