#include "OrgCore/Links/Coderef.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::Coderef {

namespace {

std::vector<std::u16string> splitLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find(u'\n', at);
        if (nl == std::u16string_view::npos) nl = text.size();
        lines.emplace_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// The offset just past `word` (lower-case) in any ASCII case after blanks and
// "#+" at the start of the line; none when the line does not start so.
std::optional<std::size_t> afterKeyword(std::u16string_view line, std::u16string_view word) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (line.substr(i, 2) != u"#+") return std::nullopt;
    i += 2;
    if (!equalsIgnoringASCIICase(line.substr(i, word.size()), word)) return std::nullopt;
    return i + word.size();
}

// The block nodes in document order. The walk goes over green nodes and makes
// a view only of each block: paragraphs, tables and inline content, which
// hold none, are not entered.
std::vector<SyntaxNode> blockNodes(const OrgTree& tree) {
    std::vector<SyntaxNode> out;
    struct Frame {
        GreenNode::Iterator next, end;
        std::int64_t at;
    };
    const auto children = tree.green()->children();
    std::vector<Frame> stack{{children.begin(), children.end(), 0}};
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.next == top.end) {
            stack.pop_back();
            continue;
        }
        const auto c = *top.next;
        ++top.next;
        const auto start = top.at;
        top.at += c.length;
        if (!c.isNode()) continue;
        if (c.kind == SyntaxKind::block) out.emplace_back(GreenNodePtr(c.node), start);
        if (c.kind == SyntaxKind::paragraph || c.kind == SyntaxKind::table ||
            static_cast<int>(c.kind) >= static_cast<int>(SyntaxKind::itemTag))
            continue;
        const auto inner = c.node->children();
        stack.push_back({inner.begin(), inner.end(), start});
    }
    return out;
}

} // namespace

std::u16string escapeLiteral(std::u16string_view text) {
    static constexpr std::u16string_view meta = u"\\^$.|?*+()[]{}-/#&~ \t";
    std::u16string out;
    for (const char16_t c : text) {
        if (meta.find(c) != std::u16string_view::npos) out += u'\\';
        out += c;
    }
    return out;
}

