#include "OrgApp/Export/DocxWriter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "OrgCore/Support/LargeBuffers.h"
#include "OrgApp/Export/PlainAscii.h"
#include "OrgApp/Export/RecentLooks.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/UtfAppend.h"
#include "OrgCore/Support/WellFormed.h"

namespace quivane::DocxWriter {

using namespace std::string_view_literals;

namespace {

constexpr char16_t headingOpen = u'\uE002';
constexpr char16_t headingClose = u'\uE003';
constexpr char16_t imageOpen = u'\uE004';
constexpr char16_t imageClose = u'\uE005';
constexpr char16_t tableOpen = u'\uE000';
constexpr char16_t tableClose = u'\uE001';

std::u16string number(std::int64_t value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::u16string(buffer, end);
}

void appendNumber(std::string& out, std::int64_t value) {
    char buffer[24];
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, std::size_t(end - buffer));
}

// The text as UTF-8, its four entities written out, when it holds nothing
// the XML rule would mend (a control character other than tab and line
// ends, a lone surrogate, U+FFFE or U+FFFF): then `out` is left as it was
// and the answer is false. Text is short runs of words: the check is made
// here, as the units are written, rather than in a pass of its own.
bool appendFineEscaped(std::string& out, std::u16string_view text) {
    const std::size_t before = out.size();
    const std::size_t n = text.size();
    out.resize(before + n * 6); // "&quot;" is the longest a unit becomes
    const char16_t* const units = text.data();
    char* const begin = out.data() + before;
    char* p = begin;
    std::size_t i = 0;
    const auto put = [&p](std::string_view bytes) {
        std::memcpy(p, bytes.data(), bytes.size());
        p += bytes.size();
    };
    while (i < n) {
        i = copyPlainAscii<u'&', u'<', u'>', u'"'>(units, i, n, p);
        // Units one by one up to the next eight (or the end).
        const std::size_t stop = std::min(n, i + 8);
        while (i < stop) {
            const char16_t c = units[i];
            if (c < 0x80) {
                if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') {
                    out.resize(before);
                    return false;
                }
                if (c == u'&')
                    put("&amp;");
                else if (c == u'<')
                    put("&lt;");
                else if (c == u'>')
                    put("&gt;");
                else if (c == u'"')
                    put("&quot;");
                else
                    *p++ = char(c);
                ++i;
            } else if (c < 0x800) {
                *p++ = char(0xC0 | (c >> 6));
                *p++ = char(0x80 | (c & 0x3F));
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                if (!(c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)) {
                    out.resize(before);
                    return false;
                }
                const char32_t scalar = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                *p++ = char(0xF0 | (scalar >> 18));
                *p++ = char(0x80 | ((scalar >> 12) & 0x3F));
                *p++ = char(0x80 | ((scalar >> 6) & 0x3F));
                *p++ = char(0x80 | (scalar & 0x3F));
                i += 2;
            } else {
                if (c >= 0xFFFE) {
                    out.resize(before);
                    return false;
                }
                *p++ = char(0xE0 | (c >> 12));
                *p++ = char(0x80 | ((c >> 6) & 0x3F));
                *p++ = char(0x80 | (c & 0x3F));
                ++i;
            }
        }
    }
    out.resize(before + std::size_t(p - begin));
    return true;
}

// Points to twips, truncated toward zero; lengths past the range are clamped.
std::int64_t twips(double points) {
    const double t = std::trunc(points * 20);
    if (!(t == t)) return 0;
    return std::int64_t(std::clamp(t, -1e15, 1e15));
}

std::optional<std::size_t> decimal(std::u16string_view digits) {
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    std::size_t value = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + std::size_t(c - u'0');
    }
    return value;
}

bool isHeadingMarker(std::u16string_view text, std::size_t at) {
    return at + 2 < text.size() && text[at] == headingOpen && text[at + 1] >= u'0' && text[at + 1] <= u'9' &&
           text[at + 2] == headingClose;
}

