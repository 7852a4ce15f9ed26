#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>
#include <unistd.h>

#include "OrgApp/Preferences/SettingsKeys.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgCore/Keymap/Presets.h"
#include "Quivane/Settings/AppIconGrid.h"
#include "Quivane/Settings/SettingsBinder.h"
#include "Quivane/Settings/SettingsWindow.h"
#include "Quivane/Settings/ThemePicker.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A settings window on a store in a private configuration folder.
struct Fixture {
    fs::path root = fs::temp_directory_path() / ("quivane-settings-" + std::to_string(::getpid()));
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<AppCommands> hub;
    std::vector<std::u16string> opened;
    std::vector<ChoiceSetting::Choice> calendars;
    std::unique_ptr<SettingsWindow> window;

    Fixture() {
        testing::app();
        fs::remove_all(root);
        fs::create_directories(root / "config");
        ::setenv("QUIVANE_CONFIG_DIR", (root / "config").c_str(), 1);
        store = std::make_unique<SettingsStore>(root / "config/settings.json");
        hub = std::make_unique<AppCommands>();
    }
    ~Fixture() {
        window.reset();
        ::unsetenv("QUIVANE_CONFIG_DIR");
        fs::remove_all(root);
    }
    SettingsWindow& open() {
        SettingsWindow::Context context;
        context.store = store.get();
        context.commands = hub.get();
        context.openWindow = [this](const std::u16string& scene) { opened.push_back(scene); };
        context.fonts =
            FontLists{{QStringLiteral("Mono A"), QStringLiteral("Mono B")}, {QStringLiteral("Serif C")}};
        ChoiceSource source;
        source.requestAccess = [] { return true; };
        source.choices = [this] { return calendars; };
        source.folder = root / "Calendars";
        context.calendars = source;
        window = std::make_unique<SettingsWindow>(std::move(context));
        window->show();
        QApplication::processEvents();
        return *window;
    }
    template <typename T = QWidget> T* find(const char* name) const {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void tab(const char* name) {
        const auto& names = SettingsKeys::tabs();
        const int index = static_cast<int>(
            std::find(names.begin(), names.end(), QString::fromLatin1(name).toStdU16String()) -
            names.begin());
        QTabBar* bar = window->tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        QApplication::processEvents();
    }
    // Turns of the loop the writes of a turn wait for.
    void settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
};

void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    // A check box or radio button answers on its mark and text, at its left.
    const bool mark = qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {},
                      mark ? QPoint(8, widget->height() / 2) : widget->rect().center());
    QApplication::processEvents();
}

TEST(SettingsWindow, OpeningWritesNothingAndShowsStoredValuesAsTheyAre) {
    Fixture f;
    f.store->set("fillColumn", std::int64_t{20});
    f.store->set("tagsColumn", std::int64_t{5});
    f.store->set("logDone", std::u16string(u"bogus"));
    f.store->set("clockIdleTime", std::int64_t{0});
    f.store->set("agendaStartOffset", std::int64_t{-3});
    f.store->set("themeTextWidth", std::int64_t{72});
    const std::string before = read(f.root / "config/settings.json");
    SettingsWindow& window = f.open();
    f.settle();
    EXPECT_EQ(read(f.root / "config/settings.json"), before);
    EXPECT_EQ(window.width(), 600);
    EXPECT_EQ(window.tabs()->currentIndex(), 0);

    f.tab("editing");
    auto* fill = f.find<Stepper>("fillColumn");
    EXPECT_EQ(fill->label()->text(), "M-q fills to column 20");
    EXPECT_EQ(f.find<QComboBox>("tagsColumn")->currentIndex(), -1);
    EXPECT_EQ(f.find<QComboBox>("logDone")->currentIndex(), -1);
    EXPECT_EQ(f.store->string("logDone"), u"bogus");
    click(fill->up());
    EXPECT_EQ(f.store->integer("fillColumn"), 40);
    EXPECT_EQ(fill->label()->text(), "M-q fills to column 40");

    f.tab("agenda");
    EXPECT_EQ(f.find<Stepper>("agendaStartOffset")->label()->text(), "Agenda starts 3 days before today");
    auto* idle = f.find<Stepper>("clockIdleTime");
    EXPECT_EQ(idle->label()->text(), "After 1 minute without keyboard or mouse input");
    EXPECT_FALSE(idle->isEnabled());
    auto* idleBox = f.find<QCheckBox>("clockIdleTime");
    click(idleBox);
    EXPECT_EQ(f.store->integer("clockIdleTime"), 15);
    EXPECT_TRUE(idle->isEnabled());
    click(idleBox);
    EXPECT_EQ(f.store->integer("clockIdleTime"), 0);
    auto* offset = f.find<Stepper>("agendaStartOffset");
    for (int i = 0; i < 5; ++i)
        click(offset->up());
    EXPECT_EQ(f.store->integer("agendaStartOffset"), 0);
    EXPECT_EQ(offset->label()->text(), "Agenda starts today");

    f.tab("appearance");
    auto* width = f.find<QComboBox>("themeTextWidth");
    EXPECT_EQ(width->currentText(), "72 columns");
    EXPECT_EQ(width->currentIndex(), width->count() - 1);
    EXPECT_EQ(width->itemText(width->count() - 2), "120 columns");

    f.tab("general");
    auto* meta = f.find<QComboBox>("optionAsMeta");
    EXPECT_EQ(meta->currentText(), "Left Alt");
    meta->setFocus();
    QTest::keyClick(meta, Qt::Key_Down);
    QTest::keyClick(meta, Qt::Key_Down);
    EXPECT_EQ(f.store->integer("optionAsMeta"), 3);
    QTest::keyClick(meta, Qt::Key_Down);
    EXPECT_EQ(f.store->integer("optionAsMeta"), 0);

    click(f.find("editConfig"));
    EXPECT_EQ(f.opened, std::vector<std::u16string>{u"main"});
    ASSERT_TRUE(f.hub->jumpRequest());
    EXPECT_EQ(f.hub->jumpRequest()->path, (f.root / "config/config.toml").u16string());
    EXPECT_EQ(f.hub->jumpRequest()->offset, 0);
}