Switches::Switches(const std::optional<std::u16string>& text) {
    if (!text || text->empty()) return;
    const std::u16string& s = *text;
    static const Regex numbering(uR"(([-+])n(?: *([0-9]+))?\b)");
    if (auto m = numbering.search(s)) {
        Numbering n;
        n.continued = m->group(s, 1) == u"+";
        if (m->matched(2)) {
            const std::string digits = utf16ToUtf8(m->group(s, 2));
            std::int64_t value = 0;
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            n.before = r.ec == std::errc() ? value - 1 : 0;
        }
        numberLines = n;
    }
    static const Regex r(uR"(-r\b)");
    static const Regex k(uR"(-k\b)");
    static const Regex i(uR"(-i\b)");
    static const Regex l(uR"x(-l +"([^"\n]+)")x");
    const bool removes = r.contains(s);
    const bool keeps = k.contains(s);
    retainLabels = !removes || (numberLines && keeps);
    useLabels = retainLabels && !keeps;
    if (auto m = l.search(s)) labelFormat = std::u16string(m->group(s, 1));
    preserveIndent = i.contains(s);
}

std::optional<Switches> switchesOf(std::u16string_view first) {
    static const Regex src(
        uR"x(^[ \t]*#\+(?i:begin_src)(?: +\S+)?((?: +(?:-l "[^\n]+"|-i|-k|-r|[-+]n(?: *[0-9]+)?))+)?)x");
    static const Regex example(uR"(^[ \t]*#\+(?i:begin_example)(?: +(.*))?)");
    std::optional<std::u16string> switches;
    // A plain begin line without "-" or "+" after its keyword has no switches.
    bool plain = false;
    if (isPrintableASCII(first)) {
        auto at = afterKeyword(first, u"begin_src");
        if (!at) at = afterKeyword(first, u"begin_example");
        if (!at) return std::nullopt;
        plain = std::u16string_view(first).substr(*at).find_first_of(u"-+") == std::u16string_view::npos;
    }
    if (!plain) {
        if (auto m = src.search(first)) {
            if (m->matched(1)) switches = std::u16string(m->group(first, 1));
        } else if (auto e = example.search(first)) {
            if (e->matched(1)) switches = std::u16string(e->group(first, 1));
        } else {
            return std::nullopt;
        }
    }
    return Switches(switches);
}

std::optional<Block> block(const std::vector<std::u16string>& lines) {
    if (lines.empty()) return std::nullopt;
    auto switches = switchesOf(lines.front());
    if (!switches) return std::nullopt;
    Block b;
    b.body.assign(lines.begin() + 1, lines.end());
    static const Regex end(uR"(^[ \t]*#\+(?i:end_))");
    const auto ends = [&](const std::u16string& line) {
        return isPrintableASCII(line) ? afterKeyword(line, u"end_").has_value() : end.contains(line);
    };
    if (!b.body.empty() && ends(b.body.back())) b.body.pop_back();
    static const Regex comma(uR"(^([ \t]*),([,*]|#\+))");
    for (auto& line : b.body)
        if (line.find(u',') != std::u16string::npos) line = comma.replaceAll(line, u"$1$2");
    b.switches = std::move(*switches);
    return b;
}

std::vector<std::vector<std::u16string>> blocks(const OrgTree& tree) {
    std::vector<std::vector<std::u16string>> out;
    for (const auto& node : blockNodes(tree)) {
        auto lines = splitLines(node.text());
        if (block(lines)) out.push_back(std::move(lines));
    }
    return out;
}

namespace {
// A number typed after "-n" may sit at the edge of the range; sums past it
// stay at the largest offset, which every reader of line numbers refuses or
// treats as out of range, instead of wrapping into small or negative ones.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}
} // namespace

std::u16string lineNumber(std::int64_t before, std::size_t index) {
    __extension__ using Wide = __int128;
    Wide n = Wide(before) + Wide(index) + 1;
    const bool negative = n < 0;
    if (negative) n = -n;
    std::u16string digits;
    do {
        digits.push_back(static_cast<char16_t>(u'0' + static_cast<int>(n % 10)));
        n /= 10;
    } while (n != 0);
    if (negative) digits.push_back(u'-');
    return {digits.rbegin(), digits.rend()};
}

std::vector<std::optional<std::int64_t>> locs(const std::vector<Block>& blocks) {
    std::vector<std::optional<std::int64_t>> out;
    std::int64_t count = 0;
    for (const auto& b : blocks) {
        if (!b.switches.numberLines) {
            out.push_back(std::nullopt);
            continue;
        }
        const auto& n = *b.switches.numberLines;
        const std::int64_t offset = n.continued ? saturatingAdd(count, n.before) : n.before;
        out.push_back(offset);
        count = saturatingAdd(offset, static_cast<std::int64_t>(b.body.size()));
    }
    return out;
}

namespace {

std::u16string blockKey(const std::vector<std::u16string>& lines) {
    std::u16string key;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) key += u'\n';
        key += lines[i];
    }
    return key;
}

} // namespace

BlockStarts::BlockStarts(const std::vector<std::vector<std::u16string>>& blocks) {
    std::vector<const std::vector<std::u16string>*> kept;
    std::vector<Block> parsed;
    for (const auto& lines : blocks)
        if (auto b = block(lines)) {
            kept.push_back(&lines);
            parsed.push_back(std::move(*b));
        }
    const auto starts = locs(parsed);
    for (std::size_t i = 0; i < kept.size(); ++i) queues_[blockKey(*kept[i])].push_back(starts[i]);
}

std::optional<std::optional<std::int64_t>> BlockStarts::take(const std::vector<std::u16string>& lines) {
    const auto it = queues_.find(blockKey(lines));
    if (it == queues_.end()) return std::nullopt;
    const auto first = it->second.front();
    it->second.pop_front();
    if (it->second.empty()) queues_.erase(it);
    return first;
}

Regex regex(std::u16string_view format, const std::optional<std::u16string>& label) {
    const std::u16string part = label ? escapeLiteral(*label) : u"([-a-zA-Z0-9_][-a-zA-Z0-9_ ]*)";
    std::u16string escaped = escapeLiteral(format);
    // "%s" carries no metacharacter, so it survives escaping as written.
    for (size_t at = escaped.find(u"%s"); at != std::u16string::npos; at = escaped.find(u"%s", at + part.size())) {
        escaped.replace(at, 2, part);
    }
    return Regex(u"([ \t]*(" + escaped + u")[ \t]*)$");
}