std::u16string_view trimmed(std::u16string_view text) {
    std::size_t start = 0, end = text.size();
    while (start < end && isWhiteSpaceScalar(text[start]))
        ++start;
    while (end > start && isWhiteSpaceScalar(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

// A colour composited over white as "RRGGBB".
void appendRgb(std::string& out, const RichColor& color) {
    const double alpha = std::clamp(color.alpha, 0.0, 1.0);
    const auto channel = [&](double c) {
        return int(std::lround((std::clamp(c, 0.0, 1.0) * alpha + 1 - alpha) * 255));
    };
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const int c : {channel(color.red), channel(color.green), channel(color.blue)}) {
        out += digits[(c >> 4) & 0xF];
        out += digits[c & 0xF];
    }
}

// table(), on UTF-8 cells, appended in place.
void appendTable(std::string& out, const std::vector<std::vector<std::string>>& rows, std::int64_t columns) {
    out += "<w:tbl><w:tblPr><w:tblBorders>"sv;
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
        out += "<w:"sv;
        out += side;
        out += " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"A0A0A0\"/>"sv;
    }
    out += "</w:tblBorders><w:tblCellMar><w:left w:w=\"100\" w:type=\"dxa\"/><w:right w:w=\"100\" "
           "w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid>";
    for (std::int64_t c = 0; c < columns; ++c)
        out += "<w:gridCol/>"sv;
    out += "</w:tblGrid>"sv;
    for (const auto& row : rows) {
        out += "<w:tr>"sv;
        for (std::int64_t c = 0; c < columns; ++c) {
            const bool filled = std::size_t(c) < row.size() && !row[std::size_t(c)].empty();
            out += "<w:tc><w:tcPr/>"sv;
            out += filled ? std::string_view(row[std::size_t(c)]) : std::string_view("<w:p/>");
            out += "</w:tc>"sv;
        }
        out += "</w:tr>"sv;
    }
    out += "</w:tbl>"sv;
}

std::string tableXML(const RichTable& table,
                     const std::vector<std::map<int, std::vector<std::string>>>& rows) {
    std::int64_t widest = 1;
    for (const auto& row : rows)
        if (!row.empty()) widest = std::max<std::int64_t>(widest, row.rbegin()->first + 1);
    const std::int64_t columns = std::max<std::int64_t>(table.columns, widest);
    std::vector<std::vector<std::string>> cells;
    for (const auto& row : rows) {
        std::vector<std::string>& out = cells.emplace_back(std::size_t(columns));
        for (const auto& [column, paragraphs] : row)
            for (const std::string& xml : paragraphs)
                out[std::size_t(column)] += xml;
    }
    std::string out;
    appendTable(out, cells, columns);
    return out;
}

// The most threads the body is written on, this one included.
std::size_t writers() {
    // The number of cores is asked once (the C library reads it from a file).
    static const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min<std::size_t>(cores, 8);
}

// f(0) to f(n - 1), taken in turn by this thread and up to `threads` - 1
// others, and done when all n are: a thread that the system holds back
// delays only the piece in its hands, while the others take the rest, and
// one that starts after all are taken is not waited for. The others share
// only the count of what is taken with this call, so that a late one finds
// nothing left and touches nothing else. Where no thread can be started,
// this one does all. The first failure is thrown again once all are done.
template <class F> void inParallel(std::size_t n, std::size_t threads, F&& f) {
    struct Shared {
        std::atomic<std::size_t> next{0};
        std::size_t n = 0;
        std::function<void(std::size_t)> work; // called only for a piece taken, while this call waits
        std::vector<std::exception_ptr> failures;
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t done = 0; // under the mutex
    };
    const auto shared = std::make_shared<Shared>();
    shared->n = n;
    shared->work = [&f](std::size_t g) { f(g); };
    shared->failures.resize(n);
    const auto take = [](Shared& s) {
        for (std::size_t g = s.next++; g < s.n; g = s.next++) {
            try {
                s.work(g);
            } catch (...) {
                s.failures[g] = std::current_exception();
            }
            const std::lock_guard lock(s.mutex);
            if (++s.done == s.n) s.finished.notify_all();
        }
    };
    for (std::size_t t = 1; t < std::min(threads, n); ++t) {
        try {
            std::thread([shared, take] { take(*shared); }).detach();
        } catch (const std::system_error&) {
            break; // fewer threads: those started and this one take all the pieces
        }
    }
    take(*shared);
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done == n; });
    for (const std::exception_ptr& failure : shared->failures)
        if (failure) std::rethrow_exception(failure);
}

