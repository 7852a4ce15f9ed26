// The editor's pictures: image lines, typeset formulas and shrunk table cells.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <list>
#include <mutex>
#include <unordered_map>

#include <QBuffer>
#include <QDir>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"
#include "OrgEditorQt/MathJaxTypesetter.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"
#include "OrgEditorQt/RemoteFetch.h"
#include "OrgPresentation/Display/LatexPreview.h"
#include "OrgPresentation/Display/LineRange.h"
#include "OrgPresentation/Display/RemoteImages.h"

namespace quivane {

namespace {

// Decoded pictures by "path|mtime", least recently used dropped first once
// their pixels pass 64 MiB.
class PictureCache {
  public:
    // A miss gives a null QImage. On a hit, splice relinks the node at the front without moving
    // it, so the iterator kept in index_ stays valid and needs no update. The returned QImage
    // shares its pixels, so little is copied under the lock.
    QImage find(const std::string& key) {
        std::lock_guard guard(lock_);
        auto found = index_.find(key);
        if (found == index_.end()) return {};
        order_.splice(order_.begin(), order_, found->second);
        return found->second->second;
    }
    // A picture that alone exceeds the budget is turned away, since storing it would push out all
    // the others and then itself. A key already present keeps its first picture and its place in
    // the order.
    void store(const std::string& key, const QImage& image) {
        std::lock_guard guard(lock_);
        auto cost = static_cast<std::size_t>(image.sizeInBytes()) + key.size();
        if (cost > budget || index_.contains(key)) return;
        order_.emplace_front(key, image);
        index_[key] = order_.begin();
        bytes_ += cost;
        // Dropping starts at the back, and the new entry at the front fits the budget alone, so it
        // survives. With 60 MiB held and 10 MiB added, the oldest go until at most 64 MiB remain.
        // The amount taken off must follow the same formula as cost, or bytes_ drifts; the index
        // entry goes first because its key is read from the node about to be popped.
        while (bytes_ > budget && !order_.empty()) {
            bytes_ -=
                static_cast<std::size_t>(order_.back().second.sizeInBytes()) + order_.back().first.size();
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }
    static constexpr std::size_t budget = std::size_t{64} << 20;

  private:
    std::mutex lock_;
    std::list<std::pair<std::string, QImage>> order_;
    // Points into order_, so every node added or removed there must be matched here under lock_.
    std::unordered_map<std::string, std::list<std::pair<std::string, QImage>>::iterator> index_;
    std::size_t bytes_ = 0;
};

// One cache serves every editor in the process, built on the first call.
PictureCache& pictures() {
    static PictureCache cache;
    return cache;
}

// Seconds since 1970 in the shortest form that reads back the same, ".0"
// on whole numbers.
std::string modificationTime(const struct stat& st) {
    double seconds = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string s(buffer, result.ptr);
    // to_chars picks the shorter of plain and exponent form, so both marks are looked for: 5
    // becomes "5.0", while "1.7e+09" is left alone.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

QImage decode(QImageReader& reader) {
    // Must be set before read(), which then applies the orientation stored in the file, so width
    // and height are those of the upright picture.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    return image;
}

// Units of the display string counted as characters (a pair of surrogates is one).
std::int64_t characters(std::u16string_view s) {
    // Counting all units but low surrogates counts each pair once: a letter followed by one pair
    // is three units and gives 2.
    std::int64_t n = 0;
    for (char16_t c : s)
        if (c < 0xDC00 || c > 0xDFFF) ++n;
    return n;
}

// The highest byte becomes the first component and the lowest the last, each scaled to 0..1:
// 0x000000ff gives 0, 0, 0, 1.
RGBA rgbaOf(std::uint32_t packed) {
    return RGBA{((packed >> 24) & 0xff) / 255.0, ((packed >> 16) & 0xff) / 255.0,
                ((packed >> 8) & 0xff) / 255.0, (packed & 0xff) / 255.0};
}

} // namespace

// Gives a null image when the path cannot be opened, is not a regular file or does not decode.
// Failures are not cached, so each call tries them again.
QImage OrgEditor::loadLocalImage(const std::u16string& path) {
    std::string name = utf16ToUtf8(path);
    // A FIFO or device named like a picture must not block the window: only
    // regular files are opened, and without waiting.
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    ::close(fd);
    // The modification time is part of the key, so a file that is rewritten gets decoded anew; the
    // entry under its old time is no longer asked for and ages out.
    std::string key = name + "|" + modificationTime(st);
    QImage cached = pictures().find(key);
    if (!cached.isNull()) return cached;
    QImageReader reader(QString::fromStdString(name));
    QImage image = decode(reader);
    if (image.isNull()) return {};
    pictures().store(key, image);
    return image;
}

// Gives nullopt for whatever cannot be shown now, which callers treat as a line without a picture.
// A source holding "://" goes to the remote store, anything else is a file path.
std::optional<QImage> OrgEditor::loadImage(const std::u16string& source) {
    if (source.find(u"://") != std::u16string::npos) {
        // A setting that names no known mode counts as skip.
        auto mode = RemoteImages::mode(options_.remoteInlineImages).value_or(RemoteImages::Mode::skip);
        RemoteFetch::install();
        QPointer<OrgEditor> self(this);
        // The callback can run after this call has returned, when the editor may be gone or its
        // pictures switched off, so both are checked. The refresh styles the lines again, which
        // brings applyImages back here for the same source.
        auto bytes = RemoteImages::shared().data(utf16ToUtf8(source), mode, [self] {
            if (self && self->showsImages_) self->refreshMedia();
        });
        if (!bytes) return std::nullopt;
        // fromRawData does not copy: bytes has to stay alive until decode() has finished. The
        // decoded image has pixels of its own and may outlive it.
        QByteArray data = QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        QImage image = decode(reader);
        if (image.isNull()) return std::nullopt;
        return image;
    }
    std::u16string path = OrgPaths::expandingTilde(source, OrgPaths::home());
    if (path.empty()) return std::nullopt;
    if (path.front() != u'/') {
        // A relative path starts from the base directory, or from the process's current one when
        // none is set. A slash is added only if missing: "/notes" and "pics/a.png" make
        // "/notes/pics/a.png".
        std::u16string folder = baseDirectory_ ? *baseDirectory_ : QDir::currentPath().toStdU16String();
        if (folder.empty() || folder.back() != u'/') folder += u'/';
        path = folder + path;
    }
    QImage image = loadLocalImage(path);
    if (image.isNull()) return std::nullopt;
    return image;
}

// Empty when no attachmentPath hook is set. Otherwise the resolver captures this and reads the
// tree at the time of each call, so it must not outlive the editor.
InlineImages::AttachmentResolver OrgEditor::attachmentResolver() const {
    if (!attachmentPath) return {};
    return [this](std::u16string_view name, std::int64_t offset) {
        return attachmentPath(name, offset, document_.tree());
    };
}

void OrgEditor::setBaseDirectory(std::optional<std::u16string> folder) {
    if (folder == baseDirectory_) return;
    baseDirectory_ = std::move(folder);
    if (showsImages_) refreshMedia();
}

// Pictures and formulas change line heights, so the work runs inside keepingTopLine. Layout comes
// after the restyling because it has to measure the new styles.
void OrgEditor::refreshMedia() {
    keepingTopLine([&] {
        // What shows is styled at once, the rest in the background.
        for (auto* v : views_) {
            ViewLayout& layout = v->layout();
            // The scroll offset is clamped because a negative one has no line.
            double top = std::max(v->scrollTop(), 0.0);
            std::int64_t first = layout.lineAt(top), last = layout.lineAt(top + v->viewport()->height());
            const auto& lines = text_->lines();
            restyle(lines.start(first), lines.end(last, text_->length()));
        }
        restyleEverything();
        for (auto* v : views_)
            v->relayoutAll();
    });
    redisplayViews();
}

void OrgEditor::refreshImages() {
    refreshMedia();
}

void OrgEditor::toggleImages() {
    // Flipped before the refresh, since applyImages reads the flag to decide whether to draw
    // pictures or leave the plain text.
    showsImages_ = !showsImages_;
    refreshMedia();
    if (!showsImages_) {
        messageUser(u"Inline image display turned off");
        return;
    }
    bool remote = options_.remoteInlineImages != u"skip";
    auto resolve = attachmentResolver();
    const std::u16string& text = text_->text();
    auto n = static_cast<std::int64_t>(text.size());
    std::int64_t count = 0;
    // Steps from line start to line start and counts the image lines whose picture loads at this
    // moment; a remote one still on its way is not counted. For "a\nb" the starts are 0 and 2, and
    // the missing newline after b ends the loop.
    for (std::int64_t pos = 0; pos < n;) {
        if (auto img = InlineImages::image(pos, text, remote, resolve))
            if (loadImage(img->path)) ++count;
        auto next = text.find(u'\n', static_cast<std::size_t>(pos));
        if (next == std::u16string::npos) break;
        pos = static_cast<std::int64_t>(next) + 1;
    }
    messageUser(utf8ToUtf16(std::to_string(count)) + u" images displayed inline");
}

void OrgEditor::toggleLatex() {
    showsLatex_ = !showsLatex_;
    refreshMedia();
    if (!showsLatex_) {
        messageUser(u"LaTeX previews removed");
        return;
    }
    auto count = LatexPreview::fragments(document_.tree(), {0, text_->length()}).size();
    messageUser(utf8ToUtf16(std::to_string(count)) +
                (count == 1 ? u" LaTeX fragment previewed" : u" LaTeX fragments previewed"));
}

// The revealed range is the line whose source stays readable: its picture goes below the text,
// while on other lines the picture takes the text's place.
void OrgEditor::applyImages(TextRange range, TextRange revealed) {
    if (!showsImages_ || !mode_.org) return;
    auto& store = text_->attributes();
    const auto& lines = text_->lines();
    // The whole lines of the range, read from the chunks; offsets into them
    // are `from` less than the text's.
    const ChunkedText& chunks = text_->content();
    auto n = static_cast<std::int64_t>(chunks.size());
    const TextRange span = lineRange(chunks, range.start, std::min(range.end, n));
    // A picture's width may stand on the keyword lines above it: those above
    // the range come too.
    std::int64_t from = span.start;
    // Walks up over lines that begin with "#+" after blanks, 64 at most, and stops at the first
    // other line. If the range starts at 500 and two such lines begin at 440, from becomes 440 and
    // offset 500 is text[60].
    for (int above = 0; from > 0 && above < 64; ++above) {
        const TextRange prev = lineRange(chunks, from - 1, from - 1);
        const std::u16string line = chunks.substr(static_cast<std::size_t>(prev.start), static_cast<std::size_t>(prev.length()));
        const std::size_t lead = line.find_first_not_of(u" \t");
        if (lead == std::u16string::npos || line.compare(lead, 2, u"#+") != 0) break;
        from = prev.start;
    }
    const std::u16string text = chunks.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(span.end - from));
    // Leaves 40 pixels of the layout's width free but never goes under 80, so a very narrow view
    // still gets a usable size; 560 stands in when there is no view.
    double limit = active_ ? std::max(active_->layout().width() - 40, 80.0) : 560;
    bool remote = options_.remoteInlineImages != u"skip";
    auto resolve = attachmentResolver();
    double fontHeight = QFontMetricsF(theme_->font()).height();
    for (std::int64_t pos = range.start; pos < range.end && pos < n;) {
        TextRange line = Presentation::lineRange(text, pos - from);
        line = {line.start + from, line.end + from};
        // At least one past pos, so the loop advances even if the line found is empty. pos moves
        // on here, before the checks below, so that each continue goes to the next line.
        std::int64_t lineEnd = std::max(line.end, pos + 1);
        pos = lineEnd;
        // Shaded blocks draw their band, never a picture.
        if (inShadedBlock(line.start)) continue;
        auto img = InlineImages::image(line.start - from, text, remote, resolve);
        if (!img) continue;
        auto image = loadImage(img->path);
        if (!image) continue;
        QSizeF own = image->deviceIndependentSize();
        // The width asked for, or else the picture's own, is cut to the limit and the height
        // follows in proportion: 1200 by 800 under a limit of 600 shows as 600 by 400. A picture
        // with no width gets height 0 instead of a division by zero.
        double width = std::min(limit, img->width ? static_cast<double>(*img->width) : own.width());
        double height = own.width() > 0 ? own.height() * width / own.width() : 0;
        std::int64_t content = line.length();
        // The line break is left out of the styled text, first the newline and then a carriage
        // return before it: "abc\r\n" has length 5 and content 3.
        if (content > 0 && text[static_cast<std::size_t>(line.end - 1 - from)] == u'\n') --content;
        if (content > 0 && text[static_cast<std::size_t>(line.start + content - 1 - from)] == u'\r') --content;
        bool caretLine = line.start == revealed.start;
        if (!caretLine && content > 0)
            store.modify(lines, n, line.start, line.start + content, [](TextAttributes& a) {
                a.foreground = ColorRef::clear();
                a.underline = false;
            });
        bool below = caretLine && content > 0;
        // Lines showing the same picture at the same size and position share one box, also across
        // restyles. Copies of a QImage keep its cacheKey, so a cached picture finds its box again.
        auto key = std::make_tuple(image->cacheKey(), width, height, below);
        auto& box = imageBoxes_[key];
        if (!box) box = std::make_shared<const InlineImageBox>(InlineImageBox{*image, width, height, below});
        std::shared_ptr<const InlineImageBox> shared = box;
        store.modify(lines, n, line.start, line.start + (content >= 2 ? content : 1),
                     [&](TextAttributes& a) { a.image = shared; });
        ParagraphStyle style = store.paragraph(store.paragraphOf(lines.line(line.start)));
        // In place of the text, the picture already has the line's own height to use, so only the
        // excess is added. With height 100 and a font height of 16 that is 88; below the text it
        // is the full 104.
        style.paragraphSpacing =
            static_cast<float>(below ? height + 4 : std::max(0.0, height + 4 - fontHeight));
        store.setParagraph(lines, line.start, line.end, store.internParagraph(style));
    }
}

// Gathers what a rendering depends on, so that typesetAhead and applyLatex ask the cache for the
// same thing. Sizes in points are converted by the screen's resolution (12 points at 96 dpi give
// 16 pixels); a font set in pixels reports no positive point size and is taken as it is.
OrgEditor::LatexLook OrgEditor::latexLook() const {
    LatexLook look;
    look.scale = active_ && active_->window() ? active_->devicePixelRatioF() : 2;
    const QFont& font = theme_->font();
    bool dark = active_ && active_->layout().dark();
    look.color =
        rgbaOf(theme_->color(u"foreground").value_or(ColorRef::rgba(0x000000ff, 0xffffffff)).resolved(dark));
    // The layout measures in pixels: the formula is typeset at the font's pixel size.
    look.size = font.pointSizeF() > 0 ? font.pointSizeF() * (active_ ? active_->logicalDpiY() : 96) / 72.0
                                      : static_cast<double>(font.pixelSize());
    return look;
}

// Both typesetAhead and applyLatex choose their formulas here, so what is prepared is what gets
// drawn. Formulas that are empty, run past the text's end, start in a shaded block or touch the
// revealed line are left out.
std::vector<LatexPreview::Fragment> OrgEditor::shownFormulas(TextRange range, TextRange revealed) const {
    const ChunkedText& text = text_->content();
    auto n = static_cast<std::int64_t>(text.size());
    std::vector<LatexPreview::Fragment> shown;
    for (auto& f : LatexPreview::fragments(document_.tree(), range)) {
        std::int64_t lower = f.range.start, upper = f.range.end, length = upper - lower;
        if (length <= 0 || n < upper) continue;
        if (inShadedBlock(lower)) continue;
        // Widened to whole lines, so a caret anywhere on a line the formula touches brings back
        // its source. The end is exclusive, hence upper - 1: upper itself may already lie on the
        // next line.
        TextRange touched{lineRange(text, lower, lower).start, lineRange(text, upper - 1, upper - 1).end};
        // The test on the start also holds for a revealed range of no length, such as an empty
        // last line.
        if ((revealed.start >= touched.start && revealed.start < touched.end) || touched.overlaps(revealed))
            continue;
        shown.push_back(std::move(f));
    }
    return shown;
}

// True means that pictures are missing and a worker has been started, so the caller should leave
// this range for now; the worker's last step schedules styling again. False means that nothing
// stands in the way of styling.
bool OrgEditor::typesetAhead(TextRange range) {
    if (!showsLatex_ || !mode_.org) return false;
    MathJaxTypesetter::installBundled();
    if (!LatexPreview::hasTypesetter()) return false;
    std::int64_t caret = active_ ? std::min(active_->caret(), text_->length()) : 0;
    LatexLook look = latexLook();
    std::vector<std::pair<std::u16string, bool>> wanted;
    for (const auto& f : shownFormulas(range, text_->lineRange(caret, caret)))
        if (!LatexPreview::cached(f.latex, f.display, look.size, look.color, look.scale))
            wanted.emplace_back(f.latex, f.display);
    if (wanted.empty()) return false;
    // Typesetting is the slow part of styling formulas: it runs on a worker
    // while events go on, and the chunk is styled once every picture it
    // shows is in the cache, so it styles exactly as it would have.
    QPointer<OrgEditor> self(this);
    // Stays set while the worker runs and is cleared on the application's thread just before
    // scheduleStyling is called.
    stylingScheduled_ = true;
    // The worker gets its own list and look and touches no editor state; what it renders reaches
    // applyLatex through LatexPreview's cache.
    QThreadPool::globalInstance()->start([self, wanted = std::move(wanted), look] {
        for (const auto& [latex, display] : wanted)
            LatexPreview::render(latex, display, look.size, look.color, look.scale);
        // Posted to the application object because the editor may be destroyed while the worker
        // runs. The QPointer is tested only in the posted step, on the thread where the editor
        // lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (!self) return;
                self->stylingScheduled_ = false;
                self->scheduleStyling();
            },
            Qt::QueuedConnection);
    });
    return true;
}

