/*
 * Builds the settings window, a fixed-width set of five scrolling tabs whose controls are bound to
 * the settings store. The constructor fills gaps in the context, makes the binder, builds one page
 * per tab and then picks the stored tab and a height. Each page method assembles sections from the
 * binder's controls, and from then on the binder carries values between controls and store.
 * Follower functions add what a plain control can't do, such as listing a stored font that isn't
 * offered, greying out a stepper or rebuilding a list of calendars. The store must outlive the
 * window, since the pages keep references to it.
 */
#include "Quivane/Settings/SettingsWindow.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "OrgApp/Calendar/CalendarEvents.h"
#include "OrgApp/Calendar/ReminderLists.h"
#include "OrgApp/Settings/ConfigSync.h"
#include "OrgApp/Preferences/SettingsKeys.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "Quivane/Agenda/AgendaView.h"
#include "Quivane/Settings/AppIconGrid.h"
#include "Quivane/Settings/PlatformTexts.h"
#include "Quivane/Settings/SettingsBinder.h"
#include "Quivane/Settings/SettingsWidgets.h"
#include "Quivane/Settings/ThemePicker.h"
#include "Quivane/Shared/FilePreview.h"
#include "Quivane/Shared/MenuKeys.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

using Value = SettingsBinder::Value;

QString path(const fs::path& file) {
    return QString::fromStdString(file.string());
}
QString number(std::int64_t value) {
    return QString::number(value);
}
// This and integer name the kind of a choice outright, rather than leave the variant to pick one
// for a bare pointer or an int literal. The kind has to be the one stored under the key, or picker
// finds no match.
Value text(const char16_t* value) {
    return std::u16string(value);
}
Value integer(std::int64_t value) {
    return value;
}

QPushButton* button(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// The layout makes the widgets children of the holder, which then owns them. The stretch at the
// end takes the spare width, so the widgets stay together on the left.
QWidget* row(std::initializer_list<QWidget*> widgets) {
    auto* holder = new QWidget;
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets)
        line->addWidget(w);
    line->addStretch(1);
    return holder;
}

// "1 minute", "5 minutes".
QString minutes(std::int64_t v) {
    return number(v) + (v == 1 ? QStringLiteral(" minute") : QStringLiteral(" minutes"));
}

// Puts the folder in place of each FOLDER in the text: "Can't read FOLDER" with /tmp/cal gives
// "Can't read /tmp/cal".
QString replaced(const char* text, const fs::path& folder) {
    return QString::fromUtf8(text).replace(QStringLiteral("FOLDER"), path(folder));
}

// A round dot of a choice's colour, the secondary colour without one.
QIcon dot(const std::optional<RGBA>& color, const QPalette& palette) {
    QPixmap image(8, 8);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color
                         ? QColor::fromRgbF(static_cast<float>(color->red), static_cast<float>(color->green),
                                            static_cast<float>(color->blue), static_cast<float>(color->alpha))
                         : palette.color(QPalette::PlaceholderText));
    painter.drawEllipse(QRectF(0, 0, 8, 8));
    return QIcon(image);
}

// A picker of fixed choices that also lists a stored value none of them has,
// as its last choice, chosen; it goes again once another is stored.
void keepStored(QComboBox* box, int fixed, const QVariant& stored, const QString& text) {
    // Items from index "fixed" on are ones added here earlier, and they go first, so at most one
    // extra is listed. With seven fixed choices and 75 stored, "75 columns" is added at index 7;
    // when 80 is stored next, index 7 is removed and the fixed 80 is chosen. Signals are blocked
    // because these changes of index aren't the user's.
    const QSignalBlocker quiet(box);
    while (box->count() > fixed)
        box->removeItem(fixed);
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemData(i).isValid() && box->itemData(i) == stored) {
            box->setCurrentIndex(i);
            return;
        }
    }
    box->addItem(SettingsBinder::escaped(text), stored);
    box->setCurrentIndex(box->count() - 1);
}

ChoiceSource calendarStore() {
    ChoiceSource source;
    source.folder = CalendarEvents::defaultRoot();
    source.requestAccess = [] { return CalendarAccess::events()->requestAccess(); };
    // Read afresh at each call, so calendars added since the last call are listed the next time
    // the section is rebuilt. Only the folder is settled when the source is made.
    source.choices = [] {
        std::vector<ChoiceSetting::Choice> out;
        for (const CalendarEvents::Calendar& c : CalendarAccess::events()->calendars()) {
            out.push_back({c.id, c.title, c.color});
        }
        return out;
    };
    return source;
}

