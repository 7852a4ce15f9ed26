#include <algorithm>
#include <optional>
#include <set>

#include "OrgApp/Settings/UserConfig.h"

namespace quivane::UserConfig {

namespace {

// A text's lines without their endings. A line that ended in CR LF gets
// CR LF back when joined, and lines added to a file whose first line ends
// in CR LF do too, so a CR LF file is edited exactly as an LF file is.
struct Lines {
    std::vector<std::u16string> lines;
    std::vector<bool> cr;
    bool crlf = false;

    explicit Lines(std::u16string_view text) {
        std::size_t start = 0;
        while (true) {
            const std::size_t feed = text.find(u'\n', start);
            std::u16string_view line =
                text.substr(start, feed == std::u16string_view::npos ? feed : feed - start);
            const bool ended = feed != std::u16string_view::npos && line.ends_with(u'\r');
            if (ended) line.remove_suffix(1);
            if (lines.empty() && feed != std::u16string_view::npos) crlf = ended;
            lines.emplace_back(line);
            cr.push_back(ended);
            if (feed == std::u16string_view::npos) return;
            start = feed + 1;
        }
    }
    std::size_t size() const { return lines.size(); }
    void insert(std::size_t at, std::u16string line) {
        if (at > 0 && at == lines.size()) cr[at - 1] = crlf; // the old last line needs an ending now
        lines.insert(lines.begin() + std::ptrdiff_t(at), std::move(line));
        cr.insert(cr.begin() + std::ptrdiff_t(at), crlf);
    }
    void push_back(std::u16string line) { insert(lines.size(), std::move(line)); }
    void pop_back() {
        lines.pop_back();
        cr.pop_back();
    }
    std::u16string joined() const {
        std::u16string out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) out += cr[i - 1] ? u"\r\n" : u"\n";
            out += lines[i];
        }
        return out;
    }
};

std::u16string_view trimmed(std::u16string_view s) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t'))
        s.remove_suffix(1);
    return s;
}

bool isHeader(std::u16string_view line) {
    return trimmed(line).starts_with(u'[');
}

// The text after the first "[" up to the first "]" (or the end), trimmed.
std::u16string headerName(std::u16string_view line) {
    std::u16string_view t = trimmed(line);
    t.remove_prefix(t.find(u'[') + 1);
    const std::size_t close = t.find(u']');
    return std::u16string(trimmed(close == std::u16string_view::npos ? t : t.substr(0, close)));
}

// The "#" that starts the trailing comment of a key line whose "=" is at `equals`.
std::optional<std::size_t> commentStart(std::u16string_view line, std::size_t equals) {
    enum { outside, doubleQuoted, singleQuoted } state = outside;
    for (std::size_t i = equals + 1; i < line.size(); ++i) {
        const char16_t c = line[i];
        switch (state) {
        case outside:
            if (c == u'"')
                state = doubleQuoted;
            else if (c == u'\'')
                state = singleQuoted;
            else if (c == u'#')
                return i;
            break;
        case doubleQuoted:
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                state = outside;
            break;
        case singleQuoted:
            if (c == u'\'') state = outside;
            break;
        }
    }
    return std::nullopt;
}

std::u16string settingLine(std::u16string_view key, const TOML::Value& value) {
    return std::u16string(key) + u" = " + format(value);
}

std::u16string commentedLine(const Setting& row, const SettingsStore& store) {
    return settingLine(row.key, value(row, store)) + u"  # " + row.comment + u"\n";
}

} // namespace

std::u16string setting(std::u16string_view text, std::u16string_view section, std::u16string_view key,
                       const TOML::Value& value) {
    Lines lines(text);
    std::u16string current;
    bool unseen = true;
    std::optional<std::size_t> last;
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < lines.size() && !found; ++i) {
        const std::u16string_view line = lines.lines[i];
        const std::u16string_view t = trimmed(line);
        if (t.starts_with(u'[')) {
            // The lines under an array header belong to no table edited here.
            current = t.starts_with(u"[[") ? std::u16string(t) : headerName(line);
            if (current == section) {
                unseen = false;
                last = i;
            }
            continue;
        }
        if (current != section) continue;
        if (!t.empty()) {
            unseen = false;
            last = i;
        }
        const std::size_t equals = line.find(u'=');
        if (equals != std::u16string_view::npos && trimmed(line.substr(0, equals)) == key) found = i;
    }
    if (found) {
        std::u16string& line = lines.lines[*found];
        const std::size_t equals = line.find(u'=');
        std::u16string rebuilt = line.substr(0, equals) + u"= " + format(value);
        if (const std::optional<std::size_t> hash = commentStart(line, equals))
            rebuilt += u"  " + line.substr(*hash);
        line = std::move(rebuilt);
        return lines.joined();
    }
    if (!unseen && last) {
        lines.insert(*last + 1, settingLine(key, value));
        return lines.joined();
    }
    if (section.empty()) {
        const auto header = std::find_if(lines.lines.begin(), lines.lines.end(),
                                         [](const std::u16string& l) { return isHeader(l); });
        if (header != lines.lines.end()) {
            const std::size_t at = std::size_t(header - lines.lines.begin());
            lines.insert(at, std::u16string());
            lines.insert(at, settingLine(key, value));
        } else {
            lines.push_back(settingLine(key, value));
            lines.push_back(std::u16string());
        }
        return lines.joined();
    }
    if (!lines.lines.empty() && lines.lines.back().empty()) lines.pop_back();
    lines.push_back(std::u16string());
    lines.push_back(u"[" + std::u16string(section) + u"]");
    lines.push_back(settingLine(key, value));
    lines.push_back(std::u16string());
    return lines.joined();
}

