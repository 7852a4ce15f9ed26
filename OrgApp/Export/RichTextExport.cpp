#include "OrgApp/Export/RichTextExport.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <functional>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

#include "OrgCore/Support/LargeBuffers.h"
#include "OrgApp/Export/PageImages.h"
#include "OrgApp/Export/PageReader.h"
#include "OrgApp/Export/RtfWriter.h"
#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::RichTextExport {

namespace {

constexpr std::u16string_view lightStyle =
    u"<style>\n"
    u"body { font-family: \"Helvetica Neue\", Helvetica, Arial, sans-serif; color: #222; background: #fff; "
    u"}\n"
    u"code, pre { font-family: Menlo, Consolas, \"Courier New\", monospace; }\n"
    u"</style>\n"
    u"</head>";

QString qs(std::u16string_view text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// The same for the clipboard's forms of a long page, tens of megabytes
// each: written into room that asked for large pages (see LargeBuffers).
QString largeQString(std::u16string_view text) {
    if (text.size() * sizeof(char16_t) < LargeBuffers::threshold) return qs(text);
    QString out(qsizetype(text.size()), Qt::Uninitialized);
    LargeBuffers::adviseHugePages(out.data(), text.size() * sizeof(char16_t));
    std::copy(text.begin(), text.end(), reinterpret_cast<char16_t*>(out.data()));
    return out;
}

QByteArray largeBytes(std::string_view bytes) {
    if (bytes.size() < LargeBuffers::threshold) return QByteArray(bytes.data(), qsizetype(bytes.size()));
    QByteArray out(qsizetype(bytes.size()), Qt::Uninitialized);
    LargeBuffers::adviseHugePages(out.data(), bytes.size());
    std::copy(bytes.begin(), bytes.end(), out.data());
    return out;
}

std::u16string u16(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())};
}

// The first `needle` at or after `from`: its first unit is looked for with
// the vectorised scan, for a page is tens of megabytes.
std::size_t findText(std::u16string_view text, std::u16string_view needle, std::size_t from) {
    for (std::size_t at = findUnit(text, needle.front(), from); at != std::u16string_view::npos;
         at = findUnit(text, needle.front(), at + 1))
        if (text.substr(at, needle.size()) == needle) return at;
    return std::u16string_view::npos;
}

void replaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
    for (std::size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

constexpr std::u16string_view headEnd = u"</head>";
constexpr std::u16string_view dark = u"prefers-color-scheme: dark";

// Below this many units a page is searched and copied by one thread.
constexpr std::size_t stretchedPage = std::size_t(1) << 20;

std::size_t helpers() {
    return std::min<std::size_t>(coreCount(), 8);
}

// The last `needle` in `text`, skipping ahead by the last unit of each
// window as Horspool's search does: a page is tens of megabytes, and the
// units of a needle are common in it.
std::size_t lastTextAlone(std::u16string_view text, std::u16string_view needle) {
    const std::size_t m = needle.size(), n = text.size();
    if (m == 0 || m > n) return std::u16string_view::npos;
    // Shifts by the low byte of a unit: units sharing one take the smallest.
    std::array<std::size_t, 256> shift;
    shift.fill(m);
    for (std::size_t i = 0; i + 1 < m; ++i)
        shift[needle[i] & 0xFF] = m - 1 - i;
    std::size_t last = std::u16string_view::npos;
    for (std::size_t at = 0; at + m <= n;) {
        const char16_t c = text[at + m - 1];
        if (c == needle[m - 1] && text.substr(at, m - 1) == needle.substr(0, m - 1)) last = at;
        at += shift[c & 0xFF];
    }
    return last;
}

// The same, a long text searched in stretches side by side.
std::size_t lastText(std::u16string_view text, std::u16string_view needle) {
    if (text.size() < stretchedPage || needle.empty()) return lastTextAlone(text, needle);
    const std::size_t stretches = 2 * helpers(), m = needle.size();
    std::vector<std::size_t> last(stretches, std::u16string_view::npos);
    forEachOnThreads(stretches, helpers(), [&](std::size_t k) {
        // The needles starting in the stretch, which may end past it.
        const std::size_t from = text.size() / stretches * k;
        const std::size_t to = k + 1 == stretches ? text.size() : text.size() / stretches * (k + 1);
        const std::size_t at = lastTextAlone(text.substr(from, to - from + m - 1), needle);
        if (at != std::u16string_view::npos) last[k] = from + at;
    });
    for (std::size_t k = stretches; k-- > 0;)
        if (last[k] != std::u16string_view::npos) return last[k];
    return std::u16string_view::npos;
}

// Where the light page's changes end: the start of the line after both the
// last dark-mode line and the last "</head>" (the page's end when there is
// no such line), or 0 when nothing changes. From there on the light page is
// the page as it stands, since a line is kept or dropped whole.
std::size_t lightChangesEnd(std::u16string_view html) {
    std::size_t end = 0;
    if (const std::size_t at = lastText(html, dark); at != std::u16string_view::npos) end = at + dark.size();
    if (const std::size_t at = lastText(html, headEnd); at != std::u16string_view::npos)
        end = std::max(end, at + headEnd.size());
    if (end == 0) return 0;
    const std::size_t feed = findUnit(html, u'\n', end);
    return feed == std::u16string_view::npos ? html.size() : feed + 1;
}

// `html` without its dark-mode lines and with the light style before every
// "</head>", appended to `out`. The lines between two dark ones go over as
// one stretch, so that the page is searched, not cut into lines.
void appendLightLines(std::u16string& out, std::u16string_view html) {
    // Kept lines, joined by their line feeds, "</head>" made the light style.
    const auto keep = [&](std::u16string_view lines) {
        std::size_t done = 0;
        for (std::size_t at = findText(lines, headEnd, 0); at != std::u16string_view::npos;
             at = findText(lines, headEnd, done)) {
            out.append(lines.substr(done, at - done));
            out += lightStyle;
            done = at + headEnd.size();
        }
        out.append(lines.substr(done));
    };
    std::size_t start = 0;
    bool firstLine = true;
    while (start <= html.size()) {
        const std::size_t found = findText(html, dark, start);
        // The lines before the dark one's (all that are left when there is none).
        std::size_t darkStart = html.size() + 1;
        if (found != std::u16string_view::npos) {
            const std::size_t feed = html.rfind(u'\n', found);
            darkStart = feed == std::u16string_view::npos || feed < start ? start : feed + 1;
        }
        if (darkStart > start) {
            if (!firstLine) out += u'\n';
            keep(html.substr(start, darkStart - 1 - start));
            firstLine = false;
        }
        if (found == std::u16string_view::npos) break;
        const std::size_t end = findUnit(html, u'\n', found);
        start = end == std::u16string_view::npos ? html.size() + 1 : end + 1;
    }
}

// The page without its dark-mode lines and with the light style before
// every "</head>", in one copy: a page is tens of megabytes, and a
// replacement in place would move all that follows it. Only the lines up to
// the last change are looked at line by line; the rest goes over at once.
std::u16string lightPage(std::u16string_view html) {
    const std::size_t changed = lightChangesEnd(html);
    std::u16string out;
    LargeBuffers::reserve(out, html.size() + lightStyle.size());
    appendLightLines(out, html.substr(0, changed));
    out.append(html.substr(changed));
    return out;
}

// The same made of a page of our own, which changes in place: the changes
// are in its head, and moving the rest once costs less than a copy's fresh
// pages.
std::u16string lightened(std::u16string&& html) {
    const std::size_t changed = lightChangesEnd(html);
    if (changed == 0) return std::move(html);
    std::u16string head;
    appendLightLines(head, std::u16string_view(html).substr(0, changed));
    html.replace(0, changed, head);
    return std::move(html);
}

std::optional<std::int64_t> decimalNumber(std::u16string_view digits) {
    std::int64_t value = 0;
    if (digits.empty()) return std::nullopt;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - u'0', &value))
            return std::nullopt;
    }
    return value;
}

} // namespace

