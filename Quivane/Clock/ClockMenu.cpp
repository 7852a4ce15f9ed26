/*
 * Fills a menu with the clock commands and the recent clock tasks, and refills it from scratch
 * whenever the clock model reports a changed history. Each action hands a command id to the run
 * callback, which does the work.
 */
#include "Quivane/Clock/ClockMenu.h"

#include <filesystem>

#include <QMenu>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgEditorQt/EditorCommands.h"
#include "Quivane/Shared/MenuKeys.h"

namespace quivane {

namespace {

QString qt(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt reads a single & in a menu title as a mnemonic mark, so it is doubled: "R&D" becomes "R&&D"
// and shows as R&D. The tooltips below take the plain text.
QString shown(std::u16string_view title) {
    return qt(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

ClockMenu::ClockMenu(QMenu* menu, AppCommands& hub, ClockModel* clock, Run run)
    : QObject(menu), menu_(menu), hub_(hub), clock_(clock), run_(std::move(run)) {
    menu_->setToolTipsVisible(true);
    if (clock_) connect(clock_, &ClockModel::historyChanged, this, &ClockMenu::fill);
    fill();
}

void ClockMenu::fill() {
    if (!menu_) return;
    menu_->clear();
    for (const EditorCommand& entry : EditorCommands::all()) {
        if (!entry.id.starts_with(u"app.clock.")) continue;
        QString title = shown(entry.localizedTitle());
        // QMenu puts the text after a tab in its shortcut column; this is display only and binds
        // no key.
        if (const std::optional<QString> keys = MenuKeys::label(hub_, entry.id))
            title += QLatin1Char('\t') + *keys;
        connect(menu_->addAction(title), &QAction::triggered, this, [this, id = entry.id] { run_(id); });
    }
    if (!clock_ || clock_->history().empty()) return;
    menu_->addSection(QStringLiteral("Recent Entries"));
    const std::vector<ClockTask>& history = clock_->history();
    for (std::size_t i = 0; i < history.size(); ++i) {
        QAction* action = menu_->addAction(shown(history[i].title));
        action->setToolTip(
            QStringLiteral("Clock in to ") + qt(history[i].title) + QStringLiteral(" in ") +
            QString::fromStdString(std::filesystem::path(history[i].path).filename().string()));
        const std::string index = std::to_string(i);
        // The id names a position in the history, so the second task gets app.clock.history.1.
        // Refilling on each change keeps the numbers in step.
        const std::u16string id = u"app.clock.history." + std::u16string(index.begin(), index.end());
        connect(action, &QAction::triggered, this, [this, id] { run_(id); });
    }
}

} // namespace quivane