void OrgEditor::applyLatex(TextRange range, TextRange revealed) {
    if (!showsLatex_ || !mode_.org) return;
    MathJaxTypesetter::installBundled();
    auto& store = text_->attributes();
    const auto& lines = text_->lines();
    const ChunkedText& text = text_->content();
    auto n = static_cast<std::int64_t>(text.size());
    // The names bind by the order in which LatexLook declares its members, not by name. Swapping
    // two members of the same type there would still compile and mix up the values here.
    const auto [size, color, scale] = latexLook();
    QFontMetricsF metrics(theme_->font());
    double lineHeight = metrics.ascent() + metrics.descent() + metrics.leading();
    auto hiddenId = store.intern(Theme::hidden());
    for (const auto& f : shownFormulas(range, revealed)) {
        std::int64_t lower = f.range.start, upper = f.range.end;
        auto rendering = LatexPreview::render(f.latex, f.display, size, color, scale);
        if (!rendering) continue;
        auto& box = latexBoxes_[{rendering.get(), f.environment}];
        if (!box) box = std::make_shared<const LatexBox>(rendering, f.environment);
        std::shared_ptr<const LatexBox> shared = box;
        // Replacement text set earlier on the source would otherwise be drawn along with the
        // picture.
        store.modify(lines, n, lower, upper, [](TextAttributes& a) { a.entityDisplay.clear(); });
        if (f.environment) {
            store.modify(lines, n, lower, upper, [](TextAttributes& a) {
                a.foreground = ColorRef::clear();
                a.underline = false;
            });
            store.modify(lines, n, lower, lower + 1, [&](TextAttributes& a) { a.latex = shared; });
            TextRange last = lineRange(text, upper - 1, upper - 1);
            std::int64_t lineCount = lines.line(upper - 1) - lines.line(lower) + 1;
            ParagraphStyle style = store.paragraph(store.paragraphOf(lines.line(last.start)));
            // The invisible source lines still take up their height, so only what the picture
            // needs beyond them goes under the last line. A height of 100 over three lines of 20
            // without line spacing leaves 104 - 60 = 44. A larger spacing already there is kept.
            double wanted =
                rendering->height + 4 - static_cast<double>(lineCount) * (lineHeight + style.lineSpacing);
            style.paragraphSpacing = static_cast<float>(std::max<double>(style.paragraphSpacing, wanted));
            store.setParagraph(lines, last.start, last.end, store.internParagraph(style));
        } else {
            // Replaces all attributes of the source, so it has to come before the picture and the
            // kern are set on its first and last characters.
            store.set(lines, n, lower, upper, hiddenId);
            // The collapsed source takes no room: the kern gives the picture its width.
            double kern = std::max(0.0, rendering->width);
            store.modify(lines, n, lower, lower + 1, [&](TextAttributes& a) { a.latex = shared; });
            store.modify(lines, n, upper - 1, upper,
                         [&](TextAttributes& a) { a.kern = static_cast<float>(kern); });
            TextRange first = lineRange(text, lower, lower);
            ParagraphStyle style = store.paragraph(store.paragraphOf(lines.line(first.start)));
            // Taking the maximum with the present value lets the tallest of several formulas on a
            // line decide. Ascent 14 and descent 6 ask for 22, which wins over a line height of
            // 18.
            style.minimumLineHeight =
                static_cast<float>(std::max({static_cast<double>(style.minimumLineHeight), lineHeight,
                                             rendering->ascent + rendering->descent + 2}));
            store.setParagraph(lines, first.start, first.end, store.internParagraph(style));
        }
    }
}