// Reminder lists are the collections of the same store as the calendars.
ChoiceSource reminderStore() {
    ChoiceSource source;
    source.folder = CalendarEvents::defaultRoot();
    // Access is asked for through the events object here too, and only the lists come from the
    // reminders object.
    source.requestAccess = [] { return CalendarAccess::events()->requestAccess(); };
    source.choices = [] {
        std::vector<ChoiceSetting::Choice> out;
        for (const ReminderLists::List& list : CalendarAccess::reminders()->lists()) {
            out.push_back({list.id, list.title, list.color});
        }
        return out;
    };
    return source;
}

} // namespace

FontLists FontLists::build(const QStringList& families) {
    FontLists lists;
    for (const QString& family : families) {
        // Qt answers a request for a family it can't supply with a substitute. Comparing the name
        // the font resolved to with the one asked for leaves such families out, so each name
        // listed is one that really gets used. Fixed pitch is likewise read from the resolved
        // font, and it decides which of the two lists the family joins.
        QFont font(family);
        font.setPixelSize(13);
        font.setWeight(QFont::Normal);
        const QFontInfo info(font);
        if (info.family() != family) continue;
        (info.fixedPitch() ? lists.monospaced : lists.proportional).push_back(family);
    }
    return lists;
}

// Built on first use and kept for the life of the program, since resolving each installed family
// takes time. A font installed later is not listed until the next start. The font database needs
// the GUI application to exist, so this can't be called before that.
const FontLists& FontLists::system() {
    static const FontLists lists = [] {
        QStringList families;
        for (const QString& family : QFontDatabase::families()) {
            if (!QFontDatabase::isPrivateFamily(family)) families.push_back(family);
        }
        return build(families);
    }();
    return lists;
}

// The least content height for each tab, in the order the tabs are added. As fit takes the largest
// of these and of the pages' own hints, the window asks for at least 860 pixels of content
// whatever tab is shown. A tab past the end of the list counts as 0.
const std::vector<int>& SettingsWindow::tabHeights() {
    static const std::vector<int> heights{330, 860, 620, 560, 160};
    return heights;
}

SettingsWindow::SettingsWindow(Context context, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(std::move(context)) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    // Closing only hides the window, so its owner can show the same object again, with its
    // controls still following the store.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // These defaults have to be in place before the pages are built: agenda dereferences both
    // sources, and a source that is switched on is asked for its choices while its section is
    // being made. A caller that supplies its own keeps them.
    if (!context_.calendars) context_.calendars = calendarStore();
    if (!context_.reminderLists) context_.reminderLists = reminderStore();
    if (!context_.openFile) {
        context_.openFile = [](const fs::path& file) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(path(file)));
        };
    }
    if (!context_.revealFile) {
        context_.revealFile = [](const fs::path& file) {
            showInFileManager(file.u16string(), [](const std::u16string& folder) {
                QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdU16String(folder)));
            });
        };
    }
    // Made before the pages, whose methods all create their controls through it. The context's
    // store is dereferenced here without a test, so it must be set.
    binder_ = new SettingsBinder(*context_.store, this);
    tabs_ = new QTabWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    const std::vector<std::pair<QString, QWidget*>> pages{
        {QStringLiteral("General"), general()},       {QStringLiteral("Editing"), editing()},
        {QStringLiteral("Appearance"), appearance()}, {QStringLiteral("Agenda"), agenda()},
        {QStringLiteral("Capture"), capture()},
    };
    const std::vector<QString> icons{
        QStringLiteral("preferences-system"), QStringLiteral("format-justify-left"),
        QStringLiteral("preferences-desktop-theme"), QStringLiteral("x-office-calendar"),
        QStringLiteral("mail-send-receive")};
    // Pages, icons and SettingsKeys::tabs() are matched by index, so a new tab needs an entry at
    // the same place in all three, and in tabHeights if it wants a least height. The scroll area
    // takes its object name from the stored name of the tab and not from its title.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QString::fromStdU16String(SettingsKeys::tabs()[i]));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // Nothing scrolls sideways, so a page has to fit the fixed width; labels that are too long
        // must wrap.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(pages[i].second);
        tabs_->addTab(scroll, QIcon::fromTheme(icons[i]), pages[i].first);
    }
    setFixedWidth(fixedWidth);
    // An unknown stored tab shows General and stays stored.
    const std::u16string tab = SettingsKeys::settingsTab(*context_.store);
    const auto& names = SettingsKeys::tabs();
    tabs_->setCurrentIndex(static_cast<int>(std::find(names.begin(), names.end(), tab) - names.begin()));
    fit();
    // Connected only after the tabs are added and the stored one is chosen. Adding the first tab
    // and setting the index both emit currentChanged, and connected earlier this would overwrite
    // the stored tab while the window is being built.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(SettingsKeys::tabs().size())) {
            binder_->write("settingsTab", SettingsKeys::tabs()[static_cast<std::size_t>(index)]);
        }
    });
    // Follows a tab stored from elsewhere. A name that isn't among the tabs leaves the current one
    // showing, and an index that already matches is left alone, which is the case after the user's
    // own click. The signals are blocked so that moving to the tab doesn't store it once more.
    binder_->follow(
        {"settingsTab"},
        [this] {
            const auto& all = SettingsKeys::tabs();
            const std::u16string stored = SettingsKeys::string(*context_.store, "settingsTab");
            const auto found = std::find(all.begin(), all.end(), stored);
            if (found != all.end() && tabs_->currentIndex() != found - all.begin()) {
                const QSignalBlocker quiet(tabs_);
                tabs_->setCurrentIndex(static_cast<int>(found - all.begin()));
            }
        },
        this);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::fit() {
    // One height for every tab, the tallest one's, so that going through the
    // tabs neither moves the window's edge nor hides a part of a tab.
    int content = 0;
    for (int index = 0; index < tabs_->count(); ++index) {
        // The hint is taken from the page inside the scroll area, because the area's own hint is
        // limited to a modest size and would hide how tall the page really is.
        const auto* scroll = qobject_cast<const QScrollArea*>(tabs_->widget(index));
        const int page = scroll && scroll->widget() ? scroll->widget()->sizeHint().height() : 0;
        const auto least = static_cast<std::size_t>(index) < tabHeights().size()
                               ? tabHeights()[static_cast<std::size_t>(index)]
                               : 0;
        content = std::max({content, page, least});
    }
    // The bar needs its own height besides the content, with 8 pixels to spare. With a bar of 30
    // and content of 860 that makes 898; on a screen with 800 available the height becomes 760,
    // and the scroll areas reach the rest.
    const int bar = tabs_->tabBar()->sizeHint().height() + 8;
    int height = content + bar;
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        height = std::min(height, screen->availableGeometry().height() - 40);
    }
    resize(fixedWidth, height);
}

