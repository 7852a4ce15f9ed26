#include "OrgApp/Export/RtfWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <vector>

#include "OrgCore/Support/LargeBuffers.h"
#include "OrgApp/Export/PlainAscii.h"
#include "OrgApp/Export/RecentLooks.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::RtfWriter {

namespace {

// The width tables share, in twips (an A4 text area).
constexpr std::int64_t tableWidth = 9638;

std::string twips(double points) {
    const double t = std::trunc(points * 20);
    return std::to_string(t == t ? std::int64_t(std::clamp(t, -1e9, 1e9)) : 0);
}

void escape(std::string& out, std::u16string_view text) {
    // Written in place into room for the longest form a unit takes ("\\u-32768?"):
    // text is millions of units, most of them plain ASCII.
    const std::size_t before = out.size();
    const std::size_t n = text.size();
    out.resize(before + n * 9);
    char* const begin = out.data() + before;
    char* p = begin;
    const char16_t* const units = text.data();
    std::size_t i = 0;
    const auto put = [&p](std::string_view bytes) {
        std::memcpy(p, bytes.data(), bytes.size());
        p += bytes.size();
    };
    while (i < n) {
        i = copyPlainAscii<u'\\', u'{', u'}'>(units, i, n, p);
        const std::size_t stop = std::min(n, i + 8);
        for (; i < stop; ++i) {
            const char16_t c = units[i];
            if (c == u'\\' || c == u'{' || c == u'}') {
                *p++ = '\\';
                *p++ = char(c);
            } else if (c == u'\t') {
                put("\\tab ");
            } else if (c == u'\n' || c == u'\u2028') {
                put("\\line ");
            } else if (c == u'\r') {
            } else if (c >= 0x20 && c < 0x80) {
                *p++ = char(c);
            } else {
                // Signed 16 bits, each surrogate of a pair on its own.
                put("\\u");
                p = std::to_chars(p, p + 6, int(std::int16_t(c))).ptr;
                *p++ = '?';
            }
        }
    }
    out.resize(before + std::size_t(p - begin));
}

class Writer {
  public:
    explicit Writer(const AttributedText& text) : text_(text) {}
    // A writer of a part of the text, with the font and colour tables a
    // writer of all of it makes (see Writer::looks).
    Writer(const AttributedText& text, const Writer& tables)
        : text_(text), fonts_(tables.fonts_), colors_(tables.colors_) {}

    std::string document() {
        body(0, std::int64_t(text_.text().size()));
        return header(body_.size()) + body_ + '}';
    }

    // The paragraphs starting in [from, to), `from` a paragraph's start, into the body.
    void body(std::int64_t from, std::int64_t to) {
        LargeBuffers::reserve(body_, std::size_t(to - from) + std::size_t(to - from) / 2 + 1024);
        std::int64_t position = from;
        while (position < to) {
            const AttributedText::Range range = text_.paragraphRange(position);
            position = range.end();
            static const RichShared<RichParagraphStyle> unstyled;
            const AttributedText::Run* first = text_.runAt(range.start);
            const RichShared<RichParagraphStyle>& style = first ? first->attributes.paragraph : unstyled;
            if (style && !style->cells.empty() && style->cells.back().table) {
                std::string content;
                paragraph(range, style, content);
                const RichTableCell& cell = style->cells.back();
                if (open_ != cell.table) {
                    flushTable();
                    open_ = cell.table;
                }
                const int row = std::max(cell.row, 0);
                while (int(rows_.size()) <= row)
                    rows_.emplace_back();
                rows_[std::size_t(row)][std::max(cell.column, 0)].push_back(std::move(content));
            } else {
                flushTable();
                body_ += "\\pard\\plain";
                paragraph(range, style, body_);
                body_ += "\\par\n";
            }
        }
        flushTable();
    }

    // The fonts and colours every shown run's look asks for, in the order a
    // writer of the whole text meets them: a run is shown where it holds
    // more than the line ends of paragraphs.
    void looks() {
        const std::u16string_view all = text_.text();
        for (const AttributedText::Run& run : text_.runs()) {
            const std::u16string_view units = all.substr(std::size_t(run.start), std::size_t(run.length));
            if (std::any_of(units.begin(), units.end(),
                            [](char16_t c) { return c != u'\n' && c != u'\r' && c != u'\u2029'; }))
                properties(run.attributes);
        }
    }