// Draws each shrunk cell's display string in place of its source, leaving the text itself
// unchanged. A segment that touches the range is styled whole, even where it reaches beyond it.
void OrgEditor::applyShrunk(TextRange range) {
    if (shrunk_.isEmpty() || range.empty()) return;
    auto& store = text_->attributes();
    const auto& lines = text_->lines();
    auto n = text_->length();
    double unit = QFontMetricsF(theme_->font()).horizontalAdvance(QStringLiteral("0"));
    auto hiddenId = store.intern(Theme::hidden());
    for (const auto& segment : shrunk_.segments()) {
        std::int64_t d = segment.range.start, e = segment.range.end;
        if (e <= d || d >= range.end || range.start >= e || e > n) continue;
        // f is the number of source characters that keep their room for the display. With 10 in
        // the source and 4 to show, the first 6 are hidden, the last 4 turn clear and the first of
        // those carries the string.
        std::int64_t len = e - d, count = characters(segment.display), f = std::min(len, count);
        if (count < len) store.set(lines, n, d, d + (len - f), hiddenId);
        if (f > 0) {
            store.modify(lines, n, e - f, e, [](TextAttributes& a) { a.foreground = ColorRef::clear(); });
            std::u16string display = segment.display;
            store.modify(lines, n, e - f, e - f + 1, [&](TextAttributes& a) { a.entityDisplay = display; });
        }
        // A display longer than its source needs extra room: 2 characters showing 5 get a kern of
        // 3 digit widths on the last one.
        if (len < count)
            store.modify(lines, n, e - 1, e, [&](TextAttributes& a) {
                a.kern = static_cast<float>(static_cast<double>(count - f) * unit);
            });
    }
}