std::u16string templateText(const SettingsStore& store) {
    std::u16string out =
        u"# quivane settings. The Settings window writes its changes here, and edits made here\n"
        u"# apply while quivane runs. Keys go in keymap.toml, capture templates in capture.toml\n"
        u"# and saved agenda views in views.toml, all in this folder.\n"
        u"\n"
        u"# Emacs variables, by their Emacs names.\n";
    std::u16string previous;
    for (const Setting& row : settings()) {
        if (row.section != previous) {
            out += u"\n[" + row.section + u"]\n";
            previous = row.section;
        }
        out += commentedLine(row, store);
    }
    return out;
}

bool usesLegacyNames(std::u16string_view text) {
    for (const auto& [path, v] : values(text)) {
        if (settingWithLegacyPath(path)) return true;
    }
    return false;
}

std::u16string migratingLegacyNames(std::u16string_view text) {
    const std::map<std::u16string, TOML::Value> present = values(text);
    const Lines all(text);
    const std::vector<std::u16string>& lines = all.lines;
    struct Move {
        const Setting* setting;
        TOML::Value value;
        std::u16string comment;
    };
    std::vector<Move> moves;
    Lines kept(u"");
    kept.crlf = all.crlf;
    kept.pop_back();

    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t end = start + 1;
        while (end < lines.size() && !isHeader(lines[end]))
            ++end;
        const bool hasHeader = isHeader(lines[start]);
        const std::u16string table = hasHeader ? headerName(lines[start]) : std::u16string();
        std::vector<std::size_t> block;
        bool lost = false;
        for (std::size_t i = start; i < end; ++i) {
            const std::u16string& line = lines[i];
            const std::size_t equals = line.find(u'=');
            if ((hasHeader && i == start) || equals == std::u16string::npos) {
                block.push_back(i);
                continue;
            }
            const std::u16string key(trimmed(std::u16string_view(line).substr(0, equals)));
            const std::u16string path = table.empty() ? key : table + u"." + key;
            const Setting* row = settingWithLegacyPath(path);
            const auto given = present.find(path);
            if (!row || given == present.end()) {
                block.push_back(i);
                continue;
            }
            lost = true;
            if (present.contains(row->path())) continue; // the current name wins
            const std::optional<std::size_t> hash = commentStart(line, equals);
            moves.push_back({row, given->second, hash ? line.substr(*hash) : std::u16string()});
        }
        if (hasHeader && lost) {
            const bool empty =
                block.size() < 2 || std::all_of(block.begin() + 1, block.end(),
                                                [&](std::size_t i) { return trimmed(lines[i]).empty(); });
            if (empty) block.clear();
        }
        for (const std::size_t i : block) {
            kept.lines.push_back(lines[i]);
            kept.cr.push_back(all.cr[i]);
        }
        start = end;
    }
    std::u16string out = kept.joined();
    if (text.ends_with(u'\n') && !out.empty() && !out.ends_with(u'\n')) out += all.crlf ? u"\r\n" : u"\n";
    for (const Move& move : moves) {
        const bool unknownEndings = out.find(u'\n') == std::u16string::npos;
        out = setting(out, move.setting->section, move.setting->key, move.value);
        if (unknownEndings && all.crlf) {
            // Nothing was left to show the file's line endings: take them from the given text.
            std::u16string crlf;
            for (const char16_t c : out)
                crlf += c == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, c);
            out = std::move(crlf);
        }
        if (move.comment.empty()) continue;
        Lines result(out);
        const std::u16string wanted = settingLine(move.setting->key, move.value);
        const auto line = std::find(result.lines.begin(), result.lines.end(), wanted);
        if (line != result.lines.end()) {
            *line += u"  " + move.comment;
            out = result.joined();
        }
    }
    return out;
}

std::u16string addingMissingSections(std::u16string_view text, const SettingsStore& store) {
    std::vector<TOML::Table> tables;
    try {
        tables = TOML::parse(text);
    } catch (const TOML::ParseError&) {
        return std::u16string(text);
    }
    std::set<std::u16string> names;
    for (const TOML::Table& table : tables) {
        if (!table.name.empty() || !table.keys.empty()) names.insert(table.name);
    }
    const std::u16string_view feed = Lines(text).crlf ? u"\r\n" : u"\n";
    std::u16string out(text);
    std::u16string previous;
    for (const Setting& row : settings()) {
        if (row.section.empty() || names.contains(row.section)) continue;
        if (row.section != previous) {
            if (!out.empty() && !out.ends_with(u'\n')) out += feed;
            out += std::u16string(feed) + u"[" + row.section + u"]" + std::u16string(feed);
            previous = row.section;
        }
        out += settingLine(row.key, value(row, store)) + u"  # " + row.comment + std::u16string(feed);
    }
    return out;
}

} // namespace quivane::UserConfig
