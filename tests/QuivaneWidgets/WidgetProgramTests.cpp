/*
 * Runs the widgets program as a child process to check its dump, its rendered images and its
 * refusal of bad options, then drives a WidgetWindow inside the test process. Both read snapshot
 * files from a temporary folder: the child finds it through its environment, the window through
 * its options. The clock is fixed wherever exact times are compared, and the window test needs
 * application() before it creates the window.
 */
#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuivaneWidgets/WidgetWindow.h"
#include "WidgetTesting.h"
#include "tests/CompanionTesting.h"

namespace quivane {
namespace {

using testing::at;
namespace fs = std::filesystem;

QApplication& application() {
    // QApplication keeps references to argc and argv, so they must live as long as it does. It is
    // created on the first call, handed out again afterwards and never deleted.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::string agenda(const char16_t* firstTitle) {
    AgendaSnapshot s = sampleAgenda(at("2026-03-02T10:00:00Z"), CalendarContext::utc());
    // Row 1 is the first one the today widget lists at 10:00, so its title and link can be checked
    // as item 0.
    s.days[0].rows[1].title = firstTitle;
    s.days[0].rows[1].path = u"/srv/My Notes/a.org";
    s.days[0].rows[1].offset = 120;
    return s.encode();
}

std::vector<std::string> envFor(const testing::WidgetsFolder& folder) {
    // The data directory is the parent of the Widgets folder. TZ=UTC keeps the child's day limits
    // equal to the expected times, and the offscreen platform lets it run without a display.
    return {"QUIVANE_DATA_DIR=" + folder.path.parent_path().string(), "TZ=UTC", "QT_QPA_PLATFORM=offscreen"};
}

TEST(WidgetProgram, DumpsEveryWidgetsTimelineFromTheFolderWithoutWritingIt) {
    testing::WidgetsFolder folder("widgets-dump");
    folder.write("agenda.json", agenda(u"Review the draft"));
    // A read-only folder makes an attempt to add a file fail for an ordinary user. Root is not
    // held back by the mode, so the folder's modification time and its file count are compared as
    // well.
    ASSERT_EQ(::chmod(folder.path.c_str(), 0555), 0);
    const auto before = fs::last_write_time(folder.path);
    const auto r = quivane::testing::runProcess(QUIVANE_WIDGETS, {"--dump", "--now", "2026-03-02T10:00:00Z"},
                                                envFor(folder));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fs::last_write_time(folder.path), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
    const auto json = nlohmann::json::parse(r.out);
    const auto& widgets = json.at("widgets");
    ASSERT_EQ(widgets.size(), 3u);
    EXPECT_EQ(widgets[0].at("kind"), "dulvo.quivane.today");
    // The widget changes one minute after an entry is over: 12:01 for the one that ends at 12:00,
    // 14:01 for the one at 14:00, and then at midnight.
    EXPECT_EQ(widgets[0].at("timeline"), (nlohmann::json{"2026-03-02T10:00:00Z", "2026-03-02T12:01:00Z",
                                                         "2026-03-02T14:01:00Z", "2026-03-03T00:00:00Z"}));
    EXPECT_EQ(widgets[0].at("entries")[0].at("items")[0].at("url"),
              "quivane://entry?path=/srv/My%20Notes/a.org&offset=120");
    EXPECT_EQ(widgets[1].at("kind"), "dulvo.quivane.habits");
    // No habits file was written, yet the timeline keeps its eight entries and shows a message.
    EXPECT_EQ(widgets[1].at("timeline").size(), 8u);
    EXPECT_EQ(widgets[1].at("entries")[0].at("message").at("text"), "Open quivane to show your habits here.");
    EXPECT_EQ(widgets[2].at("description"), "The next agenda entry, or how many are open today.");
    // Entry 1 is the 12:01 one, where item 0 is the time and item 1 the title.
    EXPECT_EQ(widgets[2].at("entries")[1].at("items")[1].at("text"), "Dentist");

    // Options the widget does not have are refused.
    EXPECT_EQ(quivane::testing::runProcess(
                  QUIVANE_WIDGETS, {"--kind", "today", "--family", "inline", "--dump"}, envFor(folder))
                  .code,
              2);
}

TEST(WidgetProgram, RendersAnEntryInEitherAppearance) {
    testing::WidgetsFolder folder("widgets-render");
    std::set<QRgb> corners;
    for (const char* appearance : {"light", "dark"}) {
        // The image goes beside the Widgets folder, inside the directory that is removed with it.
        const fs::path out = folder.path.parent_path() / (std::string(appearance) + ".png");
        const auto r = quivane::testing::runProcess(QUIVANE_WIDGETS,
                                                    {"--kind", "habits", "--family", "small", "--preview",
                                                     "--appearance", appearance, "--render", out.string()},
                                                    envFor(folder));
        ASSERT_EQ(r.code, 0) << r.err;
        QImage image(QString::fromStdString(out.string()));
        ASSERT_EQ(image.size(), QSize(340, 340));
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        // A blank or single-coloured image would pass the size check, so every third pixel is
        // sampled and more than 20 colours are required.
        EXPECT_GT(colours.size(), 20u);
        corners.insert(image.pixel(170, 4));
    }
    EXPECT_EQ(corners.size(), 2u) << "light and dark backgrounds differ";
}

TEST(WidgetWindow, FollowsTheFolderAndOpensTheClickedRow) {
    application();
    testing::WidgetsFolder folder("widgets-window");
    folder.write("agenda.json", agenda(u"Review the draft"));
    // The window's callback holds a reference to this list, so it is declared first and outlives
    // the window.
    std::vector<QString> opened;
    WidgetWindow::Options options;
    options.kind = WidgetKind::today;
    options.family = WidgetFamily::medium;
    options.folder = folder.path;
    options.scheme = ColorScheme::light;
    options.calendar = CalendarContext::utc();
    WidgetWindow window(
        options, [] { return at("2026-03-02T10:00:00Z"); },
        [&](const QString& url) { opened.push_back(url); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // repaint() draws at once instead of waiting for the event loop, so the click targets are read
    // after a complete paint.
    window.repaint();
    ASSERT_FALSE(window.targets().empty());
    QTest::mouseClick(&window, Qt::LeftButton, {}, window.targets()[0].rect.center().toPoint());
    // Four pixels above the bottom edge lies outside the rows, so this click opens the link of the
    // widget as a whole.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(window.width() / 2, window.height() - 4));
    EXPECT_EQ(opened, (std::vector<QString>{"quivane://entry?path=/srv/My%20Notes/a.org&offset=120",
                                            "quivane://agenda"}));

    folder.replace("agenda.json", agenda(u"Review the second draft"));
    // The wait keeps the event loop running, which lets the window notice the change; it gives up
    // after a second.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window.view().items[0].row.title.text == u"Review the second draft"; }, 1000));
    // Losing the file must bring back the message, not leave the old rows standing.
    fs::remove(folder.path / "agenda.json");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.view().message.has_value(); }, 1000));
}

} // namespace
} // namespace quivane
