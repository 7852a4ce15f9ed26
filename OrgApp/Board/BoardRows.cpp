#include "OrgApp/Board/BoardRows.h"

#include <algorithm>
#include <limits>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "OrgCore/Support/Unicode.h"

namespace quivane {
namespace {

// UTF-16 units reordered so that comparing them compares code points:
// surrogates (U+D800–U+DFFF) rise above U+E000–U+FFFF.
char16_t codePointRank(char16_t c) {
    if (c < 0xD800) return c;
    return c >= 0xE000 ? char16_t(c - 0x800) : char16_t(c + 0x2000);
}

int compareCodePoints(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        return codePointRank(a[i]) < codePointRank(b[i]) ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int compare(BoardKey key, const BoardRow& a, const BoardRow& b) {
    switch (key) {
    case BoardKey::todoOrder:
        return a.todoOrder == b.todoOrder ? 0 : (a.todoOrder < b.todoOrder ? -1 : 1);
    case BoardKey::priority:
        return compareCodePoints(a.priority(), b.priority());
    case BoardKey::title:
        return compareCodePoints(a.title(), b.title());
    case BoardKey::tags:
        return compareCodePoints(a.tags, b.tags);
    case BoardKey::scheduled:
        return compareCodePoints(a.scheduled(), b.scheduled());
    case BoardKey::deadline:
        return compareCodePoints(a.deadline(), b.deadline());
    case BoardKey::file:
        return compareCodePoints(a.file(), b.file());
    }
    return 0;
}

bool isSpaceOrTab(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view trimmed(std::u16string_view s) {
    while (!s.empty() && isSpaceOrTab(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpaceOrTab(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::u16string_view BoardRow::file() const {
    const std::u16string_view path = entry->path;
    const std::size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

bool BoardComparator::less(const BoardRow& a, const BoardRow& b) const {
    const int c = compare(key, a, b);
    return ascending ? c < 0 : c > 0;
}

namespace BoardRows {

BoardSortOrder initialOrder() {
    return {{BoardKey::todoOrder, true}, {BoardKey::title, true}};
}

std::vector<BoardRow> rows(const std::vector<BoardEntry>& entries,
                           const std::vector<std::u16string>& keywords, const BoardSortOrder& order) {
    std::vector<BoardRow> out;
    out.reserve(entries.size());
    for (const BoardEntry& e : entries) {
        BoardRow row;
        row.entry = &e;
        row.todoOrder = std::numeric_limits<std::int64_t>::max();
        if (e.todo)
            if (const auto k = std::find(keywords.begin(), keywords.end(), *e.todo); k != keywords.end())
                row.todoOrder = k - keywords.begin();
        for (const std::u16string& t : e.tags) {
            if (!row.tags.empty()) row.tags += u' ';
            row.tags += t;
        }
        out.push_back(std::move(row));
    }
    if (order.empty()) return out;
    // Sorting positions moves four bytes where a row is fifty; the rows are
    // put in their order once at the end.
    std::vector<std::uint32_t> positions(out.size());
    for (std::uint32_t i = 0; i < positions.size(); ++i)
        positions[i] = i;
    std::stable_sort(positions.begin(), positions.end(), [&order, &out](std::uint32_t x, std::uint32_t y) {
        const BoardRow& a = out[x];
        const BoardRow& b = out[y];
        for (const BoardComparator& c : order) {
            const int r = compare(c.key, a, b);
            if (r != 0) return c.ascending ? r < 0 : r > 0;
        }
        return false;
    });
    std::vector<BoardRow> sorted;
    sorted.reserve(out.size());
    for (const std::uint32_t i : positions)
        sorted.push_back(std::move(out[i]));
    return sorted;
}

BoardSortOrder clicked(BoardSortOrder order, BoardKey key) {
    const auto found =
        std::find_if(order.begin(), order.end(), [key](const BoardComparator& c) { return c.key == key; });
    BoardComparator moved{key, true};
    if (found != order.end()) {
        moved = {key, !found->ascending};
        order.erase(found);
    }
    order.insert(order.begin(), moved);
    return order;
}

std::vector<std::u16string> propertyColumns(std::u16string_view text) {
    std::vector<std::u16string> out;
    while (true) {
        const std::size_t comma = text.find(u',');
        const std::u16string_view piece = trimmed(text.substr(0, comma));
        if (!piece.empty()) out.push_back(toUpperFull(piece));
        if (comma == std::u16string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

std::u16string columnTitle(std::u16string_view name) {
    icu::UnicodeString s(false, name.data(), std::int32_t(name.size()));
    icu::UnicodeString title(s);
    title.toTitle(nullptr, icu::Locale::getRoot());
    return std::u16string(title.getBuffer(), std::size_t(title.length()));
}

const BoardEntry* first(const std::vector<BoardEntry>& entries, const std::set<std::u16string>& ids) {
    if (ids.empty()) return nullptr;
    for (const BoardEntry& e : entries)
        if (ids.contains(e.id())) return &e;
    return nullptr;
}

std::optional<std::pair<std::u16string, std::u16string>> propertyAnswer(std::u16string_view answer) {
    const std::size_t space = answer.find(u' ');
    if (space == std::u16string_view::npos) return std::nullopt;
    return std::pair{std::u16string(answer.substr(0, space)),
                     std::u16string(trimmed(answer.substr(space + 1)))};
}

std::vector<const BoardEntry*> dropped(const std::vector<BoardEntry>& entries, std::u16string_view text,
                                       std::u16string_view keyword) {
    std::vector<const BoardEntry*> out;
    while (!text.empty()) {
        const std::size_t lf = text.find(u'\n');
        std::u16string_view item = text.substr(0, lf);
        // A CR LF list reads like an LF one.
        if (!item.empty() && item.back() == u'\r') item.remove_suffix(1);
        text.remove_prefix(lf == std::u16string_view::npos ? text.size() : lf + 1);
        if (item.empty()) continue;
        const auto e = std::find_if(entries.begin(), entries.end(), [item](const BoardEntry& b) {
            const std::u16string& path = b.path;
            // "PATH#OFFSET", compared without building each id.
            return item.size() > path.size() && item.substr(0, path.size()) == path &&
                   item[path.size()] == u'#' && item == b.id();
        });
        if (e == entries.end() || (e->todo && *e->todo == keyword)) continue;
        // An id dropped twice moves its entry once.
        if (std::find(out.begin(), out.end(), &*e) == out.end()) out.push_back(&*e);
    }
    return out;
}

} // namespace BoardRows
} // namespace quivane