    // The document's start, with the font and colour tables, for a body of `bytes`.
    std::string header(std::size_t bytes) {
        std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
        for (std::size_t i = 0; i < fonts_.size(); ++i) {
            out += "{\\f" + std::to_string(i) + (fonts_[i].second ? "\\fmodern " : "\\fswiss ");
            escape(out, fonts_[i].first);
            out += ";}";
        }
        out += "}{\\colortbl;";
        for (const std::string& color : colors_)
            out += color + ";";
        out.reserve(out.size() + bytes + 4);
        out += "}\n";
        return out;
    }

    bool sameTables(const Writer& other) const { return fonts_ == other.fonts_ && colors_ == other.colors_; }
    std::string& bodyText() { return body_; }

  private:
    int font(const std::u16string& family, bool monospace) {
        const auto key = std::pair(family, monospace);
        const auto it = std::find(fonts_.begin(), fonts_.end(), key);
        if (it != fonts_.end()) return int(it - fonts_.begin());
        fonts_.push_back(key);
        return int(fonts_.size() - 1);
    }

    int color(const RichColor& c) {
        const double alpha = std::clamp(c.alpha, 0.0, 1.0);
        const auto channel = [&](double v) {
            return std::to_string(std::lround((std::clamp(v, 0.0, 1.0) * alpha + 1 - alpha) * 255));
        };
        const std::string entry =
            "\\red" + channel(c.red) + "\\green" + channel(c.green) + "\\blue" + channel(c.blue);
        const auto it = std::find(colors_.begin(), colors_.end(), entry);
        if (it != colors_.end()) return int(it - colors_.begin()) + 1;
        colors_.push_back(entry);
        return int(colors_.size());
    }

    // The paragraph's properties and runs, without \pard and \par, appended to `out`.
    void paragraph(AttributedText::Range range, const RichShared<RichParagraphStyle>& style,
                   std::string& out) {
        if (style) {
            out += "\\sb" + twips(style->spacingBefore) + "\\sa" + twips(style->spacingAfter);
            out += "\\li" + twips(style->headIndent) + "\\fi" +
                   twips(style->firstLineHeadIndent - style->headIndent);
            if (style->alignment == RichParagraphStyle::Alignment::center) out += "\\qc";
            if (style->alignment == RichParagraphStyle::Alignment::right) out += "\\qr";
            if (style->alignment == RichParagraphStyle::Alignment::justified) out += "\\qj";
            for (double stop : style->tabStops)
                out += "\\tx" + twips(stop);
        }
        const std::u16string_view all = text_.text();
        for (const AttributedText::Run& run : text_.runsOverlapping(range)) {
            const std::int64_t start = std::max(run.start, range.start);
            const std::int64_t end = std::min(run.start + run.length, range.end());
            if (start >= end) continue;
            std::u16string_view piece = all.substr(std::size_t(start), std::size_t(end - start));
            while (!piece.empty() &&
                   (piece.back() == u'\n' || piece.back() == u'\r' || piece.back() == u'\u2029'))
                piece.remove_suffix(1);
            if (piece.empty()) continue;
            const auto& link = run.attributes.link;
            if (link) {
                std::string target;
                escape(target, *link);
                out += "{\\field{\\*\\fldinst{HYPERLINK \"";
                for (char c : target)
                    if (c == '"')
                        out += "\\'22";
                    else
                        out += c;
                out += "\"}}{\\fldrslt ";
            }
            out += '{';
            out += properties(run.attributes);
            out += ' ';
            escape(out, piece);
            out += '}';
            if (link) out += "}}";
        }
    }

    // The control words of a run, made once for each of the last few looks
    // the runs took: a look met before has its font and colours in the
    // tables already, so nothing but the words is made anew.
    const std::string& properties(const RichAttributes& a) {
        return made_.of(a, [this](const RichAttributes& look) { return controlWords(look); });
    }