TEST(SettingsWindow, OpeningOnAnUntouchedStoreWritesNoFile) {
    Fixture f;
    f.store->set("settingsTab", std::u16string(u"updates"));
    const std::string before = read(f.root / "config/settings.json");
    SettingsWindow& window = f.open();
    f.settle();
    EXPECT_EQ(window.tabs()->currentIndex(), 0); // an unknown tab shows General
    EXPECT_EQ(read(f.root / "config/settings.json"), before);
    EXPECT_EQ(f.store->string("settingsTab"), u"updates");
    const auto radios = f.find("saveMode")->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 2);
    EXPECT_TRUE(radios[0]->isChecked());
    click(radios[1]);
    EXPECT_EQ(f.store->string("saveMode"), u"explicit");
    click(radios[1]);
    EXPECT_TRUE(radios[1]->isChecked());
    EXPECT_FALSE(radios[0]->isChecked());
    f.store->set("saveMode", std::u16string(u"manual"));
    EXPECT_FALSE(radios[0]->isChecked() || radios[1]->isChecked());
    // The defaults as the controls show them.
    EXPECT_EQ(f.find<QComboBox>("keymap")->currentText(), "Emacs");
    EXPECT_TRUE(f.find<QCheckBox>("showHiddenFiles")->isChecked());
    EXPECT_FALSE(f.find<QCheckBox>("menuBarItem")->isChecked());
    f.tab("capture");
    EXPECT_TRUE(f.find<QCheckBox>("globalCapture")->isChecked());
    EXPECT_EQ(f.store->string("settingsTab"), u"capture");
}