// The order counts: the sync starts before the file is jumped to, and the main window is asked for
// before the jump. Each of the three is optional in the context, and a step without its object is
// skipped.
void SettingsWindow::editConfig() {
    if (context_.sync) context_.sync->start(true);
    if (context_.openWindow) context_.openWindow(u"main");
    if (context_.commands) context_.commands->jump((UserConfig::directory() / "config.toml").u16string(), 0);
}

void SettingsWindow::showDefaultTheme() {
    if (context_.openWindow) context_.openWindow(u"main");
    if (context_.commands)
        context_.commands->jump((UserConfig::directory() / "default-theme.toml").u16string(), 0);
}

QWidget* SettingsWindow::general() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    const fs::path config = UserConfig::directory() / "config.toml";

    auto* configuration = new SettingsSection;
    auto* edit = button(QStringLiteral("Edit in quivane"), "editConfig");
    auto* open = button(QStringLiteral("Open with Default App"), "openConfig");
    auto* reveal = button(QString::fromUtf8(PlatformTexts::showInFileManager), "revealConfig");
    connect(edit, &QPushButton::clicked, this, &SettingsWindow::editConfig);
    connect(open, &QPushButton::clicked, this, [this, config] { context_.openFile(config); });
    connect(reveal, &QPushButton::clicked, this, [this, config] { context_.revealFile(config); });
    configuration->form()->addRow(QStringLiteral("config.toml"), row({edit, open, reveal}));
    auto* import = button(QStringLiteral("Import from Emacs…"), "importEmacs");
    // The callback is looked up at the click and not when the page is built; without one the
    // button does nothing. The window is passed along as its argument.
    connect(import, &QPushButton::clicked, this, [this] {
        if (context_.importEmacs) context_.importEmacs(this);
    });
    configuration->form()->addRow(QStringLiteral("Emacs"), import);
    configuration->setFooter(
        QStringLiteral("Every setting here is also in ") + path(config) +
        QStringLiteral(", which you can edit, share or keep with your dotfiles. Changes in "
                       "either place show up in the other."));
    column->addWidget(configuration);

    auto* saving = new SettingsSection;
    QWidget* saveMode =
        binder_->radios("saveMode", {{QStringLiteral("Automatically, when typing stops"), text(u"automatic")},
                                     {QString::fromUtf8(PlatformTexts::saveExplicitly), text(u"explicit")}});
    saving->form()->addRow(QStringLiteral("Save files"), saveMode);
    column->addWidget(saving);
    // The explicit choice names the key that saves in the preset in force.
    QRadioButton* explicitly = saveMode->findChildren<QRadioButton*>().value(1);
    if (AppCommands* hub = context_.commands; hub && explicitly) {
        // Puts the keys after the title, so that with Ctrl+S it ends in "(Ctrl+S)", or shows the
        // title alone when no keys are bound. The keys come from outside and may contain "&",
        // which a radio button would take for a mnemonic, so the whole text is escaped.
        const auto relabel = [hub, explicitly] {
            const std::optional<QString> keys = MenuKeys::saveKeys(*hub);
            const QString title = QString::fromUtf8(PlatformTexts::saveExplicitly);
            const QString shown = keys ? title + QStringLiteral(" (") + *keys + QLatin1Char(')') : title;
            explicitly->setText(SettingsBinder::escaped(shown));
        };
        // Run once by hand, as the signals only tell of later changes. The button is the context
        // of both connections, so they end when it is destroyed and the captured pointer isn't
        // used after that.
        relabel();
        connect(hub, &AppCommands::keymapChanged, explicitly, relabel);
        connect(hub, &AppCommands::modalChanged, explicitly, relabel);
    }

    auto* keys = new SettingsSection;
    // The list comes from the presets themselves, so a preset added there appears here without a
    // change. The title is what is shown and the raw value what is stored.
    std::vector<std::pair<QString, Value>> presets;
    for (const KeymapPreset::Case c : KeymapPreset::allCases()) {
        presets.emplace_back(QString::fromStdU16String(KeymapPreset(c).title()), KeymapPreset(c).rawValue());
    }
    keys->form()->addRow(QStringLiteral("Keys"), binder_->picker("keymap", presets));
    keys->add(binder_->toggle(QStringLiteral("Show hidden files and folders"), "showHiddenFiles"));
    QCheckBox* tray = binder_->toggle(QString::fromUtf8(PlatformTexts::menuBarItem), "menuBarItem");
    tray->setToolTip(QString::fromUtf8(PlatformTexts::menuBarItemHelp).toHtmlEscaped());
    keys->add(tray);
    // Left is 1 and right is 2, so both together are 3 and neither is 0. The order on screen is
    // free, since the box goes by the value and not by the position.
    keys->form()->addRow(
        QString::fromUtf8(PlatformTexts::optionAsMeta),
        binder_->picker("optionAsMeta", {{QString::fromUtf8(PlatformTexts::leftOption), integer(1)},
                                         {QString::fromUtf8(PlatformTexts::rightOption), integer(2)},
                                         {QStringLiteral("Both"), integer(3)},
                                         {QStringLiteral("Neither"), integer(0)}}));
    keys->setFooter(QStringLiteral("Your own bindings go in ") + path(UserConfig::file("keymap.toml")) +
                    QStringLiteral(", on top of the preset."));
    column->addWidget(keys);
    column->addStretch(1);
    return page;
}