AttributedText attributed(std::u16string_view html, const std::optional<std::u16string>& directory) {
    return PageReader::read(lightPage(html), directory);
}

std::string rtf(const AttributedText& text) {
    return RtfWriter::write(text);
}

std::string rtf(std::u16string_view html, const std::optional<std::u16string>& directory) {
    return rtf(attributed(html, directory));
}

std::u16string plain(const AttributedText& text) {
    // Trimmed first and copied once: U+2028 is white space as the line feed
    // it becomes is, so the ends are the same either way.
    const std::u16string_view all = text.text();
    std::size_t start = 0, end = all.size();
    while (start < end && isWhiteSpaceScalar(all[start]))
        ++start;
    while (end > start && isWhiteSpaceScalar(all[end - 1]))
        --end;
    std::u16string s;
    LargeBuffers::reserve(s, end - start + 1);
    s.append(all.substr(start, end - start));
    std::replace(s.begin(), s.end(), u'\u2028', u'\n');
    s += u'\n';
    return s;
}

std::u16string plain(std::u16string_view html, const std::optional<std::u16string>& directory) {
    return plain(attributed(html, directory));
}

std::vector<std::uint8_t> docx(std::u16string_view html, const std::optional<std::u16string>& directory,
                               std::vector<std::u16string>* leftOut) {
    Marked marked = markingHeadingsAndImages(html, directory);
    if (leftOut) *leftOut = marked.leftOut;
    // The marked page is a copy of our own already: it is made light in place.
    const AttributedText text = PageReader::read(lightened(std::move(marked.html)), directory);
    return DocxWriter::data(text, {}, marked.images);
}

std::vector<std::uint8_t> docx(const AttributedText& text) {
    return DocxWriter::data(text, {}, {});
}

ClipboardForms clipboardForms(std::u16string_view html, const std::optional<std::u16string>& directory) {
    const AttributedText text = attributed(html, directory);
    ClipboardForms forms;
    LargeBuffers::reserve(forms.html, html.size());
    forms.html.assign(html);
    forms.rtf = rtf(text);
    forms.plain = plain(text);
    return forms;
}

void putOnClipboard(const ClipboardForms& forms) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw Failure("The clipboard isn't available.");
    auto* mime = new QMimeData;
    mime->setHtml(largeQString(forms.html));
    const QByteArray data = largeBytes(forms.rtf);
    mime->setData(QStringLiteral("text/rtf"), data);
    mime->setData(QStringLiteral("application/rtf"), data);
    mime->setText(largeQString(forms.plain));
    QGuiApplication::clipboard()->setMimeData(mime);
}

void copy(std::u16string_view html, const std::optional<std::u16string>& directory) {
    putOnClipboard(clipboardForms(html, directory));
}