TEST(SettingsWindow, ControlsFollowChangesMadeElsewhereAndStoreWhatWasTyped) {
    Fixture f;
    f.store->set("settingsTab", std::u16string(u"editing"));
    SettingsWindow& window = f.open();
    EXPECT_EQ(window.tabs()->currentIndex(), 1);
    auto* drawer = f.find<QCheckBox>("logIntoDrawer");
    f.store->set("logIntoDrawer", std::u16string(u"NOTES"));
    EXPECT_TRUE(drawer->isChecked());
    click(drawer);
    EXPECT_EQ(f.store->string("logIntoDrawer"), u"");
    click(drawer);
    EXPECT_EQ(f.store->string("logIntoDrawer"), u"LOGBOOK");
    f.store->set("tagsColumn", std::int64_t{0});
    EXPECT_EQ(f.find<QComboBox>("tagsColumn")->currentText(), "One space after the title");

    auto* keywords = f.find<QPlainTextEdit>("todoKeywords");
    EXPECT_EQ(keywords->toPlainText(), "TODO | DONE");
    keywords->setFocus();
    QTest::keyClick(keywords, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(keywords, Qt::Key_Return);
    QTest::keyClicks(keywords, QString::fromUtf16(u"A\u00a0B | C"));
    EXPECT_EQ(f.store->string("todoKeywords"), u"TODO | DONE\nA\u00a0B | C");
    // The caret stays where the typing left it.
    EXPECT_EQ(keywords->textCursor().position(), keywords->document()->characterCount() - 1);
}

// The explicit save choice names the key that saves in the preset in force
// (the preset's own, else Ctrl+S where the text leaves it to the menu), and
// follows a change of preset.
TEST(SettingsWindow, TheExplicitSaveChoiceNamesThePresetsSaveKey) {
    const auto use = [](AppCommands& hub, const Keymap& keymap, bool modal) {
        hub.setKeymap(keymap);
        hub.setModal(modal);
    };
    // The Emacs keys with C-x C-s unbound: Ctrl+S is still the search's, so no key saves.
    std::vector<std::u16string> problems;
    const Keymap unbound = Keymap::layered(
        {KeymapPreset(KeymapPreset::emacs).keymap(),
         Keymap(u"[[bind]]\nkeys = \"C-x C-s\"\ncommand = \"none\"\n", problems)});
    struct Case {
        const char* name;
        Keymap keymap;
        bool modal;
        const char* shown;
    };
    const Case cases[] = {
        {"emacs", KeymapPreset(KeymapPreset::emacs).keymap(), false, "Only with File ▸ Save (Ctrl+X Ctrl+S)"},
        {"mac", KeymapPreset(KeymapPreset::mac).keymap(), false, "Only with File ▸ Save (Ctrl+S)"},
        {"doom", KeymapPreset(KeymapPreset::doom).keymap(), true,
         "Only with File ▸ Save (Ctrl+X Ctrl+S, Space B S)"},
        {"emacs without C-x C-s", unbound, false, "Only with File ▸ Save"},
    };
    Fixture f;
    use(*f.hub, cases[0].keymap, cases[0].modal);
    SettingsWindow& window = f.open();
    QRadioButton* explicitly = nullptr;
    QWidget* saveMode = window.findChild<QWidget*>(QStringLiteral("saveMode"));
    ASSERT_TRUE(saveMode);
    for (QRadioButton* button : saveMode->findChildren<QRadioButton*>())
        if (button->text().startsWith(QStringLiteral("Only"))) explicitly = button;
    ASSERT_TRUE(explicitly);
    // Each preset in turn while the window is open, then the first again.
    for (const Case& c : {cases[0], cases[1], cases[2], cases[3], cases[0]}) {
        SCOPED_TRACE(c.name);
        use(*f.hub, c.keymap, c.modal);
        EXPECT_EQ(explicitly->text().toStdString(), c.shown);
    }
}

// What a person changes a setting with.
bool isControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const Stepper*>(widget);
}

// Tab goes round every control of every tab, Ctrl+Tab goes on to the next
// tab, and a choice among radio buttons moves with the arrows.
TEST(SettingsWindow, EveryControlIsReachedByTabAndChangedByTheKeyboard) {
    Fixture f;
    SettingsWindow& window = f.open();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QSize size = window.size();
    for (int index = 0; index < window.tabs()->count(); ++index) {
        ASSERT_EQ(window.tabs()->currentIndex(), index);
        EXPECT_EQ(window.size(), size) << "tab " << index; // one size for every tab
        QWidget* page = window.tabs()->currentWidget();
        std::set<QWidget*> reached;
        for (int press = 0; press < 200; ++press) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
            reached.insert(QApplication::focusWidget());
        }
        // The rest of a group of choices comes by the arrows from the one Tab stops at.
        for (QWidget* stop : std::set<QWidget*>(reached)) {
            auto* button = qobject_cast<QAbstractButton*>(stop);
            if (!button || !button->isCheckable() || !(button->autoExclusive() || button->group())) continue;
            button->setFocus();
            for (int press = 0; press < 16; ++press) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
                reached.insert(QApplication::focusWidget());
            }
        }
        for (QWidget* control : page->findChildren<QWidget*>()) {
            if (!isControl(control) || !control->isVisibleTo(page) || !control->isEnabled()) continue;
            if (qobject_cast<Stepper*>(control->parentWidget()) && reached.count(control->parentWidget()))
                continue;
            EXPECT_TRUE(reached.count(control))
                << "tab " << index << ": " << control->metaObject()->className() << " "
                << control->objectName().toStdString() << " "
                << control->property("text").toString().toStdString();
        }
        if (index + 1 < window.tabs()->count()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        }
    }

    // Save files: Tab stops at the chosen way, the arrows choose the other and back.
    f.tab("general");
    const auto radios = f.find("saveMode")->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 2);
    radios[0]->setFocus();
    QTest::keyClick(radios[0], Qt::Key_Down);
    EXPECT_EQ(f.store->string("saveMode"), u"explicit");
    EXPECT_TRUE(radios[1]->hasFocus() && radios[1]->isChecked());
    QTest::keyClick(radios[1], Qt::Key_Up);
    EXPECT_NE(f.store->string("saveMode"), u"explicit");
    EXPECT_TRUE(radios[0]->isChecked());
    // Space turns a check box.
    auto* hidden = f.find<QCheckBox>("showHiddenFiles");
    hidden->setFocus();
    QTest::keyClick(hidden, Qt::Key_Space);
    EXPECT_EQ(f.store->boolean("showHiddenFiles"), false);
}