QWidget* SettingsWindow::editing() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);

    auto* first = new SettingsSection;
    // In Org a negative tags column is where the tags end, so -77 aligns their right edge to
    // column 77, while 0 puts them one space after the title. Another stored number, such as -80,
    // leaves the box without a choice and is kept until the user picks one.
    first->form()->addRow(
        QStringLiteral("Tags"),
        binder_->picker("tagsColumn", {{QStringLiteral("Aligned to end at column 77"), integer(-77)},
                                       {QStringLiteral("One space after the title"), integer(0)}}));
    first->add(binder_->toggle(QStringLiteral("M-RET adds the new heading after the subtree"),
                               "headingAfterSubtree"));
    first->add(binder_->toggle(QStringLiteral("M-RET splits the line at the caret"), "splitLine"));
    first->add(binder_->toggle(QStringLiteral("Lists can use letters (a. b. c.)"), "alphabeticalLists"));
    first->add(binder_->stepper("fillColumn", 40, 200, [](std::int64_t v) {
        return QStringLiteral("M-q fills to column ") + number(v);
    }));
    column->addWidget(first);

    auto* second = new SettingsSection;
    second->add(binder_->toggle(
        QStringLiteral("Long lines run off the edge instead of wrapping (org-startup-truncated)"),
        "startupTruncated"));
    second->setFooter(QStringLiteral(
        "Applies to files as they open. View ▸ Truncate or Wrap Long Lines switches the current file."));
    column->addWidget(second);

    auto* third = new SettingsSection;
    third->add(binder_->toggle(QStringLiteral("Emacs hides emphasis markers (org-hide-emphasis-markers)"),
                               "hiddenMarkers"));
    third->add(binder_->toggle(QStringLiteral("Emacs shows entities as characters (org-pretty-entities)"),
                               "prettyEntities"));
    third->setFooter(QStringLiteral(
        "Tags, tables and M-q measure text as your Emacs displays it, so both write the same file."));
    column->addWidget(third);

    auto* fourth = new SettingsSection;
    QPlainTextEdit* keywords = binder_->textField("todoKeywords");
    // Sized from the font for four lines, so it grows with larger text: a line spacing of 17 gives
    // 68, and 12 more for the frame and margins make 80 pixels.
    keywords->setFixedHeight(keywords->fontMetrics().lineSpacing() * 4 + 12);
    fourth->form()->addRow(QStringLiteral("Default TODO keywords"), keywords);
    fourth->setFooter(
        QStringLiteral("For files without #+TODO, in #+TODO syntax, one sequence per line. Takes effect "
                       "when quivane restarts."));
    column->addWidget(fourth);

    auto* fifth = new SettingsSection;
    fifth->add(binder_->toggle(
        QStringLiteral("Entries can't be done before their TODO children (org-enforce-todo-dependencies)"),
        "enforceTodoDependencies"));
    fifth->add(binder_->toggle(
        QStringLiteral("Entries can't be done with unchecked boxes (org-enforce-todo-checkbox-dependencies)"),
        "enforceTodoCheckboxDependencies"));
    fifth->setFooter(
        QStringLiteral("Under a parent with the ORDERED property (Toggle ORDERED Property, C-c C-x o), "
                       "TODO children are also done in order."));
    column->addWidget(fifth);

    auto* sixth = new SettingsSection;
    sixth->form()->addRow(
        QStringLiteral("When an entry is done (org-log-done)"),
        binder_->picker("logDone", {{QStringLiteral("Record nothing"), text(u"nil")},
                                    {QStringLiteral("Record the time, as CLOSED"), text(u"time")},
                                    {QStringLiteral("Record the time and ask for a note"), text(u"note")}}));
    SettingsStore& store = *context_.store;
    // The key holds the drawer's name, while the box only shows whether there is one. A name of
    // the user's own, such as NOTES, therefore shows as on and is kept as long as the box isn't
    // touched. Switching on always writes LOGBOOK, so after off and on again NOTES is gone.
    sixth->add(binder_->toggle(
        QStringLiteral("State notes go in a LOGBOOK drawer (org-log-into-drawer)"), "logIntoDrawer",
        [&store] { return !SettingsKeys::string(store, "logIntoDrawer").empty(); },
        [this](bool on) { binder_->write("logIntoDrawer", std::u16string(on ? u"LOGBOOK" : u"")); }));
    sixth->setFooter(
        QStringLiteral("Keyword flags such as DONE(d!) and #+STARTUP words in a file override these. "
                       "org-log-reschedule and org-log-redeadline are in config.toml."));
    column->addWidget(sixth);

    auto* seventh = new SettingsSection;
    seventh->add(
        binder_->toggle(QStringLiteral("Speed keys: single letters at the start of a heading line run "
                                       "commands (org-use-speed-commands)"),
                        "useSpeedCommands"));
    seventh->add(binder_->toggle(QStringLiteral("Check spelling while typing (spell-check)"), "spellCheck"));
    seventh->setFooter(
        QStringLiteral("Spell checking applies to files as they open; Check Spelling While Typing "
                       "switches the current file. Code, links, dates, tags and keywords aren't checked."));
    column->addWidget(seventh);
    column->addStretch(1);
    return page;
}

