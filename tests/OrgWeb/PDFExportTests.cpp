#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include <QTimer>

#include <poppler/qt6/poppler-annotation.h>
#include <poppler/qt6/poppler-qt6.h>

#include <gtest/gtest.h>

#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Support/Utf.h"
#include "OrgWeb/PDFExport.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::u16string page(const std::u16string& head, const std::u16string& body) {
    return u"<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n" + head + u"</head>\n<body>\n" +
           body + u"\n</body>\n</html>\n";
}

// Work folders go to a runtime folder of the test's own, so that what is
// left behind can be seen.
class PDFExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quivane-pdf-test-XXXXXX";
        runtime = ::mkdtemp(pattern);
        kept = std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR"))
                                              : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override {
        if (kept)
            ::setenv("XDG_RUNTIME_DIR", kept->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(runtime);
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(runtime))
            if (entry.path().filename().string().starts_with("quivane-"))
                names.push_back(entry.path().filename());
        return names;
    }
    fs::path runtime;
    std::optional<std::string> kept;
};

std::unique_ptr<Poppler::Document> open(const PDFExport::Bytes& bytes) {
    return Poppler::Document::loadFromData(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

// A printer that keeps what it was handed and answers with given bytes.
struct RecordingPrinter : HtmlToPdf {
    explicit RecordingPrinter(PageOutcome given) : answer(std::move(given)) {}
    std::string page;
    mode_t folderMode = 0;
    QPageLayout layout;
    PageOutcome answer;
    void print(const fs::path& file, const QPageLayout& given,
               std::function<void(PageOutcome)> done) override {
        page = readAll(file);
        struct stat info {};
        ::stat(file.parent_path().c_str(), &info);
        folderMode = info.st_mode & 07777;
        layout = given;
        QTimer::singleShot(0, [done, answer = answer] { done(answer); });
    }
};

TEST(PDFExportStyle, PrintStyleAndFontRule) {
    const std::u16string plain = PDFExport::css({});
    EXPECT_EQ(plain.size(), 515u);
    // The page's last blocks keep no bottom margin to start a page with.
    EXPECT_NE(plain.find(u"> :last-child > :last-child { margin-bottom: 0; }\n"), std::u16string::npos);
    EXPECT_TRUE(plain.starts_with(u"<style media=\"all\">\n:root { color-scheme: light; }\n"));
    EXPECT_TRUE(plain.ends_with(u"pre { white-space: pre-wrap; overflow-wrap: anywhere; }\n</style>"));
    PDFExportOptions options;
    options.font = u"Foo \"Bar\"";
    const std::u16string styled = PDFExport::css(options);
    EXPECT_EQ(styled, plain.substr(0, plain.size() - 8) +
                          u"body { font-family: \"Foo Bar\", -apple-system, sans-serif; }\n</style>");
}

TEST(PDFExportStyle, NumbersOnlyWhatPopplerReads) {
    const PDFExport::Bytes garbage{'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'};
    EXPECT_EQ(PDFExport::numberPages(garbage, 50), garbage);
}

TEST_F(PDFExportTest, MathJaxMissingStopsBeforeAnythingIsMade) {
    const auto kept = PDFExport::mathJaxURL;
    PDFExport::mathJaxURL.reset();
    try {
        PDFExport::pdfWaiting(page(std::u16string(HTMLExport::mathJaxScript), u"<p>\\(x\\)</p>"),
                              std::nullopt, {});
        ADD_FAILURE() << "no failure";
    } catch (const PDFExport::Failure& failure) {
        EXPECT_STREQ(failure.what(), "MathJax is missing from the app.");
    }
    PDFExport::mathJaxURL = kept;
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PDFExportTest, ThePagePrintedIsSelfContained) {
    const fs::path docs = runtime / "my docs";
    fs::create_directories(docs);
    { std::ofstream(docs / "picture.png", std::ios::binary) << "PNGDATA"; }
    const fs::path script = runtime / "tex-svg-full.js";
    { std::ofstream(script) << "window.typeset = 1;"; }
    const auto kept = PDFExport::mathJaxURL;
    PDFExport::mathJaxURL = script;

    RecordingPrinter printer(PageOutcome{{}, QByteArray("%PDF-1.4 fake"), std::nullopt});
    PDFExportOptions options;
    options.margin = -5;
    options.pageNumbers = false;
    const std::u16string html =
        page(std::u16string(HTMLExport::mathJaxScript) + u"\n",
             u"<img src=\"picture.png\"><img src=\"/dev/zero\"><img src=\"https://example.com/x.png\">");
    const PDFExport::Bytes bytes = PDFExport::pdfWaiting(html, docs.u16string(), options, &printer);
    PDFExport::mathJaxURL = kept;

    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "%PDF-1.4 fake");
    EXPECT_EQ(printer.folderMode, 0700u);
    EXPECT_TRUE(leftovers().empty());
    const std::string& text = printer.page;
    EXPECT_NE(text.find("<head>\n<base href=\"file://" +
                        QUrl::fromLocalFile(QString::fromStdString(docs.string()))
                            .toString(QUrl::FullyEncoded)
                            .toStdString()
                            .substr(7) +
                        "/\">"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<script id=\"MathJax-script\">window.typeset = 1;</script>"), std::string::npos);
    EXPECT_EQ(text.find("cdn.jsdelivr"), std::string::npos);
    EXPECT_NE(text.find(utf16ToUtf8(PDFExport::css({})) + "\n</head>"), std::string::npos);
    EXPECT_NE(text.find("<img src=\"data:image/png;base64,UE5HREFUQQ==\">"), std::string::npos);
    EXPECT_NE(text.find("<img src=\"/dev/zero\">"), std::string::npos);
    EXPECT_NE(text.find("<img src=\"https://example.com/x.png\">"), std::string::npos);
    EXPECT_EQ(printer.layout.margins(QPageLayout::Point), QMarginsF(0, 0, 0, 0));
    EXPECT_EQ(printer.layout.pageSize().id(), QPageSize::A4);
}

TEST_F(PDFExportTest, PrinterFailuresReachTheCaller) {
    RecordingPrinter printer(PageOutcome{{}, {}, QStringLiteral("The PDF couldn't be made.")});
    try {
        PDFExport::pdfWaiting(page(u"", u"<p>x</p>"), std::nullopt, {}, &printer);
        ADD_FAILURE() << "no failure";
    } catch (const PDFExport::Failure& failure) {
        EXPECT_STREQ(failure.what(), "The PDF couldn't be made.");
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PDFExportTest, TwelvePagesTwelveNumbers) {
    std::u16string body;
    for (int i = 1; i <= 12; ++i)
        body += u"<div style=\"break-after: page\">Page " + utf8ToUtf16(std::to_string(i)) + u"</div>\n";
    for (const int margin : {50, 0}) {
        PDFExportOptions options;
        options.margin = margin;
        const PDFExport::Bytes bytes = PDFExport::pdfWaiting(page(u"", body), std::nullopt, options);
        const auto document = open(bytes);
        ASSERT_TRUE(document);
        ASSERT_EQ(document->numPages(), 12);
        const double above = margin == 50 ? 18 : 4;
        for (int i = 0; i < 12; ++i) {
            const auto sheet = document->page(i);
            const QSizeF size = sheet->pageSizeF();
            EXPECT_NEAR(size.width(), 595.3, 0.5);
            EXPECT_NEAR(size.height(), 841.9, 0.5);
            const auto annotations = sheet->annotations();
            ASSERT_EQ(annotations.size(), 1u) << "page " << i + 1;
            const auto& number = annotations.front();
            ASSERT_EQ(number->subType(), Poppler::Annotation::AText);
            const auto* text = static_cast<const Poppler::TextAnnotation*>(number.get());
            EXPECT_EQ(text->textType(), Poppler::TextAnnotation::InPlace);
            EXPECT_EQ(text->contents(), QString::number(i + 1));
            EXPECT_EQ(text->inplaceAlign(), Poppler::TextAnnotation::InplaceAlignCenter);
            EXPECT_TRUE(number->flags() & Poppler::Annotation::DenyWrite);
            EXPECT_EQ(number->style().width(), 0);
            EXPECT_EQ(text->textFont().pointSize(), 9);
            EXPECT_NEAR(text->textColor().redF(), 0.5, 0.01);
            EXPECT_EQ(text->textColor().redF(), text->textColor().blueF());
            const QRectF box = number->boundary();
            EXPECT_NEAR(box.width() * size.width(), 80, 0.01);
            EXPECT_NEAR(box.height() * size.height(), 14, 0.01);
            EXPECT_NEAR((box.left() + box.width() / 2) * size.width(), size.width() / 2, 0.01);
            EXPECT_NEAR(size.height() - box.bottom() * size.height(), above, 0.01);
            EXPECT_TRUE(sheet->text(QRectF()).contains(QStringLiteral("Page %1").arg(i + 1)));
        }
    }
    EXPECT_TRUE(leftovers().empty());
}

// A document whose text ends near the foot of a page prints no page after
// it that would hold only its number: on Letter paper the code block that
// ends this one came within its own bottom margin of the foot.
TEST_F(PDFExportTest, NothingFollowsTheLastLineOnAPageOfItsOwn) {
    const std::u16string text =
        u"#+TITLE: Seed library\n\n* Goals\nThe seed library lends seeds in spring and takes saved seeds "
        u"back in "
        u"autumn.\nProgress is tracked in [[file:journal.org][the journal]].\n\n* Inventory\n"
        u"| Crop     | Variety        | Packets | Saved back "
        u"|\n|----------+----------------+---------+------------|\n"
        u"| Bean     | Borlotto       |      24 |         18 |\n| Tomato   | Green Zebra    |      40 |      "
        u"   11 |\n"
        u"| Squash   | Uchiki Kuri    |      12 |          9 "
        u"|\n|----------+----------------+---------+------------|\n"
        u"| Total    |                |      76 |         38 |\n\n* Tasks\n** TODO Print the lending cards "
        u":print:\n"
        u"** TODO Count the returned packets\n\n* Return rate\n#+BEGIN_SRC python :results output\n"
        u"packets = {\"Bean\": (24, 18), \"Tomato\": (40, 11), \"Squash\": (12, 9)}\n"
        u"for crop, (lent, back) in packets.items():\n    print(f\"{crop:8} {back / "
        u"lent:.0%}\")\n#+END_SRC\n";
    const std::u16string exported =
        HTMLExport::page(text, u"project", OrgSettings::defaults(), std::nullopt,
                         std::chrono::system_clock::time_point{}, false, std::nullopt, u"en");
    const char* kept = std::getenv("LC_ALL");
    const std::optional<std::string> before = kept ? std::optional<std::string>(kept) : std::nullopt;
    ::setenv("LC_ALL", "en_US.UTF-8", 1); // Letter paper
    const auto document = open(PDFExport::pdfWaiting(exported, std::nullopt, PDFExportOptions{}));
    if (before)
        ::setenv("LC_ALL", before->c_str(), 1);
    else
        ::unsetenv("LC_ALL");
    ASSERT_TRUE(document);
    EXPECT_NEAR(document->page(0)->pageSizeF().height(), 792, 0.5);
    EXPECT_EQ(document->numPages(), 1);
    EXPECT_TRUE(document->page(0)->text(QRectF()).contains(QStringLiteral("Return rate")));
}

TEST_F(PDFExportTest, PageScriptsReadNoFilesAndPicturesDontHang) {
    const std::u16string script =
        u"<script>let got = 'BLOCKED'; try { const x = new XMLHttpRequest();"
        u" x.open('GET', 'file:///etc/hostname', false); x.send(); got = 'GOT[' + x.responseText + ']'; }"
        u" catch (e) {} document.addEventListener('DOMContentLoaded', () => {"
        u" document.getElementById('out').textContent = got; });</script>\n";
    PDFExportOptions options;
    options.pageNumbers = false;
    const PDFExport::Bytes bytes = PDFExport::pdfWaiting(
        page(script, u"<p id=\"out\">waiting</p><img src=\"/dev/zero\">"), u"/", options);
    const auto document = open(bytes);
    ASSERT_TRUE(document);
    const QString text = document->page(0)->text(QRectF());
    EXPECT_TRUE(text.contains(QStringLiteral("BLOCKED"))) << text.toStdString();
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PDFExportTest, MathIsTypesetBeforePrinting) {
    ASSERT_TRUE(PDFExport::mathJaxURL) << "MathJax is not among the test's resources";
    PDFExportOptions options;
    options.pageNumbers = false;
    const PDFExport::Bytes bytes = PDFExport::pdfWaiting(
        page(std::u16string(HTMLExport::mathJaxScript) + u"\n", u"<p>Before \\(a^2+b^2\\) after</p>"),
        std::nullopt, options);
    const auto document = open(bytes);
    ASSERT_TRUE(document);
    const QString text = document->page(0)->text(QRectF());
    EXPECT_TRUE(text.contains(QStringLiteral("Before"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("a^2"))) << text.toStdString();

    // The same through a page the HTML exporter made, with its own MathJax settings.
    const std::u16string exported =
        HTMLExport::page(u"* Math\nInline \\(c^2\\) here.\n", u"Math", OrgSettings::defaults(), std::nullopt,
                         std::chrono::system_clock::time_point{}, false, std::nullopt, u"en");
    ASSERT_NE(exported.find(HTMLExport::mathJaxScript), std::u16string::npos);
    const auto typeset = open(PDFExport::pdfWaiting(exported, std::nullopt, options));
    ASSERT_TRUE(typeset);
    const QString math = typeset->page(0)->text(QRectF());
    EXPECT_TRUE(math.contains(QStringLiteral("Inline"))) << math.toStdString();
    EXPECT_FALSE(math.contains(QStringLiteral("c^2"))) << math.toStdString();
}

} // namespace
} // namespace quivane