// Every control of every tab lies inside the window's fixed width: a long
// label wraps instead of pushing the tab, and the controls beside it, out.
TEST(SettingsWindow, EveryTabFitsTheWindowsWidth) {
    Fixture f;
    f.store->set("calendarEvents", true);
    SettingsWindow& window = f.open();
    window.resize(window.width(), 760);
    for (const char* name : {"general", "editing", "appearance", "agenda", "capture"}) {
        SCOPED_TRACE(name);
        f.tab(name);
        auto* scroll = qobject_cast<QScrollArea*>(window.tabs()->currentWidget());
        ASSERT_TRUE(scroll && scroll->widget());
        QApplication::processEvents();
        const int room = scroll->viewport()->width();
        EXPECT_LE(scroll->widget()->width(), room);
        for (QWidget* control : scroll->widget()->findChildren<QWidget*>()) {
            if (!control->isVisibleTo(scroll->widget())) continue;
            const QRect at(control->mapTo(scroll->widget(), QPoint(0, 0)), control->size());
            EXPECT_LE(at.right(), room) << control->metaObject()->className() << " "
                                        << control->objectName().toStdString();
        }
    }
}

// The agenda tab names this system's calendar folders, not another
// system's apps, and counts one minute as one.
TEST(SettingsWindow, TheAgendaTabSpeaksOfThisSystem) {
    Fixture f;
    f.store->set("reminderLead", std::int64_t{1});
    f.store->set("clockIdleTime", std::int64_t{1});
    SettingsWindow& window = f.open();
    f.tab("agenda");
    QStringList texts;
    QWidget* page = window.tabs()->currentWidget();
    for (QCheckBox* box : page->findChildren<QCheckBox*>()) texts << box->text();
    for (QLabel* label : page->findChildren<QLabel*>()) texts << label->text();
    const QString all = texts.join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QStringLiteral("in Calendar"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("from Calendar")));
    EXPECT_FALSE(all.contains(QStringLiteral("Reminders")));
    EXPECT_TRUE(all.contains(QStringLiteral("Show events from your calendar folders")));
    EXPECT_EQ(f.find<QCheckBox>("calendarEvents")->text(), "Show events from your calendar folders");
    EXPECT_EQ(f.find<Stepper>("reminderLead")->label()->text(), "1 minute before");
    EXPECT_EQ(f.find<Stepper>("clockIdleTime")->label()->text(), "After 1 minute without keyboard or mouse input");
    f.store->set("reminderLead", std::int64_t{5});
    f.settle();
    EXPECT_EQ(f.find<Stepper>("reminderLead")->label()->text(), "5 minutes before");
}

