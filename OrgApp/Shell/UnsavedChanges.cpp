#include "OrgApp/Shell/UnsavedChanges.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include "OrgApp/Shell/ShellSession.h"

namespace quivane {

namespace {

class MessageBoxAlerts : public Alerts {
public:
    int choose(const QString& message, const QString& informative, const QStringList& buttons) override {
        QMessageBox box;
        // The program waits on the answer, so the question comes above its
        // floating windows too: under the capture window it would be hidden
        // yet take the keys, a Space or Return meant for the draft choosing
        // its first button.
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        box.setIcon(QMessageBox::Warning);
        box.setTextFormat(Qt::PlainText);
        box.setText(message);
        box.setInformativeText(informative);
        std::vector<QAbstractButton*> made;
        for (int i = 0; i < buttons.size(); ++i) {
            const QMessageBox::ButtonRole role = i == 0 ? QMessageBox::AcceptRole
                                                 : i + 1 == buttons.size() ? QMessageBox::RejectRole
                                                                           : QMessageBox::DestructiveRole;
            QString title = buttons[i];
            made.push_back(box.addButton(title.replace(QStringLiteral("&"), QStringLiteral("&&")), role));
        }
        if (!made.empty()) {
            box.setDefaultButton(static_cast<QPushButton*>(made.front()));
            box.setEscapeButton(made.back());
        }
        box.exec();
        for (std::size_t i = 0; i < made.size(); ++i) {
            if (box.clickedButton() == made[i]) {
                return static_cast<int>(i);
            }
        }
        return static_cast<int>(made.size()) - 1;
    }
};

QString lastComponent(const std::u16string& path) {
    return QString::fromStdU16String(std::filesystem::path(path).filename().u16string());
}

// What "Don't Save" does with the text: every path that closes a buffer or
// quits keeps it in the recovery folder first.
const QString keptIfNotSaved = QStringLiteral(
    "If you don't save, your changes are kept in the recovery folder (File \u25b8 Recovery Versions\u2026) and "
    "the file keeps its last saved text.");

// A sentence of the session, as the informative text shows it.
QString sentence(const std::u16string& text) {
    QString out = QString::fromStdU16String(text);
    if (!out.isEmpty() && !out.endsWith(QLatin1Char('.'))) out += QLatin1Char('.');
    return out;
}

// Every path is saved, also after a failure; true only when all succeeded.
bool saveAll(ShellSession& session, const std::vector<std::u16string>& paths) {
    bool all = true;
    for (const std::u16string& path : paths) {
        all = session.save(path) && all;
    }
    return all;
}

} // namespace

std::shared_ptr<Alerts> Alerts::messageBox() { return std::make_shared<MessageBoxAlerts>(); }

namespace UnsavedChanges {

namespace {

// How settling ended when it did not let the caller go on.
enum class Stop { none, cancelled, saveFailed };

Stop settle(ShellSession& session, Alerts& alerts) {
    if (!session.isDirty()) {
        return Stop::none;
    }
    if (session.savesAutomatically()) {
        return session.save() ? Stop::none : Stop::saveFailed;
    }
    const std::optional<std::u16string> path = session.path();
    const QString name = path ? lastComponent(*path) : QStringLiteral("this file");
    // What stands in the way of a save is said before Save is chosen.
    const std::optional<std::u16string> reason = path ? session.unsavedReason(*path) : std::nullopt;
    const QString informative = reason ? sentence(*reason) + QLatin1Char(' ') + keptIfNotSaved : keptIfNotSaved;
    switch (alerts.choose(QStringLiteral("Save changes to %1?").arg(name), informative,
                          {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")})) {
    case 0:
        return session.save() ? Stop::none : Stop::saveFailed;
    case 1:
        return Stop::none;
    default:
        return Stop::cancelled;
    }
}

Stop settle(ShellSession& session, const std::vector<std::u16string>& paths, Alerts& alerts) {
    const std::set<std::u16string> dirtySet = session.dirtyPaths();
    std::vector<std::u16string> dirty;
    for (const std::u16string& path : paths) {
        if (dirtySet.contains(path)) {
            dirty.push_back(path);
        }
    }
    if (dirty.empty()) {
        return Stop::none;
    }
    if (session.savesAutomatically()) {
        return saveAll(session, dirty) ? Stop::none : Stop::saveFailed;
    }
    if (dirty.size() == 1 && session.path() == dirty.front()) {
        return settle(session, alerts);
    }
    QStringList names;
    QStringList reasons;
    for (const std::u16string& path : dirty) {
        names.push_back(lastComponent(path));
        if (const std::optional<std::u16string> reason = session.unsavedReason(path)) {
            reasons.push_back(sentence(*reason));
        }
    }
    QString informative = names.join(u", ") + QStringLiteral(".");
    if (!reasons.isEmpty()) informative += QLatin1Char(' ') + reasons.join(QLatin1Char(' '));
    informative += QLatin1Char(' ') + keptIfNotSaved;
    switch (alerts.choose(QStringLiteral("Save changes to %1 files?").arg(dirty.size()), informative,
                          {QStringLiteral("Save All"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")})) {
    case 0:
        return saveAll(session, dirty) ? Stop::none : Stop::saveFailed;
    case 1:
        return Stop::none;
    default:
        return Stop::cancelled;
    }
}

} // namespace

bool resolve(ShellSession& session, Alerts& alerts) {
    return settle(session, alerts) == Stop::none;
}

bool resolve(ShellSession& session, const std::vector<std::u16string>& paths, Alerts& alerts) {
    return settle(session, paths, alerts) == Stop::none;
}

bool resolveQuit(ShellSession& session, const std::vector<std::u16string>& paths, Alerts& alerts) {
    const Stop stop = settle(session, paths, alerts);
    if (stop == Stop::cancelled) {
        return false;
    }
    // What is still unsaved now ends with the program: its text is kept in
    // the recovery folder first, whatever the reason (a failed save, a
    // conflict waiting for the user, "Don't Save").
    const std::set<std::u16string> dirtySet = session.dirtyPaths();
    std::vector<std::u16string> unsaved;
    for (const std::u16string& path : paths) {
        if (dirtySet.contains(path)) {
            unsaved.push_back(path);
        }
    }
    if (unsaved.empty()) {
        return true;
    }
    std::vector<std::u16string> lost;
    for (const std::u16string& path : unsaved) {
        if (!session.keepUnsavedText(path)) {
            lost.push_back(path);
        }
    }
    const auto names = [](const std::vector<std::u16string>& list) {
        QStringList out;
        for (const std::u16string& path : list) {
            out.push_back(lastComponent(path));
        }
        return out.join(u", ");
    };
    const QStringList buttons{QStringLiteral("Quit Anyway"), QStringLiteral("Cancel")};
    if (stop == Stop::none) {
        // "Don't Save": nothing more to ask unless a copy could not be made.
        if (lost.empty()) {
            return true;
        }
        const bool one = lost.size() == 1;
        const QString message =
            one ? QStringLiteral("The unsaved text of %1 could not be kept in the recovery folder.")
                      .arg(lastComponent(lost.front()))
                : QStringLiteral("The unsaved text of %1 files could not be kept in the recovery folder.")
                      .arg(lost.size());
        const QString informative =
            one ? QStringLiteral("It is lost if you quit now.")
                : names(lost) + QStringLiteral(". Their text is lost if you quit now.");
        return alerts.choose(message, informative, buttons) == 0;
    }
    const bool kept = lost.empty();
    const bool one = unsaved.size() == 1;
    const QString message = one ? QStringLiteral("%1 could not be saved.").arg(lastComponent(unsaved.front()))
                                : QStringLiteral("%1 files could not be saved.").arg(unsaved.size());
    QString informative;
    if (kept) {
        informative =
            one ? QStringLiteral("Its unsaved text is kept in the recovery folder; the file keeps its last "
                                 "saved content.")
                : QStringLiteral("Their unsaved text is kept in the recovery folder; the files keep their "
                                 "last saved content.");
    } else {
        informative =
            one ? QStringLiteral("Its unsaved text could not be kept in the recovery folder either, and is "
                                 "lost if you quit now.")
                : QStringLiteral("Their unsaved text could not all be kept in the recovery folder, and what "
                                 "was not kept is lost if you quit now.");
    }
    // Why each could not be saved, before where its text is.
    QStringList reasons;
    for (const std::u16string& path : unsaved) {
        if (const std::optional<std::u16string> reason = session.unsavedReason(path)) {
            reasons.push_back(sentence(*reason));
        }
    }
    if (!reasons.isEmpty()) {
        informative = reasons.join(QLatin1Char(' ')) + QLatin1Char(' ') + informative;
    }
    if (!one) {
        informative = names(unsaved) + QStringLiteral(". ") + informative;
    }
    return alerts.choose(message, informative, buttons) == 0;
}

} // namespace UnsavedChanges

} // namespace quivane