// Calls f(start, length, attributes) for each run inside `range`, clipped to it.
template <typename F> void forEachRunIn(const AttributedText& text, AttributedText::Range range, F&& f) {
    for (const AttributedText::Run& run : text.runsOverlapping(range)) {
        const std::int64_t start = std::max(run.start, range.start);
        const std::int64_t end = std::min(run.start + run.length, range.end());
        if (start < end) f(start, end - start, run.attributes);
    }
}

void appendRun(std::string& out, std::u16string_view text, const RichAttributes& attributes,
               const std::vector<Image>& images, std::int64_t maxWidth);
void appendParagraph(std::string& out, const AttributedText& text, AttributedText::Range range,
                     const RichShared<RichParagraphStyle>& style, const std::vector<Image>& images,
                     std::int64_t maxWidth, std::size_t linkOffset, std::vector<std::u16string>& links);

// The table cell a paragraph of this style stands in, if any: such
// paragraphs are gathered into their table's XML.
const RichTableCell* cellOf(const RichShared<RichParagraphStyle>& style) {
    return style && !style->cells.empty() && style->cells.back().table ? &style->cells.back() : nullptr;
}

// What a run shows of `piece`: its line ends at either end and its heading
// markers left out (then the units are put in `kept`, which the answer views).
std::u16string_view shownPiece(std::u16string_view piece, std::u16string& kept) {
    while (!piece.empty() && (piece.front() == u'\n' || piece.front() == u'\r'))
        piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == u'\n' || piece.back() == u'\r'))
        piece.remove_suffix(1);
    if (piece.find(headingOpen) == std::u16string_view::npos) return piece;
    kept.clear();
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (isHeadingMarker(piece, i)) {
            i += 2;
            continue;
        }
        kept += piece[i];
    }
    return kept;
}

// Walks the paragraphs starting in [from, to), `from` a paragraph's start:
// `table(index)` for one that only holds the marker of the pre-rendered
// table at `index`, `paragraph(range, style)` for every other.
template <class Table, class Paragraph>
void forEachParagraph(const AttributedText& text, const std::vector<std::u16string>& tables, std::int64_t from,
                      std::int64_t to, Table&& table, Paragraph&& paragraph) {
    static const RichShared<RichParagraphStyle> unstyled;
    const std::u16string& all = text.text();
    std::int64_t position = from;
    while (position < to) {
        const AttributedText::Range range = text.paragraphRange(position);
        position = range.end();
        const std::u16string_view content =
            trimmed(std::u16string_view(all).substr(std::size_t(range.start), std::size_t(range.length)));
        if (!tables.empty() && content.size() >= 3 && content.front() == tableOpen &&
            content.back() == tableClose) {
            const std::u16string_view digits = content.substr(1, content.size() - 2);
            std::optional<std::size_t> index;
            for (std::size_t i = 0; i < tables.size() && !index; ++i)
                if (digits == number(std::int64_t(i))) index = i;
            if (index) {
                table(*index);
                continue;
            }
        }
        const AttributedText::Run* first = text.runAt(range.start);
        paragraph(range, first ? first->attributes.paragraph : unstyled);
    }
}

// The links the paragraphs starting in [from, to) make, one for each piece
// of a linked run they show.
std::size_t linksIn(const AttributedText& text, const std::vector<std::u16string>& tables, std::int64_t from,
                    std::int64_t to) {
    const std::u16string_view all = text.text();
    std::u16string kept;
    std::size_t count = 0;
    if (!tables.empty()) {
        // A paragraph holding a table's marker shows no run: the paragraphs are walked as written.
        forEachParagraph(
            text, tables, from, to, [](std::size_t) {},
            [&](AttributedText::Range range, const RichShared<RichParagraphStyle>&) {
                forEachRunIn(text, range,
                             [&](std::int64_t start, std::int64_t length, const RichAttributes& attributes) {
                                 if (attributes.link &&
                                     !shownPiece(all.substr(std::size_t(start), std::size_t(length)), kept).empty())
                                     ++count;
                             });
            });
        return count;
    }
    // Every paragraph is written: only the linked runs are read, each cut
    // where a paragraph ends inside it, as the writer cuts it.
    for (const AttributedText::Run& run : text.runsOverlapping({from, to - from})) {
        if (!run.attributes.link) continue;
        const std::size_t end = std::size_t(std::min(run.start + run.length, to));
        std::size_t at = std::size_t(std::max(run.start, from));
        while (at < end) {
            std::size_t stop = at;
            while (stop < end && all[stop] != u'\n' && all[stop] != u'\r' && all[stop] != u'\u2029')
                ++stop;
            if (stop < end) {
                ++stop; // the terminator, a CR LF pair counting once
                if (all[stop - 1] == u'\r' && stop < end && all[stop] == u'\n') ++stop;
            }
            if (!shownPiece(all.substr(at, stop - at), kept).empty()) ++count;
            at = stop;
        }
    }
    return count;
}

