#include "OrgApp/Shell/UnsavedChanges.h"

#include <filesystem>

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

bool resolve(ShellSession& session, Alerts& alerts) {
    if (!session.isDirty()) {
        return true;
    }
    if (session.savesAutomatically()) {
        return session.save();
    }
    const std::optional<std::u16string> path = session.path();
    const QString name = path ? lastComponent(*path) : QStringLiteral("this file");
    switch (alerts.choose(QStringLiteral("Save changes to %1?").arg(name),
                          QStringLiteral("Your changes will be lost if you don't save them."),
                          {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")})) {
    case 0: return session.save();
    case 1: return true;
    default: return false;
    }
}

bool resolve(ShellSession& session, const std::vector<std::u16string>& paths, Alerts& alerts) {
    const std::set<std::u16string> dirtySet = session.dirtyPaths();
    std::vector<std::u16string> dirty;
    for (const std::u16string& path : paths) {
        if (dirtySet.contains(path)) {
            dirty.push_back(path);
        }
    }
    if (dirty.empty()) {
        return true;
    }
    if (session.savesAutomatically()) {
        return saveAll(session, dirty);
    }
    if (dirty.size() == 1 && session.path() == dirty.front()) {
        return resolve(session, alerts);
    }
    QStringList names;
    for (const std::u16string& path : dirty) {
        names.push_back(lastComponent(path));
    }
    switch (alerts.choose(QStringLiteral("Save changes to %1 files?").arg(dirty.size()), names.join(u", "),
                          {QStringLiteral("Save All"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")})) {
    case 0: return saveAll(session, dirty);
    case 1: return true;
    default: return false;
    }
}

} // namespace UnsavedChanges

} // namespace quivane