QWidget* SettingsWindow::appearance() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addWidget(new ThemePickerSection(*binder_, UserConfig::directory()));

    auto* icons = new SettingsSection(QStringLiteral("App Icon"));
    icons->add(new AppIconGrid(*binder_, context_.iconPictures));
    icons->setFooter(QString::fromUtf8(PlatformTexts::iconFooter));
    column->addWidget(icons);

    // Lists given in the context take the place of the system's, and then the installed fonts
    // aren't gone through at all.
    const FontLists& fonts = context_.fonts ? *context_.fonts : FontLists::system();
    auto* text = new SettingsSection;
    // Captures by reference, which holds because it is only called while this method runs. The
    // refresh it registers lives on with the box and so copies the box, the key and the count.
    const auto fontPicker = [&](const std::string& key, std::vector<std::pair<QString, Value>> choices,
                                const std::vector<QString>& families) {
        // An empty text makes picker insert a separator, which parts the built-in choices from the
        // installed families. The value beside it is not used.
        choices.emplace_back(QString(), Value(std::u16string()));
        for (const QString& family : families)
            choices.emplace_back(family, family.toStdU16String());
        QComboBox* box = binder_->picker(key, choices);
        // Counted before any stored font is added, and including the separator, so keepStored
        // knows where its own item begins.
        const int fixed = box->count();
        // Registered after the picker's own refresh, and so run after it. The picker first looks
        // for the stored value among the items, the extra one included; then this drops the old
        // extra and lists the stored font if no fixed item has it. A font that was set by hand or
        // has since been uninstalled thus shows by name instead of leaving the box blank.
        binder_->follow(
            {key},
            [this, box, key, fixed] {
                keepStored(box, fixed, QString::fromStdU16String(SettingsKeys::string(*context_.store, key)),
                           QString::fromStdU16String(SettingsKeys::string(*context_.store, key)));
            },
            box);
        return box;
    };
    text->form()->addRow(QStringLiteral("Font"),
                         fontPicker("themeFont",
                                    {{QStringLiteral("System monospaced"), Value(std::u16string())}},
                                    fonts.monospaced));
    text->form()->addRow(QStringLiteral("Body text"),
                         fontPicker("themeBodyFont",
                                    {{QStringLiteral("Same as Font"), Value(std::u16string())},
                                     {QStringLiteral("System"), Value(std::u16string(u"system"))}},
                                    fonts.proportional));
    text->add(binder_->stepper("themeFontSize", 8, 36, [](std::int64_t v) {
        return QStringLiteral("Size: ") + number(v) + QStringLiteral(" px");
    }));
    text->add(binder_->stepper("themeLineSpacing", 0, 16, [](std::int64_t v) {
        return QStringLiteral("Line spacing: ") + number(v) + QStringLiteral(" px");
    }));
    std::vector<std::pair<QString, Value>> widths{{QStringLiteral("Whole editor"), integer(0)}};
    for (const std::int64_t w : {60, 70, 80, 90, 100, 120})
        widths.emplace_back(number(w) + QStringLiteral(" columns"), w);
    QComboBox* width = binder_->picker("themeTextWidth", widths);
    // One choice for the whole editor and six widths make 7, so a stored 75 is listed at index 7
    // as "75 columns". As with the fonts, this follower must be added after the picker's own.
    const int fixed = width->count();
    binder_->follow(
        {"themeTextWidth"},
        [this, width, fixed] {
            const std::int64_t stored = SettingsKeys::integer(*context_.store, "themeTextWidth");
            keepStored(width, fixed, QVariant::fromValue<qlonglong>(stored),
                       number(stored) + QStringLiteral(" columns"));
        },
        width);
    text->form()->addRow(QStringLiteral("Text width"), width);
    text->add(binder_->stepper("themeHeadingStep", 0, 8, [](std::int64_t v) {
        return QStringLiteral("Headings grow by ") + number(v) + QStringLiteral(" px a level");
    }));
    text->setFooter(
        QStringLiteral("Tags and tables line up in columns, so Font should be monospaced. With a Body text "
                       "font, prose uses it while tables, code, dates, tags and drawers keep Font."));
    column->addWidget(text);

    auto* colors = new SettingsSection;
    auto* edit = button(QStringLiteral("Edit in config.toml"), "editColors");
    auto* reference = button(QStringLiteral("Show Default Theme"), "showDefaultTheme");
    connect(edit, &QPushButton::clicked, this, &SettingsWindow::editConfig);
    connect(reference, &QPushButton::clicked, this, &SettingsWindow::showDefaultTheme);
    colors->form()->addRow(QStringLiteral("Colors"), row({edit, reference}));
    colors->setFooter(
        QStringLiteral("Set colors under [theme] (both appearances), [theme.light] or [theme.dark] in "
                       "config.toml, and TODO keyword colors under [theme.todo]. default-theme.toml "
                       "lists every color with the default theme's values."));
    column->addWidget(colors);
    column->addStretch(1);
    return page;
}