// writeParagraphs() for the paragraphs starting in [from, to); a link
// appended to `links` is numbered `linkOffset` + its place there (from 1).
void writePart(const AttributedText& text, const std::vector<std::u16string>& tables,
               const std::vector<Image>& images, std::int64_t maxWidth, std::int64_t from, std::int64_t to,
               std::size_t linkOffset, std::vector<std::u16string>& links,
               const std::function<void(std::string_view)>& result);

} // namespace

// Word's XML takes the same four entities as HTML.
std::u16string escaped(std::u16string_view text) {
    // Word refuses a whole package over one character XML cannot hold.
    if (WellFormed::firstFault(text, WellFormed::Markup::xml) == std::u16string_view::npos)
        return HTMLRenderer::escape(text);
    return HTMLRenderer::escape(WellFormed::mended(text, WellFormed::Markup::xml));
}

void appendEscaped(std::string& out, std::u16string_view text) {
    // Text the fast path refuses goes by the XML rule, and then has nothing left to refuse.
    if (!appendFineEscaped(out, text))
        appendFineEscaped(out, WellFormed::mended(text, WellFormed::Markup::xml));
}

std::u16string paragraphs(const AttributedText& text, const std::vector<std::u16string>& tables,
                          const std::vector<Image>& images, std::int64_t maxWidth,
                          std::vector<std::u16string>& links) {
    std::string result;
    writeParagraphs(text, tables, images, maxWidth, links, [&](std::string_view xml) { result += xml; });
    return utf8ToUtf16(result);
}

void writeParagraphs(const AttributedText& text, const std::vector<std::u16string>& tables,
                     const std::vector<Image>& images, std::int64_t maxWidth,
                     std::vector<std::u16string>& links,
                     const std::function<void(std::string_view)>& result) {
    writePart(text, tables, images, maxWidth, 0, std::int64_t(text.text().size()), 0, links, result);
}

std::vector<std::string> paragraphParts(const AttributedText& text, const std::vector<std::u16string>& tables,
                                        const std::vector<Image>& images, std::int64_t maxWidth,
                                        std::vector<std::u16string>& links, std::size_t parts) {
    const std::vector<std::int64_t> at = text.cutsOutsideTables(std::max<std::size_t>(parts, 1));
    const std::size_t n = at.size() - 1;
    std::vector<std::string> xml(n);
    std::vector<std::vector<std::u16string>> found(n);
    std::vector<std::size_t> before(n + 1, links.size());
    // The links of each piece are counted first, so that every piece knows
    // the number its first link takes: only the linked runs are read, in
    // less time than threads take to start.
    std::vector<std::size_t> counts(n);
    for (std::size_t g = 0; g < n; ++g)
        counts[g] = linksIn(text, tables, at[g], at[g + 1]);
    for (std::size_t g = 0; g < n; ++g)
        before[g + 1] = before[g] + counts[g];
    inParallel(n, writers(), [&](std::size_t g) {
        // Room for the piece as a guess from its text, which markup makes
        // some fourteen times longer; pages asked for and never written cost nothing.
        LargeBuffers::reserve(xml[g], std::size_t(at[g + 1] - at[g]) * 16 + 4096);
        writePart(text, tables, images, maxWidth, at[g], at[g + 1], before[g], found[g],
                  [&out = xml[g]](std::string_view piece) { out += piece; });
    });
    links.reserve(before[n]);
    for (auto& piece : found)
        for (auto& link : piece)
            links.push_back(std::move(link));
    return xml;
}