    std::string controlWords(const RichAttributes& a) {
        std::string out;
        const RichFont f = a.font.value_or(RichFont{});
        out += "\\f" + std::to_string(font(f.family.value_or(u"Helvetica Neue"), f.monospace));
        out += "\\fs" + std::to_string(std::llround(std::clamp(f.pointSize * 2, 0.0, 1e6)));
        if (f.bold) out += "\\b";
        if (f.italic) out += "\\i";
        if (a.underline) out += "\\ul";
        if (a.strikethrough) out += "\\strike";
        if (a.baselineOffset > 0) out += "\\super";
        if (a.baselineOffset < 0) out += "\\sub";
        if (a.foreground) out += "\\cf" + std::to_string(color(*a.foreground));
        if (a.background && a.background->alpha > 0.05) {
            const std::string index = std::to_string(color(*a.background));
            out += "\\chcbpat" + index + "\\cb" + index;
        }
        return out;
    }

    void flushTable() {
        if (!open_) return;
        std::int64_t columns = std::max(open_->columns, 1);
        for (const auto& row : rows_)
            if (!row.empty()) columns = std::max<std::int64_t>(columns, row.rbegin()->first + 1);
        const std::int64_t width = std::max<std::int64_t>(tableWidth / columns, 1);
        for (const auto& row : rows_) {
            body_ += "\\trowd\\trgaph100";
            for (std::int64_t c = 0; c < columns; ++c)
                body_ += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" +
                         std::to_string(width * (c + 1));
            body_ += "\n";
            for (std::int64_t c = 0; c < columns; ++c) {
                const auto cell = row.find(int(c));
                if (cell == row.end() || cell->second.empty()) {
                    body_ += "\\pard\\plain\\intbl\\cell\n";
                    continue;
                }
                for (std::size_t p = 0; p < cell->second.size(); ++p)
                    body_ += "\\pard\\plain\\intbl" + cell->second[p] +
                             (p + 1 < cell->second.size() ? "\\par\n" : "\\cell\n");
            }
            body_ += "\\row\n";
        }
        body_ += "\\pard\n";
        open_.reset();
        rows_.clear();
    }

    const AttributedText& text_;
    std::vector<std::pair<std::u16string, bool>> fonts_{{u"Helvetica Neue", false}};
    std::vector<std::string> colors_;
    std::string body_;
    std::shared_ptr<const RichTable> open_;
    std::vector<std::map<int, std::vector<std::string>>> rows_;
    RecentLooks<16> made_;
};

} // namespace

std::string write(const AttributedText& text) {
    // A text of a few hundred thousand units is written in less time than threads take to start.
    constexpr std::size_t unitsPerPart = std::size_t(1) << 17;
    return writeInParts(text, std::clamp<std::size_t>(text.text().size() / unitsPerPart, 1, 64));
}

std::string writeInParts(const AttributedText& text, std::size_t parts) {
    const std::vector<std::int64_t> at = text.cutsOutsideTables(std::max<std::size_t>(parts, 1));
    const std::size_t n = at.size() - 1;
    if (n == 1) return Writer(text).document();
    // The tables first, as one writer makes them; then every part is
    // written with them, and a part that found a look they lack (which
    // never happens) would send the text to one writer after all.
    Writer tables(text);
    tables.looks();
    std::vector<std::unique_ptr<Writer>> writers(n);
    std::vector<std::exception_ptr> failures(n);
    forEachOnThreads(n, std::min<std::size_t>(coreCount(), 8), [&](std::size_t k) {
        try {
            writers[k] = std::make_unique<Writer>(text, tables);
            writers[k]->body(at[k], at[k + 1]);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    std::size_t bytes = 0;
    for (const auto& writer : writers) {
        if (!writer->sameTables(tables)) return Writer(text).document();
        bytes += writer->bodyText().size();
    }
    std::string out = tables.header(bytes);
    // The parts go in side by side too, into room whose pages were touched first.
    const std::size_t start = out.size();
    LargeBuffers::populate(out.data() + start, bytes);
    out.resize(start + bytes);
    std::vector<std::size_t> offset(n + 1, start);
    for (std::size_t k = 0; k < n; ++k)
        offset[k + 1] = offset[k] + writers[k]->bodyText().size();
    forEachOnThreads(n, std::min<std::size_t>(coreCount(), 8), [&](std::size_t k) {
        std::string& part = writers[k]->bodyText();
        std::copy(part.begin(), part.end(), out.begin() + std::ptrdiff_t(offset[k]));
        part = std::string();
    });
    out += '}';
    return out;
}

} // namespace quivane::RtfWriter