namespace {

bool isAsciiWordUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// The next start tag `pattern` (a "<name\b[^>]*>" regex, case-insensitive)
// would find from `from`: "<" and `name` in either case, a word boundary,
// then up to the first ">". The scan for "<" and the name runs by hand, for
// a page holds hundreds of thousands of tags; a tag whose name is followed
// by a unit past ASCII, where word boundaries take Unicode's rules, is left
// to the regex. Returns [start, end) of the tag, or none.
std::optional<std::pair<std::size_t, std::size_t>> nextStartTag(std::u16string_view page, std::size_t from,
                                                                std::u16string_view name,
                                                                const std::function<bool(char16_t)>& nameEnd,
                                                                const Regex& pattern) {
    const std::size_t size = page.size();
    for (std::size_t at = findUnit(page, u'<', from); at != std::u16string_view::npos;
         at = findUnit(page, u'<', at + 1)) {
        std::size_t k = at + 1;
        bool same = true;
        for (const char16_t c : name) {
            if (k >= size || (page[k] | 0x20) != c) {
                same = false;
                break;
            }
            ++k;
        }
        if (!same || k >= size || !nameEnd(page[k])) continue;
        ++k; // the last unit of the name, checked by `nameEnd`
        const std::size_t close = findUnit(page, u'>', k);
        if (close == std::u16string_view::npos) return std::nullopt; // no later tag can end either
        if (k < size && page[k] >= 0x80) {
            const std::optional<Regex::Match> m = pattern.search(page.substr(at, close + 1 - at));
            if (!m || m->start() != 0) continue;
        } else if (k < size && isAsciiWordUnit(page[k])) {
            continue;
        }
        return std::pair(at, close + 1);
    }
    return std::nullopt;
}

using Tags = std::vector<std::pair<std::size_t, std::size_t>>;

// Every start tag nextStartTag() finds from the page's start on, each search
// going on from the end of the tag before. A long page is searched in
// stretches side by side: no tag starts between the end of one stretch's
// last tag and the next stretch's first, and the rare stretch that the tag
// before it reaches into is searched again from that tag's end.
Tags startTags(std::u16string_view page, std::u16string_view name,
               const std::function<bool(char16_t)>& nameEnd, const Regex& pattern) {
    // The tags starting in [from, to), searched from `from`.
    const auto search = [&](std::size_t from, std::size_t to, Tags& out) {
        for (auto tag = nextStartTag(page, from, name, nameEnd, pattern); tag && tag->first < to;
             tag = nextStartTag(page, tag->second, name, nameEnd, pattern))
            out.push_back(*tag);
    };
    const std::size_t stretches = page.size() < stretchedPage ? 1 : 2 * helpers();
    std::vector<Tags> found(stretches);
    const auto bound = [&](std::size_t k) {
        return k == stretches ? page.size() : page.size() / stretches * k;
    };
    // A search may fail (a picture's tag the regex gives up on): the failure
    // is thrown here, once every stretch is done.
    std::vector<std::exception_ptr> failures(stretches);
    forEachOnThreads(stretches, helpers(), [&](std::size_t k) {
        try {
            search(bound(k), bound(k + 1), found[k]);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    Tags all;
    for (std::size_t k = 0; k < stretches; ++k) {
        if (!all.empty() && all.back().second > bound(k)) {
            found[k].clear();
            search(all.back().second, bound(k + 1), found[k]);
        }
        all.insert(all.end(), found[k].begin(), found[k].end());
    }
    return all;
}

// The page with a heading marker after every <h1>…<h7> start tag, the tag
// itself written in lower case. A long page is copied in stretches side by
// side, each from a place outside any tag, into room whose pages were
// touched on several threads first.
std::u16string markingHeadings(std::u16string_view html) {
    static const Regex heading(u"<h([1-7])\\b([^>]*)>", Regex::caseInsensitive);
    const auto level = [](char16_t c) { return c >= u'1' && c <= u'7'; };
    const Tags tags = startTags(html, u"h", level, heading);
    constexpr std::size_t marker = 3;
    const std::size_t size = html.size() + marker * tags.size();
    std::u16string marked;
    // Room to spare for the light style that goes in later.
    LargeBuffers::reserve(marked, size + html.size() / 64 + 16);
    LargeBuffers::populate(marked.data(), size * sizeof(char16_t));
    marked.resize(size);
    const std::size_t stretches = html.size() < stretchedPage ? 1 : 2 * helpers();
    // Where stretch k starts in the page, and the first tag at or after it.
    std::vector<std::size_t> from(stretches + 1), first(stretches + 1);
    from[stretches] = html.size();
    first[stretches] = tags.size();
    for (std::size_t k = 0; k < stretches; ++k) {
        from[k] = html.size() / stretches * k;
        first[k] = std::size_t(
            std::lower_bound(tags.begin(), tags.end(), std::pair(from[k], std::size_t(0))) - tags.begin());
        // Not inside a tag: a stretch starting there starts at the tag.
        if (first[k] > 0 && tags[first[k] - 1].second > from[k]) from[k] = tags[--first[k]].first;
    }
    forEachOnThreads(stretches, helpers(), [&](std::size_t k) {
        char16_t* out = marked.data() + from[k] + marker * first[k];
        const auto put = [&](std::u16string_view piece) { out = std::copy(piece.begin(), piece.end(), out); };
        std::size_t done = from[k];
        for (std::size_t t = first[k]; t < first[k + 1]; ++t) {
            const auto [start, end] = tags[t];
            put(html.substr(done, start - done));
            const char16_t digit = html[start + 2];
            const char16_t lower[] = {u'<', u'h', digit};
            put({lower, 3});
            put(html.substr(start + 3, end - start - 3)); // the attributes and the ">"
            const char16_t mark[] = {u'\uE002', char16_t(std::min<int>(digit - u'1', 6) + u'0'), u'\uE003'};
            put({mark, marker});
            done = end;
        }
        put(html.substr(done, from[k + 1] - done));
    });
    return marked;
}

} // namespace

namespace {

std::u16string escapedText(std::u16string_view text) {
    std::u16string out;
    for (const char16_t c : text) {
        if (c == u'&')
            out += u"&amp;";
        else if (c == u'<')
            out += u"&lt;";
        else if (c == u'>')
            out += u"&gt;";
        else
            out += c;
    }
    return out;
}

} // namespace

Marked markingHeadingsAndImages(std::u16string_view html, const std::optional<std::u16string>& directory) {
    static const Regex tag(u"<img\\b[^>]*>", Regex::caseInsensitive);
    static const Regex src(u"\\bsrc=\"([^\"]*)\"", Regex::caseInsensitive);
    static const Regex width(u"\\bwidth=\"(\\d+)\"", Regex::caseInsensitive);
    static const Regex alt(u"\\balt=\"([^\"]*)\"", Regex::caseInsensitive);

    Marked result;
    std::u16string marked = markingHeadings(html);
    const std::u16string_view page = marked;
    const auto g = [](char16_t c) { return (c | 0x20) == u'g'; };
    std::size_t done = 0;
    for (const auto& [start, end] : startTags(page, u"im", g, tag)) {
        const std::u16string_view img = page.substr(start, end - start);
        const std::optional<Regex::Match> source = src.search(img);
        if (!source) continue;
        std::optional<std::int64_t> requested;
        if (const std::optional<Regex::Match> w = width.search(img))
            requested = decimalNumber(w->group(img, 1));
        const std::u16string decoded = decode(source->group(img, 1));
        std::optional<DocxWriter::Image> picture = image(decoded, requested, directory);
        if (result.html.empty()) result.html.reserve(page.size());
        result.html.append(page.substr(done, start - done));
        done = end;
        if (picture) {
            result.html += u"\uE004" + utf8ToUtf16(std::to_string(result.images.size())) + u"\uE005";
            result.images.push_back(std::move(*picture));
            continue;
        }
        // A picture that can't be carried leaves its description, or its
        // file's name, where it stood.
        std::u16string shown;
        if (const std::optional<Regex::Match> a = alt.search(img); a && !a->group(img, 1).empty())
            shown = decode(a->group(img, 1));
        else if (!decoded.starts_with(u"data:")) {
            const std::u16string path = percentDecoded(decoded).value_or(decoded);
            shown = path.substr(
                path.find_last_of(u'/') == std::u16string::npos ? 0 : path.find_last_of(u'/') + 1);
        }
        result.leftOut.push_back(shown.empty() ? std::u16string(u"an inline picture") : shown);
        result.html += escapedText(shown);
    }
    if (done == 0)
        result.html = std::move(marked); // no picture: the page as marked
    else
        result.html.append(page.substr(done));
    return result;
}

std::u16string decode(std::u16string_view text) {
    std::u16string s(text);
    replaceAll(s, u"&lt;", u"<");
    replaceAll(s, u"&gt;", u">");
    replaceAll(s, u"&quot;", u"\"");
    replaceAll(s, u"&#39;", u"'");
    replaceAll(s, u"&nbsp;", u"\u00A0");

    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == u'&' && i + 1 < s.size() && s[i + 1] == u'#') {
            std::size_t j = i + 2;
            const bool hex = j < s.size() && s[j] == u'x';
            if (hex) ++j;
            const std::size_t digitsStart = j;
            while (j < s.size() && std::isxdigit(s[j] < 0x80 ? int(s[j]) : 0))
                ++j;
            if (j > digitsStart && j < s.size() && s[j] == u';') {
                std::uint32_t value = 0;
                bool ok = true;
                for (std::size_t k = digitsStart; k < j && ok; ++k) {
                    const char16_t c = s[k];
                    const std::uint32_t digit = c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
                    if (!hex && digit > 9)
                        ok = false;
                    else
                        ok = !__builtin_mul_overflow(value, hex ? 16u : 10u, &value) &&
                             !__builtin_add_overflow(value, digit, &value);
                }
                if (ok && value < 0x110000 && !(value >= 0xD800 && value <= 0xDFFF)) {
                    appendScalar(out, char32_t(value));
                    i = j + 1;
                    continue;
                }
                // The whole reference stays as written.
                out.append(s, i, j + 1 - i);
                i = j + 1;
                continue;
            }
        }
        out += s[i++];
    }
    replaceAll(out, u"&amp;", u"&");
    return out;
}

std::optional<std::u16string> percentDecoded(std::u16string_view text) {
    return PageImages::percentDecoded(text);
}

std::optional<DocxWriter::Image> image(std::u16string_view source, std::optional<std::int64_t> width,
                                       const std::optional<std::u16string>& directory) {
    std::u16string path;
    if (source.starts_with(u"file://")) {
        const QUrl url(qs(source), QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
        path = u16(url.toLocalFile());
    } else if (source.find(u"://") != std::u16string_view::npos || source.starts_with(u"data:")) {
        return std::nullopt; // pictures on the network are not fetched
    } else {
        const std::u16string decoded = percentDecoded(source).value_or(std::u16string(source));
        if (decoded.starts_with(u"/"))
            path = decoded;
        else if (!directory)
            return std::nullopt;
        else
            path = (std::filesystem::path(*directory) / std::filesystem::path(decoded)).u16string();
    }
    const std::optional<std::string> bytes = readRegularFile(utf16ToUtf8(path), PageImages::maxImageBytes);
    if (!bytes) return std::nullopt;

    QByteArray data(bytes->data(), qsizetype(bytes->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty()) return std::nullopt;
    const bool vector = format == "svg" || format == "svgz";
    QSize size = reader.size();
    QImage decoded;
    if (!size.isValid() && !vector) {
        decoded = reader.read();
        size = decoded.size();
    }
    if (size.width() < 1 || size.height() < 1) return std::nullopt;

    DocxWriter::Image picture;
    picture.width = size.width();
    picture.height = size.height();
    if (width) {
        const __int128 height = __int128(size.height()) * *width / size.width();
        if (height > INT64_MAX) return std::nullopt;
        picture.width = *width;
        picture.height = std::int64_t(height);
    }
    if (format == "png" || format == "jpeg" || format == "gif") {
        picture.data.assign(bytes->begin(), bytes->end());
        picture.ext = utf8ToUtf16(format.toStdString());
        return picture;
    }
    if (vector) {
        // Drawn at twice the size it shows at, within a bound, so that the
        // PNG that stands in for it stays sharp; Word shows the SVG itself.
        constexpr std::int64_t largest = 4096;
        const std::int64_t wide = std::clamp<std::int64_t>(picture.width * 2, 1, largest);
        const std::int64_t high = std::clamp<std::int64_t>(
            std::int64_t(__int128(picture.height) * wide / std::max<std::int64_t>(picture.width, 1)), 1,
            largest);
        reader.setScaledSize(QSize(int(wide), int(high)));
        decoded = reader.read();
        if (format == "svg") picture.svg.assign(bytes->begin(), bytes->end());
    }
    if (decoded.isNull()) decoded = reader.read();
    if (decoded.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!decoded.save(&out, "PNG")) return std::nullopt;
    picture.data.assign(png.begin(), png.end());
    picture.ext = u"png";
    return picture;
}

} // namespace quivane::RichTextExport