std::optional<std::u16string> resolve(std::u16string_view label, const std::vector<std::vector<std::u16string>>& lines) {
    std::vector<Block> parsed;
    for (const auto& l : lines)
        if (auto b = block(l)) parsed.push_back(std::move(*b));
    const auto offsets = locs(parsed);
    static const Regex ends(uR"(^\s+|\s+$)");
    for (size_t i = 0; i < parsed.size(); ++i) {
        std::u16string joined;
        for (size_t j = 0; j < parsed[i].body.size(); ++j) {
            if (j) joined += u'\n';
            joined += parsed[i].body[j];
        }
        const auto body = splitLines(ends.replaceAll(joined, u""));
        const Regex pattern = regex(parsed[i].switches.labelFormat, std::u16string(label));
        for (size_t j = body.size(); j-- > 0;) {
            if (!pattern.contains(body[j])) continue;
            if (parsed[i].switches.useLabels) return std::u16string(label);
            std::int64_t number = 0;
            // A line past the range has no number to show.
            if (__builtin_add_overflow(offsets[i].value_or(0), static_cast<std::int64_t>(j) + 1, &number))
                return std::nullopt;
            return utf8ToUtf16(std::to_string(number));
        }
    }
    return std::nullopt;
}

std::optional<std::u16string> resolve(std::u16string_view label, const OrgTree& tree) {
    return resolve(label, blocks(tree));
}

namespace {

template <class Line> bool anyHolds(const std::vector<Line>& code, std::u16string_view format) {
    const auto literal = format.substr(0, format.find(u"%s"));
    return literal.empty() || std::any_of(code.begin(), code.end(), [&](const Line& line) {
               return std::u16string_view(line).find(literal) != std::u16string_view::npos;
           });
}

} // namespace

bool mayHoldLabel(const std::vector<std::u16string>& code, std::u16string_view format) {
    return anyHolds(code, format);
}

bool mayHoldLabel(const std::vector<std::u16string_view>& code, std::u16string_view format) {
    return anyHolds(code, format);
}

Unravelled unravel(const std::vector<std::u16string>& code, std::u16string_view format) {
    Unravelled out;
    const Regex pattern = regex(format, std::nullopt);
    for (size_t i = 0; i < code.size(); ++i) {
        std::u16string line = code[i];
        if (auto m = pattern.search(line)) {
            if (m->matched(3)) out.refs[static_cast<std::int64_t>(i) + 1] = std::u16string(m->group(line, 3));
            line.erase(static_cast<size_t>(m->start(1)), static_cast<size_t>(m->end(1) - m->start(1)));
        }
        out.code.push_back(std::move(line));
    }
    return out;
}

std::optional<std::int64_t> search(std::u16string_view label, std::u16string_view text, const OrgTree& tree) {
    for (const auto& node : blockNodes(tree)) {
        const auto parsed = block(splitLines(node.text()));
        if (!parsed) continue;
        const Regex pattern = regex(parsed->switches.labelFormat, std::u16string(label));
        const TextRange range = node.range();
        size_t at = text.find(u'\n', static_cast<size_t>(range.start));
        if (at == std::u16string_view::npos) continue;
        ++at;
        while (at < text.size() && static_cast<std::int64_t>(at) < range.end) {
            size_t nl = text.find(u'\n', at);
            if (nl == std::u16string_view::npos) nl = text.size();
            const auto line = text.substr(at, nl - at);
            if (auto m = pattern.search(line)) return static_cast<std::int64_t>(at) + m->start(2);
            at = nl + 1;
        }
    }
    return std::nullopt;
}

std::u16string linkText(std::u16string_view reference, const std::optional<std::u16string>& description) {
    if (!description || description->empty()) return std::u16string(reference);
    std::u16string out = *description;
    for (size_t at = out.find(u"%s"); at != std::u16string::npos; at = out.find(u"%s", at + reference.size()))
        out.replace(at, 2, reference);
    return out;
}

} // namespace quivane::Coderef