QWidget* SettingsWindow::choices(const std::string& key,
                                 std::function<std::vector<ChoiceSetting::Choice>()> list,
                                 const QString& empty) {
    auto* holder = new QWidget;
    holder->setObjectName(QString::fromStdString(key));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    // Asked once, and the answer is kept for the handlers below, so the boxes and the stored text
    // are worked out from the same list even if the source changes meanwhile.
    const std::vector<ChoiceSetting::Choice> all = list();
    if (all.empty()) {
        auto* none = new QLabel(empty);
        none->setObjectName(QStringLiteral("empty"));
        none->setTextFormat(Qt::PlainText);
        none->setWordWrap(true);
        QPalette palette = none->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        none->setPalette(palette);
        column->addWidget(none);
        return holder;
    }
    SettingsStore& store = *context_.store;
    for (const ChoiceSetting::Choice& choice : all) {
        // All the boxes share one key, whose text says which choices are on; each reads its own
        // state from it. A change to any of them therefore refreshes them all. The setter is left
        // empty because the handler connected below needs the box, which doesn't exist until
        // toggle returns.
        QCheckBox* box = binder_->toggle(
            SettingsBinder::escaped(QString::fromStdU16String(choice.title)), key,
            [&store, key, choice] {
                return ChoiceSetting::chosen(choice, ChoiceSetting::parse(SettingsKeys::string(store, key)));
            },
            [](bool) {});
        // Replaces the name that toggle took from the key, which would be the same for every box
        // in the list.
        box->setObjectName(QString::fromStdU16String(choice.id));
        box->setIcon(dot(choice.color, box->palette()));
        box->setIconSize(QSize(8, 8));
        connect(box, &QCheckBox::toggled, this, [this, &store, key, choice, all, box](bool on) {
            // The whole list is passed, because what is stored after one change depends on the
            // other choices too. No value comes back when the change isn't accepted, and nothing
            // is written then.
            if (const std::optional<std::u16string> next =
                    ChoiceSetting::set(choice, on, all, SettingsKeys::string(store, key))) {
                binder_->write(key, *next);
            }
            // The last one on stays on.
            const QSignalBlocker quiet(box);
            // Set from the store and not from "on", so a refused change takes the tick back. The
            // blocker keeps this correction from running the handler again.
            box->setChecked(
                ChoiceSetting::chosen(choice, ChoiceSetting::parse(SettingsKeys::string(store, key))));
        });
        column->addWidget(box);
    }
    return holder;
}

