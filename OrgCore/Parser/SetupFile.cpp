#include "OrgCore/Parser/SetupFile.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::SetupFile {

namespace {

using SV = std::u16string_view;

bool isSurrounding(char16_t u) {
    return (u < 0xD800 || u > 0xDFFF) && isWhiteSpaceScalar(static_cast<char32_t>(u));
}

SV trimmedText(SV s) {
    while (!s.empty() && isSurrounding(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSurrounding(s.back())) s.remove_suffix(1);
    return s;
}

SV trimmedBlanks(SV s) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
    return s;
}

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// "^[a-zA-Z][a-zA-Z0-9+.-]*://"
bool isRemote(SV s) {
    if (s.empty() || !isAsciiLetter(s[0])) return false;
    std::size_t p = 1;
    while (p < s.size() && (isAsciiLetter(s[p]) || (s[p] >= u'0' && s[p] <= u'9') || s[p] == u'+' || s[p] == u'.' ||
                            s[p] == u'-'))
        ++p;
    return s.substr(p).starts_with(u"://");
}

std::u16string directoryOf(SV path) {
    const std::size_t slash = path.rfind(u'/');
    if (slash == SV::npos) return {};
    if (slash == 0) return u"/";
    return std::u16string(path.substr(0, slash));
}

std::optional<std::u16string> realPath(const std::u16string& path) {
    const std::string bytes = utf16ToUtf8(path);
    if (bytes.empty() || bytes.find('\0') != std::string::npos) return std::nullopt;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(bytes.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return utf8ToUtf16(resolved.get());
}

// The trimmed text of every keyword line of a text, in document order.
// A text that is not collected for its own lines is parsed only when it
// names setup files at all.
std::vector<std::u16string> keywordTexts(SV text, bool own) {
    std::vector<std::u16string> out;
    if (!own && !containsIgnoringASCIICase(text, u"#+setupfile:")) return out;
    const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    std::vector<const GreenNode*> pending{tree.green().get()};
    while (!pending.empty()) {
        const GreenNode* n = pending.back();
        pending.pop_back();
        if (n->kind() == SyntaxKind::keyword) {
            out.emplace_back(trimmedText(n->text()));
            continue;
        }
        // Children pushed in reverse so that they are visited in order.
        std::vector<const GreenNode*> children;
        for (const auto c : n->children())
            if (c.isNode()) children.push_back(c.node);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return out;
}

// The path a "SETUPFILE" value names, or nothing.
std::optional<std::u16string> resolve(SV value, SV directory) {
    SV v = trimmedBlanks(value);
    if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"') v = v.substr(1, v.size() - 2);
    if (v.empty() || isRemote(v)) return std::nullopt;
    std::u16string path = OrgPaths::expandingTilde(v, OrgPaths::home());
    if (!path.starts_with(u"/")) {
        std::u16string joined(directory);
        if (!joined.empty() && !joined.ends_with(u"/")) joined += u'/';
        path = joined + path;
    }
    return standardizedPath(path);
}

struct Frame {
    std::vector<std::u16string> texts;
    std::size_t next = 0;
    std::u16string directory;
    bool own = false;
    std::size_t seenAdded = 0; // entries this file put on the chain
};

std::size_t addToChain(std::vector<std::u16string>& chain, const std::u16string& standardized) {
    chain.push_back(standardized);
    if (auto real = realPath(standardized); real && *real != standardized) {
        chain.push_back(std::move(*real));
        return 2;
    }
    return 1;
}

bool onChain(const std::vector<std::u16string>& chain, const std::u16string& path) {
    return std::find(chain.begin(), chain.end(), path) != chain.end();
}

// Collects depth first with a work list, so that a long chain of setup files
// cannot exhaust the call stack.
std::u16string collect(SV text, SV directory, std::vector<std::u16string> chain, bool own, const Reader& read) {
    std::u16string out;
    std::vector<Frame> stack;
    stack.push_back(Frame{keywordTexts(text, own), 0, std::u16string(directory), own, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.texts.size()) {
            chain.resize(chain.size() - f.seenAdded);
            stack.pop_back();
            continue;
        }
        const std::u16string& line = f.texts[f.next++];
        const std::size_t colon = line.find(u':');
        if (colon == std::u16string::npos || colon < 2) continue;
        if (toUpperFull(SV(line).substr(2, colon - 2)) != u"SETUPFILE") {
            if (f.own) {
                out += line;
                out += u'\n';
            }
            continue;
        }
        const auto path = resolve(SV(line).substr(colon + 1), f.directory);
        if (!path || onChain(chain, *path)) continue;
        if (auto real = realPath(*path); real && onChain(chain, *real)) continue;
        const auto content = read ? read(*path) : std::nullopt;
        if (!content) continue;
        Frame next{keywordTexts(*content, true), 0, directoryOf(*path), true, addToChain(chain, *path)};
        stack.push_back(std::move(next)); // `f` is not used after this
    }
    return out;
}

} // namespace

std::u16string standardizedPath(std::u16string_view path) {
    const bool absolute = path.starts_with(u"/");
    std::vector<SV> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find(u'/', start);
        if (slash == SV::npos) slash = path.size();
        const SV part = path.substr(start, slash - start);
        if (part.empty() || part == u".") {
            // dropped
        } else if (part == u".." && !parts.empty() && parts.back() != u"..") {
            parts.pop_back();
        } else if (part == u".." && absolute) {
            // above the root is the root
        } else {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::u16string out = absolute ? u"/" : u"";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += u'/';
        out += parts[k];
    }
    return out;
}

std::u16string keywordLines(std::u16string_view text, std::u16string_view directory,
                            const std::optional<std::u16string>& path, const Reader& read) {
    std::vector<std::u16string> chain;
    if (path) addToChain(chain, standardizedPath(*path));
    return collect(text, directory, std::move(chain), false, read);
}

OrgSettings resolvingSetupFiles(const OrgSettings& settings, std::u16string_view text, std::u16string_view path,
                                const Reader& read) {
    std::vector<std::u16string> chain;
    const std::u16string own = standardizedPath(path);
    addToChain(chain, own);
    OrgSettings out = settings;
    out.setupKeywords = collect(text, directoryOf(path), std::move(chain), false, read);
    return out;
}

std::optional<std::u16string> readFile(const std::u16string& path) {
    const auto data = readRegularFile(utf16ToUtf8(path), Bounds::orgFile.bytes);
    if (!data) return std::nullopt;
    std::string_view view(*data);
    if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
    if (!isValidUtf8(view)) return std::nullopt;
    return utf8ToUtf16(view);
}

} // namespace quivane::SetupFile