namespace {

void writePart(const AttributedText& text, const std::vector<std::u16string>& tables,
               const std::vector<Image>& images, std::int64_t maxWidth, std::int64_t from, std::int64_t to,
               std::size_t linkOffset, std::vector<std::u16string>& links,
               const std::function<void(std::string_view)>& result) {
    std::shared_ptr<const RichTable> open;
    std::vector<std::map<int, std::vector<std::string>>> rows;
    const auto flushTable = [&] {
        if (!open) return;
        result(tableXML(*open, rows));
        open.reset();
        rows.clear();
    };
    std::string scratch;
    forEachParagraph(
        text, tables, from, to,
        [&](std::size_t index) {
            flushTable();
            scratch.clear();
            appendUtf8(scratch, tables[index]);
            result(scratch);
        },
        [&](AttributedText::Range range, const RichShared<RichParagraphStyle>& style) {
            if (const RichTableCell* cell = cellOf(style)) {
                std::string xml;
                appendParagraph(xml, text, range, style, images, maxWidth, linkOffset, links);
                if (open != cell->table) {
                    flushTable();
                    open = cell->table;
                }
                const int row = std::max(cell->row, 0);
                while (int(rows.size()) <= row)
                    rows.emplace_back();
                rows[std::size_t(row)][std::max(cell->column, 0)].push_back(std::move(xml));
            } else {
                flushTable();
                // One buffer serves every paragraph outside a table.
                scratch.clear();
                appendParagraph(scratch, text, range, style, images, maxWidth, linkOffset, links);
                result(scratch);
            }
        });
    flushTable();
}

} // namespace

namespace {

// The paragraph's properties: its heading style, tab stops, spacing, indents and alignment.
void appendParagraphProperties(std::string& out, std::u16string_view content,
                               const RichShared<RichParagraphStyle>& style) {
    std::size_t lead = 0;
    while (lead < content.size() && isWhiteSpaceScalar(content[lead]))
        ++lead;
    if (isHeadingMarker(content, lead)) {
        const char16_t digit = content[lead + 1];
        out += "<w:pStyle w:val=\""sv;
        if (digit == u'0') {
            out += "Title"sv;
        } else {
            out += "Heading"sv;
            out += char(digit);
        }
        out += "\"/>"sv;
    }
    if (!style) return;
    if (!style->tabStops.empty()) {
        out += "<w:tabs>"sv;
        for (double stop : style->tabStops) {
            out += "<w:tab w:val=\"left\" w:pos=\""sv;
            appendNumber(out, twips(stop));
            out += "\"/>"sv;
        }
        out += "</w:tabs>"sv;
    }
    out += "<w:spacing w:before=\""sv;
    appendNumber(out, twips(style->spacingBefore));
    out += "\" w:after=\""sv;
    appendNumber(out, twips(style->spacingAfter));
    out += "\"/>"sv;
    const std::int64_t left = twips(style->headIndent);
    const std::int64_t first = twips(style->firstLineHeadIndent - style->headIndent);
    if (left != 0 || first != 0) {
        out += "<w:ind w:left=\""sv;
        appendNumber(out, left);
        out += first < 0 ? "\" w:hanging=\""sv : "\" w:firstLine=\""sv;
        appendNumber(out, first < 0 ? -first : first);
        out += "\"/>"sv;
    }
    if (style->alignment == RichParagraphStyle::Alignment::center) out += "<w:jc w:val=\"center\"/>"sv;
    if (style->alignment == RichParagraphStyle::Alignment::right) out += "<w:jc w:val=\"right\"/>"sv;
}

// paragraph(), appended in place: a long document has hundreds of thousands of paragraphs.
void appendParagraph(std::string& out, const AttributedText& text, AttributedText::Range range,
                     const RichShared<RichParagraphStyle>& style, const std::vector<Image>& images,
                     std::int64_t maxWidth, std::size_t linkOffset, std::vector<std::u16string>& links) {
    const std::u16string_view all = text.text();
    const std::u16string_view content = all.substr(std::size_t(range.start), std::size_t(range.length));
    out += "<w:p><w:pPr>"sv;
    appendParagraphProperties(out, content, style);
    out += "</w:pPr>"sv;
    thread_local std::u16string kept;
    forEachRunIn(text, range, [&](std::int64_t start, std::int64_t length, const RichAttributes& attributes) {
        const std::u16string_view shown = shownPiece(all.substr(std::size_t(start), std::size_t(length)), kept);
        if (shown.empty()) return;
        if (attributes.link) {
            links.push_back(*attributes.link);
            out += "<w:hyperlink r:id=\"link"sv;
            appendNumber(out, std::int64_t(linkOffset + links.size()));
            out += "\">"sv;
            appendRun(out, shown, attributes, images, maxWidth);
            out += "</w:hyperlink>"sv;
        } else {
            appendRun(out, shown, attributes, images, maxWidth);
        }
    });
    out += "</w:p>"sv;
}

} // namespace

