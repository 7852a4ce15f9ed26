#include "OrgWeb/PDFExport.h"

#include <algorithm>
#include <fstream>
#include <memory>

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

#include <poppler/qt6/poppler-annotation.h>
#include <poppler/qt6/poppler-qt6.h>

#include "OrgApp/Export/PageImages.h"
#include "OrgApp/Export/PaperSize.h"
#include "OrgApp/Export/WorkFolder.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

std::optional<std::filesystem::path> PDFExport::mathJaxURL;

namespace {

namespace fs = std::filesystem;

// The engine gives the bottom margin of the page's last block a page of
// its own when the text above it ends near the foot of a page: a blank page
// that would hold only its number. Nothing follows the last block, so its
// margin, and those of the last blocks inside it, go.
constexpr std::u16string_view printStyle =
    u"<style media=\"all\">\n"
    u":root { color-scheme: light; }\n"
    u"* { -webkit-print-color-adjust: exact; print-color-adjust: exact; }\n"
    u"body { max-width: none; margin: 0; padding: 0; font-size: 11pt; background: #fff; color: #222; }\n"
    u"pre, table, figure, blockquote, .figure { break-inside: avoid; }\n"
    u"h1, h2, h3, h4, h5, h6 { break-after: avoid; }\n"
    u"body > :last-child, body > :last-child > :last-child, body > :last-child > :last-child > :last-child "
    u"{ margin-bottom: 0; }\n"
    u"pre { white-space: pre-wrap; overflow-wrap: anywhere; }\n"
    u"</style>";

// Sets window.__qvMathDone once MathJax has typeset the page (at once for a
// page without MathJax); its failures count as done, printing goes on.
const QString mathWait = QStringLiteral("(function () {"
                                        "  const done = () => { window.__qvMathDone = true; };"
                                        "  if (window.MathJax && MathJax.startup && MathJax.startup.promise)"
                                        "    Promise.resolve(MathJax.startup.promise).then(done, done);"
                                        "  else done();"
                                        "})();");

// The export after the math is in: style, pictures, base, page file, print.
void printPage(std::u16string page, const std::optional<std::u16string>& directory,
               const PDFExport::Options& options, std::function<void(PDFExport::Result)> done,
               HtmlToPdf& printer) {
    ExportText::replaceAll(page, u"</head>", PDFExport::css(options) + u"\n</head>");
    fs::path folder;
    try {
        folder = WorkFolder::make("quivane-pdf-");
    } catch (const fs::filesystem_error& error) {
        QTimer::singleShot(0, [done = std::move(done), message = utf8ToUtf16(error.code().message())] {
            done(PDFExport::Result{{}, message});
        });
        return;
    }
    // From here on the work folder goes whatever happens.
    auto finish = [folder, done = std::move(done)](PDFExport::Result result) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        done(std::move(result));
    };
    // Pictures go into the page itself: the page reads no file but its own.
    page = PageImages::inliningImages(page, directory);
    if (directory) {
        std::u16string base =
            QUrl::fromLocalFile(
                QString::fromStdU16String(*directory).chopped(directory->ends_with(u'/') ? 1 : 0) +
                QStringLiteral("/"))
                .toString(QUrl::FullyEncoded)
                .toStdU16String();
        ExportText::replaceAll(page, u"<head>", u"<head>\n<base href=\"" + HTMLRenderer::escape(base) + u"\">");
    }
    const fs::path file = folder / "page.html";
    {
        const std::string bytes = utf16ToUtf8(page);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            QTimer::singleShot(0, [finish] {
                finish(PDFExport::Result{{}, u"Can't write the page to print."});
            });
            return;
        }
    }
    const int margin = options.margin;
    const bool numbered = options.pageNumbers;
    printer.print(file, PDFExport::pageLayout(margin),
                  [finish = std::move(finish), margin, numbered](PageOutcome outcome) {
                      if (outcome.failure)
                          return finish(PDFExport::Result{{}, outcome.failure->toStdU16String()});
                      if (outcome.bytes.isEmpty())
                          return finish(PDFExport::Result{{}, utf8ToUtf16(PDFExport::notMade)});
                      PDFExport::Bytes bytes(outcome.bytes.begin(), outcome.bytes.end());
                      if (numbered) bytes = PDFExport::numberPages(bytes, margin);
                      finish(PDFExport::Result{std::move(bytes), std::nullopt});
                  });
}

} // namespace

void WebEngineHtmlToPdf::print(const fs::path& pageFile, const QPageLayout& layout,
                               std::function<void(PageOutcome)> done) {
    PageJob job;
    job.file = QString::fromStdString(pageFile.string());
    job.libraries = {mathWait};
    job.result = QStringLiteral("window.__qvMathDone === true ? true : null");
    job.timeoutMessage = QString::fromUtf8(PDFExport::notMade);
    job.finish = [layout](QWebEnginePage& page, std::function<void(PageOutcome)> printed) {
        page.printToPdf(
            [printed](const QByteArray& bytes) {
                if (bytes.isEmpty())
                    printed(PageOutcome{{}, {}, QString::fromUtf8(PDFExport::notMade)});
                else
                    printed(PageOutcome{{}, bytes, std::nullopt});
            },
            layout);
    };
    SandboxedPage::run(std::move(job), std::move(done));
}