TEST(SettingsWindow, CalendarChoicesStoreTitles) {
    Fixture f;
    f.calendars = {{u"c1", u"Work", RGBA{1, 0, 0, 1}}, {u"c2", u"Home", {}}, {u"c3", u"R&D", {}}};
    f.store->set("settingsTab", std::u16string(u"agenda"));
    f.open();
    f.store->set("calendarEvents", true);
    QApplication::processEvents();
    auto* home = f.find<QCheckBox>("c2");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(f.find<QCheckBox>("c3")->text(), "R&&D");
    EXPECT_TRUE(home->isChecked());
    click(home);
    EXPECT_EQ(f.store->string("calendarEventCalendars"), u"Work, R&D");
    click(home);
    EXPECT_EQ(f.store->string("calendarEventCalendars"), u"");
    f.store->set("calendarEventCalendars", std::u16string(u"c2"));
    EXPECT_FALSE(f.find<QCheckBox>("c1")->isChecked());
    click(f.find<QCheckBox>("c2")); // the last one on stays on
    EXPECT_TRUE(f.find<QCheckBox>("c2")->isChecked());
    EXPECT_EQ(f.store->string("calendarEventCalendars"), u"c2");
    click(f.find<QCheckBox>("c1")); // rewritten as titles
    EXPECT_EQ(f.store->string("calendarEventCalendars"), u"Home, Work");
    // Unreadable calendars say where they are looked for.
    f.calendars.clear();
    f.store->set("calendarEvents", false);
    f.store->set("calendarEvents", true);
    auto* empty =
        f.window->findChild<QWidget*>(QStringLiteral("calendarEventCalendars"))->findChild<QLabel*>("empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "No calendars.");
}

TEST(ThemePicker, ChoicesCopyAndSwatch) {
    Fixture f;
    f.store->set("themeLight", std::u16string(u"nord"));
    const auto choices = ThemePicker::choices(Palette::Appearance::light, u"nord");
    ASSERT_GE(choices.size(), 2u);
    EXPECT_EQ(choices.size(), ThemeSpec::palettes(Palette::Appearance::light).size() + 1);
    EXPECT_EQ(choices.back().id, u"nord");
    f.store->set("settingsTab", std::u16string(u"appearance"));
    f.open();
    auto* light = f.find<QComboBox>("themeLight");
    EXPECT_EQ(light->currentIndex(), light->count() - 1);
    EXPECT_EQ(light->currentText(), "nord");
    auto* footer = f.find<ThemePickerSection>("themePicker")->footer();
    EXPECT_EQ(footer->text(), "Colors set in config.toml or in the theme file apply on top of these.");
    click(f.find("copyTheme"));
    EXPECT_EQ(footer->text(), "Copied to my-theme.toml, now the theme file.");
    EXPECT_EQ(f.store->string("themeFile"), u"my-theme.toml");
    const std::string copied = read(f.root / "config/my-theme.toml");
    EXPECT_FALSE(copied.empty());
    click(f.find("copyTheme"));
    EXPECT_EQ(footer->text(), "my-theme.toml is already in the config folder; it was left as it is.");
    EXPECT_EQ(read(f.root / "config/my-theme.toml"), copied);

    Palette palette = ThemeSpec::palettes(Palette::Appearance::light).front();
    palette.colors.erase(std::u16string(u"heading-1"));
    palette.colors[u"cursor"] = RGBA{0, 0, 1, 0.5};
    palette.colors.erase(std::u16string(u"accent"));
    const QImage swatch = ThemePicker::swatch(palette, Qt::black);
    ASSERT_EQ(swatch.size(), QSize(40, 12));
    const auto at = [&](int stripe) { return swatch.pixelColor(8 * stripe + 4, 6); };
    const RGBA background = palette.colors.at(u"background");
    EXPECT_EQ(at(0),
              QColor::fromRgbF(float(background.red), float(background.green), float(background.blue)));
    EXPECT_EQ(at(2), QColor(0, 0, 255)); // no heading-1: the cursor, opaque
    EXPECT_EQ(at(4), QColor(0, 0, 255));
    palette.colors.erase(std::u16string(u"cursor"));
    EXPECT_EQ(ThemePicker::swatch(palette, Qt::black).pixelColor(8 * 2 + 4, 6).red(), 128);
    EXPECT_EQ(ThemePicker::swatch(palette, Qt::black).pixelColor(0, 0), QColor(Qt::black));
}

TEST(AppIconGrid, CellsInCatalogueOrderAndTheWindowIcon) {
    Fixture f;
    f.store->set("settingsTab", std::u16string(u"appearance"));
    f.open();
    auto* grid = f.find<AppIconGrid>("appIcons");
    ASSERT_EQ(grid->cells().size(), 13u);
    EXPECT_EQ(grid->cells().front()->id(), u"default");
    EXPECT_TRUE(grid->cells().front()->isChecked());
    for (AppIconCell* cell : grid->cells())
        EXPECT_GE(cell->width(), 72) << cell->text().toStdString();
    grid->resize(200, grid->heightForWidth(200));
    QApplication::processEvents();
    EXPECT_EQ(grid->columns(), 2);
    AppIconCell* third = grid->cells()[2];
    const qint64 before = QApplication::windowIcon().cacheKey();
    click(third);
    EXPECT_EQ(f.store->string("appIcon"), third->id());
    EXPECT_TRUE(third->isChecked());
    EXPECT_FALSE(grid->cells().front()->isChecked());
    EXPECT_NE(QApplication::windowIcon().cacheKey(), before);
    // The pictures are the library's own; a missing one is the window icon.
    EXPECT_FALSE(QPixmap(QStringLiteral(":/IconPreviews/default-light.png")).isNull());
    EXPECT_FALSE(AppIconGrid::preview(QStringLiteral("/nowhere"), u"default").isNull());
}

} // namespace
} // namespace quivane