std::u16string paragraph(const AttributedText& text, AttributedText::Range range,
                         const RichShared<RichParagraphStyle>& style, const std::vector<Image>& images,
                         std::int64_t maxWidth, std::vector<std::u16string>& links) {
    std::string out;
    appendParagraph(out, text, range, style, images, maxWidth, 0, links);
    return utf8ToUtf16(out);
}

namespace {

// The character properties of a run.
std::string runProperties(const RichAttributes& attributes) {
    std::string properties;
    if (const auto& font = attributes.font) {
        const std::u16string_view family = font->monospace ? std::u16string_view(u"Menlo")
                                           : font->family  ? std::u16string_view(*font->family)
                                                           : u"Helvetica Neue";
        std::string escapedFamily;
        appendEscaped(escapedFamily, family);
        properties += "<w:rFonts w:ascii=\""sv;
        properties += escapedFamily;
        properties += "\" w:hAnsi=\""sv;
        properties += escapedFamily;
        properties += "\" w:cs=\""sv;
        properties += escapedFamily;
        properties += "\"/>"sv;
        if (font->bold) properties += "<w:b/>"sv;
        if (font->italic) properties += "<w:i/>"sv;
        const double half = std::clamp(font->pointSize * 2, -1e9, 1e9);
        properties += "<w:sz w:val=\""sv;
        appendNumber(properties, std::llround(half == half ? half : 0));
        properties += "\"/>"sv;
    }
    if (attributes.foreground) {
        properties += "<w:color w:val=\""sv;
        appendRgb(properties, *attributes.foreground);
        properties += "\"/>"sv;
    }
    if (attributes.underline) properties += "<w:u w:val=\"single\"/>"sv;
    if (attributes.strikethrough) properties += "<w:strike/>"sv;
    if (attributes.background && attributes.background->alpha > 0.05) {
        properties += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\""sv;
        appendRgb(properties, *attributes.background);
        properties += "\"/>"sv;
    }
    if (attributes.baselineOffset > 0) properties += "<w:vertAlign w:val=\"superscript\"/>"sv;
    if (attributes.baselineOffset < 0) properties += "<w:vertAlign w:val=\"subscript\"/>"sv;
    return properties;
}

// A run's text with its pictures, tabs and breaks, grapheme by grapheme:
// the digits of a picture marker are read whole.
void appendPictureText(std::string& out, std::u16string_view text, const std::vector<Image>& images,
                       std::int64_t maxWidth) {
    std::u16string pending, digits;
    bool inImage = false;
    const auto flush = [&] {
        if (pending.empty()) return;
        out += "<w:t xml:space=\"preserve\">"sv;
        appendEscaped(out, pending);
        out += "</w:t>"sv;
        pending.clear();
    };
    forEachGrapheme(text, [&](std::int64_t start, std::int64_t end) {
        const std::u16string_view g = text.substr(std::size_t(start), std::size_t(end - start));
        if (inImage) {
            if (g.size() == 1 && g[0] == imageClose) {
                if (const auto index = decimal(digits); index && *index < images.size())
                    appendUtf8(out, drawing(images[*index], *index, maxWidth));
                digits.clear();
                inImage = false;
            } else {
                digits += g;
            }
        } else if (g.size() == 1 && g[0] == imageOpen) {
            flush();
            inImage = true;
        } else if (g == u"\t") {
            flush();
            out += "<w:tab/>"sv;
        } else if (g == u"\u2028" || g == u"\n") {
            flush();
            out += "<w:br/>"sv;
        } else {
            pending += g;
        }
        return true;
    });
    flush();
}

// The character properties of a run, made once for each of the last few
// looks the runs took.
const std::string& propertiesOf(const RichAttributes& attributes) {
    thread_local RecentLooks<16> made;
    return made.of(attributes, [](const RichAttributes& a) { return runProperties(a); });
}

// run(), appended in place: a long document has hundreds of thousands of runs.
void appendRun(std::string& out, std::u16string_view text, const RichAttributes& attributes,
               const std::vector<Image>& images, std::int64_t maxWidth) {
    out += "<w:r><w:rPr>"sv;
    out += propertiesOf(attributes);
    out += "</w:rPr>"sv;
    if (text.find(imageOpen) != std::u16string_view::npos) {
        appendPictureText(out, text, images, maxWidth);
        out += "</w:r>"sv;
        return;
    }
    // Tabs, line feeds and line separators are control characters, each a
    // grapheme of its own (a CR LF pair stays one): without a picture marker
    // the units can be read as they come, at no cost of grapheme breaking.
    std::size_t start = 0;
    const auto take = [&](std::size_t end) {
        if (end == start) return;
        out += "<w:t xml:space=\"preserve\">"sv;
        appendEscaped(out, text.substr(start, end - start));
        out += "</w:t>"sv;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c != u'\t' && c != u'\u2028' && !(c == u'\n' && !(i > 0 && text[i - 1] == u'\r'))) continue;
        take(i);
        out += c == u'\t' ? "<w:tab/>"sv : "<w:br/>"sv;
        start = i + 1;
    }
    take(text.size());
    out += "</w:r>"sv;
}

} // namespace