std::u16string PDFExport::css(const Options& options) {
    if (options.font.empty()) return std::u16string(printStyle);
    std::u16string font;
    for (char16_t c : options.font)
        if (c != u'"') font += c;
    std::u16string style(printStyle);
    style.replace(style.rfind(u"</style>"), 8,
                  u"body { font-family: \"" + font + u"\", -apple-system, sans-serif; }\n</style>");
    return style;
}

std::u16string PDFExport::bundlingMathJax(const std::u16string& html) {
    if (html.find(HTMLExport::mathJaxScript) == std::u16string::npos) return html;
    if (!mathJaxURL) throw Failure(mathJaxMissing);
    QFile file(QString::fromStdString(mathJaxURL->string()));
    if (!file.open(QIODevice::ReadOnly))
        throw Failure("Can't read " + mathJaxURL->filename().string() + ": " +
                      file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    if (!isValidUtf8(text))
        throw Failure("Can't read " + mathJaxURL->filename().string() + ": it isn't UTF-8 text");
    std::u16string bundled = html;
    ExportText::replaceAll(bundled, HTMLExport::mathJaxScript,
                           u"<script id=\"MathJax-script\">" + utf8ToUtf16(text) + u"</script>");
    return bundled;
}

QPageLayout PDFExport::pageLayout(int margin) {
    const double m = std::max(margin, 0);
    const QPageSize size(PaperSize::usesLetter(PaperSize::currentRegion()) ? QPageSize::Letter
                                                                           : QPageSize::A4);
    return QPageLayout(size, QPageLayout::Portrait, QMarginsF(m, m, m, m), QPageLayout::Point);
}

PDFExport::Bytes PDFExport::numberPages(const Bytes& pdf, int margin) {
    const QByteArray data(reinterpret_cast<const char*>(pdf.data()), qsizetype(pdf.size()));
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(data);
    if (!document || document->isLocked()) return pdf;
    const double offset = std::max((margin - 14) * 0.5, 4.0);
    for (int i = 0; i < document->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> page = document->page(i);
        if (!page) continue;
        const QSizeF size = page->pageSizeF();
        if (size.width() <= 0 || size.height() <= 0) continue;
        // Poppler's boundaries are fractions of the page, from its top left.
        const double left = size.width() / 2 - 40;
        const double top = size.height() - offset - 14;
        Poppler::TextAnnotation number(Poppler::TextAnnotation::InPlace);
        number.setBoundary(
            QRectF(left / size.width(), top / size.height(), 80 / size.width(), 14 / size.height()));
        number.setContents(QString::number(i + 1));
        number.setTextFont(QFont(QStringLiteral("Helvetica"), 9));
        number.setTextColor(QColor::fromRgbF(0.5, 0.5, 0.5));
        number.setInplaceAlign(Poppler::TextAnnotation::InplaceAlignCenter);
        Poppler::Annotation::Style style;
        style.setWidth(0);
        style.setColor(QColor(Qt::transparent));
        number.setStyle(style);
        number.setFlags(Poppler::Annotation::DenyWrite);
        page->addAnnotation(&number);
    }
    std::unique_ptr<Poppler::PDFConverter> converter = document->pdfConverter();
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    converter->setOutputDevice(&out);
    converter->setPDFOptions(Poppler::PDFConverter::WithChanges);
    if (!converter->convert() || out.data().isEmpty()) return pdf;
    return Bytes(out.data().begin(), out.data().end());
}

void PDFExport::pdf(const std::u16string& html, const std::optional<std::u16string>& directory,
                    const Options& options, std::function<void(Result)> done, HtmlToPdf* printer) {
    static WebEngineHtmlToPdf engine;
    HtmlToPdf& chosen = printer ? *printer : engine;
    std::u16string page;
    try {
        page = bundlingMathJax(html);
    } catch (const std::exception& error) {
        // Nothing is made yet; the answer still comes after this call.
        QTimer::singleShot(0, [done = std::move(done), message = utf8ToUtf16(error.what())] {
            done(Result{{}, message});
        });
        return;
    }
    printPage(std::move(page), directory, options, std::move(done), chosen);
}

PDFExport::Bytes PDFExport::pdfWaiting(const std::u16string& html,
                                       const std::optional<std::u16string>& directory, const Options& options,
                                       HtmlToPdf* printer) {
    Result result;
    QEventLoop loop;
    bool finished = false;
    pdf(
        html, directory, options,
        [&](Result answer) {
            result = std::move(answer);
            finished = true;
            loop.quit();
        },
        printer);
    if (!finished) loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (result.failure) throw Failure(utf16ToUtf8(*result.failure));
    return result.bytes;
}

} // namespace quivane
