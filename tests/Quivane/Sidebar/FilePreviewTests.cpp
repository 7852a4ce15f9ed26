/*
 * Drives one FilePreview widget over five real files in a temporary folder and checks whether it
 * settles on the picture, the pdf or the plain details. The widget is reused from path to path, so
 * each case after the first also covers leaving the previous file. At the end both buttons are
 * clicked through the window, and the path each callback received is compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "Quivane/Shared/FilePreview.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

struct Files {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    fs::path root = fs::temp_directory_path() / ("quivane-preview-" + std::to_string(::getpid()));
    Files() { fs::create_directories(root); }
    ~Files() {
        std::error_code error;
        // The overload taking an error code reports failure without throwing, which a destructor
        // must not do.
        fs::remove_all(root, error);
    }
    std::u16string path(const char* name) const { return (root / name).u16string(); }
};

TEST(FilePreview, PicturesAndPdfPagesShowElseTheFilesDetails) {
    testing::app();
    const Files f;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdU16String(f.path("photo.png"))));
    {
        // The painter is destroyed before the writer, in reverse order of declaration, so the PDF
        // is complete on disk when this scope ends.
        QPdfWriter writer(QString::fromStdU16String(f.path("paper.pdf")));
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("Quarterly plan"));
    }
    // The stream is a temporary that closes at the end of the statement; its five characters give
    // the "5 bytes" expected below.
    std::ofstream(f.root / "backup.zip", std::ios::binary) << "hello";
    std::ofstream(f.root / "broken.png", std::ios::binary) << "not a picture";
    ASSERT_EQ(::mkfifo((f.root / "pipe.png").c_str(), 0600), 0);

    std::vector<std::u16string> opened, revealed;
    FilePreview preview([&](const std::u16string& p) { opened.push_back(p); },
                        [&](const std::u16string& p) { revealed.push_back(p); });
    preview.resize(600, 500);
    preview.show();
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {{"photo.png", "picture"},
                 {"paper.pdf", "pdf"},
                 {"backup.zip", "file"},
                 {"broken.png", "file"},
                 {"pipe.png", "file"}}; // a pipe is never read, so nothing blocks
    for (const auto& c : cases) {
        preview.setPath(f.path(c.name));
        EXPECT_EQ(preview.shown(), c.shown) << c.name;
    }
    // The loop ended on the pipe, so the archive is chosen again before its details are read.
    preview.setPath(f.path("backup.zip"));
    const QStringList details = preview.details()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(details.size(), 3) << preview.details()->text().toStdString();
    EXPECT_EQ(details[0], "backup.zip");
    EXPECT_EQ(details[1], "5 bytes");
    EXPECT_FALSE(details[2].isEmpty()); // the type's own name

    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    // Each button is clicked once, at its centre mapped into the preview's coordinates, so each
    // callback should have recorded exactly one path.
    for (QPushButton* button : preview.findChildren<QPushButton*>()) {
        QTest::mouseClick(preview.windowHandle(), Qt::LeftButton, {},
                          button->mapTo(&preview, button->rect().center()));
    }
    EXPECT_EQ(opened, (std::vector<std::u16string>{f.path("backup.zip")}));
    EXPECT_EQ(revealed, (std::vector<std::u16string>{f.path("backup.zip")}));
    QStringList buttons;
    for (QPushButton* button : preview.findChildren<QPushButton*>())
        buttons << button->text();
    EXPECT_EQ(buttons, (QStringList{"Open with Default App", "Show in File Manager"}));
}

} // namespace
} // namespace quivane