std::u16string run(std::u16string_view text, const RichAttributes& attributes,
                   const std::vector<Image>& images, std::int64_t maxWidth) {
    std::string out;
    appendRun(out, text, attributes, images, maxWidth);
    return utf8ToUtf16(out);
}

std::u16string table(const std::vector<std::vector<std::u16string>>& rows, std::int64_t columns) {
    std::vector<std::vector<std::string>> cells;
    cells.reserve(rows.size());
    for (const auto& row : rows) {
        std::vector<std::string>& out = cells.emplace_back();
        for (const std::u16string& cell : row)
            out.push_back(utf16ToUtf8(cell));
    }
    std::string out;
    appendTable(out, cells, columns);
    return utf8ToUtf16(out);
}

std::u16string drawing(const Image& image, std::size_t index, std::int64_t maxWidth) {
    // 128-bit products: a huge picture is clamped, never wrapped.
    const auto clamp = [](__int128 v) {
        constexpr __int128 top = std::numeric_limits<std::int64_t>::max();
        return std::int64_t(std::clamp<__int128>(v, -top, top));
    };
    __int128 cx = __int128(image.width) * 9525;
    __int128 cy = __int128(image.height) * 9525;
    const __int128 limit = __int128(maxWidth) * 635;
    if (cx > limit && cx > 0) {
        cy = cy * limit / cx;
        cx = limit;
    }
    const std::u16string x = number(clamp(cx)), y = number(clamp(cy));
    const std::u16string n = number(std::int64_t(index) + 1);
    return u"<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + x +
           u"\" cy=\"" + y + u"\"/>" + u"<wp:docPr id=\"" + n + u"\" name=\"Picture " + n + u"\"/>" +
           u"<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">" +
           u"<pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + n + u"\" name=\"image" + n + u"." +
           escaped(image.ext) + u"\"/><pic:cNvPicPr/></pic:nvPicPr>" +
           u"<pic:blipFill><a:blip r:embed=\"img" + n +
           (image.svg.empty()
                ? u"\"/>"
                : u"\"><a:extLst><a:ext uri=\"{96DAC541-7B7A-43D3-8B79-37D633B846F1}\">"
                  u"<asvg:svgBlip xmlns:asvg=\"http://schemas.microsoft.com/office/drawing/2016/SVG/main\" "
                  u"r:embed=\"svg" +
                      n + u"\"/></a:ext></a:extLst></a:blip>") +
           u"<a:stretch><a:fillRect/></a:stretch></pic:blipFill>" +
           u"<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + x + u"\" cy=\"" + y +
           u"\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>" +
           u"</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>";
}

} // namespace quivane::DocxWriter