// A toggle with a list of choices under it that exists only while the toggle is on. The list sits
// in a slot of its own, so it can be thrown away and rebuilt without touching the toggle, whose
// signal may still be running at that moment. The two keys must differ, as a rebuild deletes the
// controls that follow choiceKey. The unreadable text is kept as a bare pointer, so it must last
// as long as the section.
QWidget* SettingsWindow::sourceSection(const std::string& toggleKey, const std::string& choiceKey,
                                       const ChoiceSource& source, const QString& toggleText,
                                       const QString& noneText, const char* unreadable,
                                       const QString& footer) {
    auto* section = new SettingsSection;
    section->add(binder_->toggle(toggleText, toggleKey));
    auto* slot = new QWidget;
    auto* slotLayout = new QVBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    section->add(slot);
    section->setFooter(footer);
    // Asked again each time the source is turned on or off.
    binder_->follow(
        {toggleKey},
        [this, slot, slotLayout, toggleKey, choiceKey, source, noneText, unreadable] {
            // Empties the slot until takeAt gives null. The layout gives up the item when it is
            // taken, so widget and item are both deleted here; without this each switch would add
            // another list below the last. The deleted boxes drop out of the binder through their
            // owner pointers.
            while (QLayoutItem* item = slotLayout->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            const bool on = SettingsKeys::boolean(*context_.store, toggleKey);
            slot->setVisible(on);
            // Access is asked for only while the source is on. Because follow runs this at once, a
            // source that is stored as on is asked as soon as the window is built, and one that is
            // off isn't asked until the user turns it on.
            if (!on) return;
            const bool granted = source.requestAccess();
            const std::vector<ChoiceSetting::Choice> offered =
                granted ? source.choices() : std::vector<ChoiceSetting::Choice>{};
            // Without access the offered list is empty, so choices shows its text for an empty
            // list, and that text is then the one naming the folder that can't be read. With
            // access but nothing to offer, the same path shows noneText.
            slotLayout->addWidget(choices(
                choiceKey, [offered] { return offered; },
                granted ? noneText : replaced(unreadable, source.folder)));
        },
        slot);
    return section;
}

QWidget* SettingsWindow::agenda() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);

    auto* first = new SettingsSection;
    first->add(binder_->stepper("agendaSpan", 1, 366, [](std::int64_t v) {
        return QStringLiteral("Agenda shows ") + number(v) + QStringLiteral(" days");
    }));
    // Stored as zero or a negative number of days and shown without the sign: -3 reads "Agenda
    // starts 3 days before today". Stepping up moves the start towards today and stops there.
    first->add(binder_->stepper("agendaStartOffset", -14, 0, [](std::int64_t v) {
        return v == 0 ? QStringLiteral("Agenda starts today")
                      : QStringLiteral("Agenda starts ") + number(-v) + QStringLiteral(" days before today");
    }));
    first->add(binder_->toggle(QStringLiteral("Include files in subfolders"), "agendaSubfolders"));
    first->add(binder_->toggle(QStringLiteral("Show days without entries"), "agendaShowAllDates"));
    first->add(binder_->toggle(QStringLiteral("Habits only today"), "habitsOnlyForToday"));
    first->form()->addRow(
        QStringLiteral("Blocked entries"),
        binder_->picker("agendaDimBlockedTasks", {{QStringLiteral("Dimmed"), text(u"t")},
                                                  {QStringLiteral("Hidden"), text(u"invisible")},
                                                  {QStringLiteral("Shown as usual"), text(u"nil")}}));
    column->addWidget(first);

    column->addWidget(sourceSection(
        "calendarEvents", "calendarEventCalendars", *context_.calendars,
        QString::fromUtf8(PlatformTexts::calendarEvents), QStringLiteral("No calendars."),
        PlatformTexts::calendarsUnreadable, QString::fromUtf8(PlatformTexts::calendarEventsHelp)));
    column->addWidget(sourceSection(
        "agendaReminders", "agendaReminderLists", *context_.reminderLists,
        QString::fromUtf8(PlatformTexts::reminders), QStringLiteral("No lists."),
        PlatformTexts::remindersUnreadable, QString::fromUtf8(PlatformTexts::remindersHelp)));

    auto* notify = new SettingsSection;
    notify->add(binder_->toggle(QStringLiteral("Notify before timed agenda entries"), "reminders"));
    Stepper* lead = binder_->stepper(
        "reminderLead", 0, 120, [](std::int64_t v) { return minutes(v) + QStringLiteral(" before"); });
    notify->add(lead);
    // The stepper shows its own key but is enabled by another, so it needs this second follower.
    // The lead time stays stored while notifications are off and is back when they are turned on.
    binder_->follow(
        {"reminders"},
        [this, lead] { lead->setEnabled(SettingsKeys::boolean(*context_.store, "reminders")); }, lead);
    notify->setFooter(QStringLiteral("An entry's APPT_WARNTIME property overrides the lead time."));
    column->addWidget(notify);

    auto* clock = new SettingsSection;
    SettingsStore& store = *context_.store;
    // This toggle and the stepper below share one key, where 0 means off. Turning it on writes 15,
    // which the stepper then shows as "After 15 minutes"; turning it off writes 0, so a time of
    // the user's own, such as 40, isn't remembered and on gives 15 again.
    clock->add(binder_->toggle(
        QStringLiteral("Ask what to do with idle time while clocked in"), "clockIdleTime",
        [&store] { return SettingsKeys::integer(store, "clockIdleTime") > 0; },
        [this](bool on) { binder_->write("clockIdleTime", std::int64_t{on ? 15 : 0}); }));
    // The range begins at 1, so stepping down can't switch the question off; only the toggle does.
    // While the key is 0 the stepper still has to show something, and the label then reads "After
    // 1 minute".
    Stepper* idle = binder_->stepper("clockIdleTime", 1, 240, [](std::int64_t v) {
        return QStringLiteral("After ") + minutes(v < 2 ? 1 : v) +
               QStringLiteral(" without keyboard or mouse input");
    });
    // The same key also drives whether the stepper can be used, so one change of the toggle
    // updates its number and its state.
    binder_->follow(
        {"clockIdleTime"},
        [this, idle] { idle->setEnabled(SettingsKeys::integer(*context_.store, "clockIdleTime") != 0); },
        idle);
    clock->add(idle);
    clock->add(binder_->stepper("clockHistoryLength", 1, 35, [](std::int64_t v) {
        return QStringLiteral("Remember ") + number(v) + QStringLiteral(" recently clocked entries");
    }));
    clock->setFooter(QStringLiteral(
        "org-clock-idle-time and org-clock-history-length. Org ▸ Clock lists the recent entries."));
    column->addWidget(clock);
    column->addStretch(1);
    return page;
}

// Has a single switch, as the templates themselves are kept in a file; the footer gives its full
// path.
QWidget* SettingsWindow::capture() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* section = new SettingsSection;
    section->add(binder_->toggle(QString::fromUtf8(PlatformTexts::globalCapture), "globalCapture"));
    section->setFooter(QStringLiteral("Templates go in ") + path(UserConfig::file("capture.toml")) +
                       QStringLiteral("."));
    column->addWidget(section);
    column->addStretch(1);
    return page;
}

// Steppers and other controls pass on the keys they don't use, which is how Escape arrives here.
// The keypad flag is masked out, so it doesn't keep Escape from closing the window, while
// Shift+Escape goes on to QWidget. The close is queued, so the handling of this key is over before
// the window goes.
void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    // A key no control took comes here; the window closes after it.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace quivane