// The change either applies at once, needs the user to name columns first, or finds no table at
// the caret.
void OrgEditor::tableColumnWidth(const std::u16string& id) {
    if (!active_) return;
    auto shared = std::make_shared<const std::u16string>(text_->text());
    auto change = shrunk_.change(id, active_->caret(), shared);
    if (auto* set = std::get_if<ShrunkColumns::Set>(&change)) {
        setShrunk(set->columns, set->table);
    } else if (auto* ask = std::get_if<ShrunkColumns::Ask>(&change)) {
        if (!onPrompt) return;
        Prompt prompt;
        prompt.key = u"columns";
        prompt.message = u"Column ranges (e.g. 2-4 6-):";
        prompt.requireMatch = true;
        QPointer<OrgEditor> self(this);
        // Copied because change is gone by the time the answer arrives. A dismissed prompt or a
        // closed editor then changes nothing.
        ShrunkColumns::Ask question = *ask;
        this->ask(prompt, [self, question](std::optional<std::u16string> answer) {
            if (!answer || !self) return;
            auto columns = TableShrink::columns(*answer, question.max);
            self->setShrunk(ShrunkColumns::toggled(question.current, columns), question.table);
        });
    } else {
        messageUser(u"Not in a table");
    }
}

// The new columns must be stored before the restyle, which reads them through shrunk_; the layout
// is then invalidated because cell widths differ.
void OrgEditor::setShrunk(const std::vector<std::int64_t>& columns, TextRange table) {
    shrunk_.set(columns, table, text_->text());
    restyle(table.start, table.end);
    invalidateLayout({table});
    redisplayViews();
}

void OrgEditor::setShrunkColumns(ShrunkColumns value) {
    std::vector<TextRange> tables;
    // Collected from both the old and the new value before the move: cells no longer shrunk have
    // to get their full text back, and newly shrunk ones have to collapse.
    for (const auto* s : {&shrunk_, &value})
        for (const auto& [start, columns] : s->tables)
            for (const auto& [column, segments] : columns)
                for (const auto& segment : segments)
                    tables.push_back(segment.range);
    shrunk_ = std::move(value);
    for (const auto& r : tables)
        restyle(r.start, r.end);
    invalidateLayout(tables);
    redisplayViews();
}

void OrgEditor::followShrunk(const TextEdit& edit) {
    // Returns before the whole text is copied, so an edit costs nothing here while no column is
    // shrunk.
    if (shrunk_.isEmpty()) return;
    auto shared = std::make_shared<const std::u16string>(text_->text());
    // map carries the shrunk segments over the edit and names the ranges whose look is out of
    // date; only those are styled again.
    for (const auto& r : shrunk_.map(edit, shared, commandEditing_))
        restyle(r.start, r.end);
}

} // namespace quivane
