/*
 * Shows a welcome dialog in which the user picks a key preset and a folder for notes. The preset
 * picker is bound to the settings store through SettingsBinder, and the explaining sentence below
 * it is read from that store. For a new folder, start() creates the folder and a first notes file,
 * adds the folder to the workspace, calls the open callback and closes. For an existing one, the
 * dialog closes and the chooseFolder callback takes over. Errors while creating travel as
 * exceptions to start(), which shows them in the dialog.
 */
#include "Quivane/Sheets/WelcomeSheet.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrgApp/Preferences/SettingsKeys.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Paths.h"
#include "OrgDocument/FileStorage.h"
#include "Quivane/Settings/PlatformTexts.h"
#include "Quivane/Settings/SettingsBinder.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

// Callers pass a saved errno value. The error names the notes file and not the temporary one,
// whose name would mean nothing to the user.
[[noreturn]] void fail(int error, const fs::path& file) {
    throw FileError(std::error_code(error, std::generic_category()), file, "write");
}

} // namespace

// A preset that is neither "mac" nor "doom" gets the sentence on Org's own bindings.
QString WelcomeSheet::description(const std::u16string& preset) {
    if (preset == u"mac") return QString::fromUtf8(PlatformTexts::macPreset);
    if (preset == u"doom") {
        return QStringLiteral("Modal editing as in Doom Emacs, with SPC as the leader: SPC m t cycles TODO.");
    }
    return QStringLiteral(
        "Org's own bindings: C-c C-t cycles TODO, C-c C-s schedules, M-RET makes a heading.");
}

WelcomeSheet::WelcomeSheet(Options options, QWidget* parent) : QDialog(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("welcome"));
    setWindowTitle(QStringLiteral("Welcome to quivane"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(480);
    // An empty base means the home folder. This must come before the buttons are built, since they
    // test the base and join "org" to it.
    if (options_.base.empty()) options_.base = fs::path(OrgPaths::home());
    // The store is required and is dereferenced here, while the workspace and the callbacks are
    // tested for being set before use.
    binder_ = new SettingsBinder(*options_.store, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("Welcome to quivane"));
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    column->addWidget(title);
    auto* intro = new QLabel(QStringLiteral(
        "quivane edits a folder of plain-text org files in place. Add the folder your notes are in, or start "
        "a new "
        "one. Nothing is copied or moved, and you can add more folders later (File ▸ Add Folder…)."));
    intro->setWordWrap(true);
    intro->setTextFormat(Qt::PlainText);
    column->addWidget(intro);

    std::vector<std::pair<QString, SettingsBinder::Value>> presets;
    for (const KeymapPreset::Case c : KeymapPreset::allCases()) {
        // Each pair holds the title to show and the raw value that stands for it in the settings.
        presets.emplace_back(QString::fromStdU16String(KeymapPreset(c).title()), KeymapPreset(c).rawValue());
    }
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Keys"), binder_->picker("keymap", presets));
    column->addLayout(form);
    description_ = new QLabel;
    description_->setObjectName(QStringLiteral("presetDescription"));
    description_->setWordWrap(true);
    description_->setTextFormat(Qt::PlainText);
    QPalette secondary = description_->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    description_->setPalette(secondary);
    column->addWidget(description_);
    binder_->follow(
        {"keymap"},
        [this] { description_->setText(description(SettingsKeys::keymap(*options_.store).rawValue())); },
        description_);

    // Hidden until start() fails, so it takes no room in the column before then.
    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("error"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, QColor(Qt::red));
    error_->setPalette(red);
    error_->hide();
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    auto* notNow = new QPushButton(QStringLiteral("Not Now"));
    notNow->setObjectName(QStringLiteral("notNow"));
    notNow->setAutoDefault(false);
    connect(notNow, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(notNow);
    buttons->addStretch(1);
    std::error_code ignored;
    // The overload with an error code doesn't throw: a base that can't be examined counts as
    // missing, and the button for a new folder is left out.
    if (fs::exists(options_.base, ignored)) {
        auto* newFolder = new QPushButton(QString::fromUtf8(PlatformTexts::newFolder));
        newFolder->setObjectName(QStringLiteral("newFolder"));
        newFolder->setToolTip(QString::fromUtf8(PlatformTexts::newFolderHelp));
        newFolder->setAutoDefault(false);
        // With a base of /home/me this makes /home/me/org, and start() puts notes.org inside it.
        connect(newFolder, &QPushButton::clicked, this, [this] { start(options_.base / "org"); });
        buttons->addWidget(newFolder);
    }
    auto* choose = new QPushButton(QStringLiteral("Choose Folder…"));
    choose->setObjectName(QStringLiteral("chooseFolder"));
    choose->setDefault(true);
    connect(choose, &QPushButton::clicked, this, [this] {
        // Closing first lifts the window-modal block, so whatever the callback opens is not held
        // up by this sheet.
        accept();
        if (options_.chooseFolder) options_.chooseFolder();
    });
    buttons->addWidget(choose);
    column->addLayout(buttons);
}

// Writes the text to a temporary file and then gives it the final name without replacing anything.
// A notes file that exists already is left as it is and counts as success.
void WelcomeSheet::makeNotes(const fs::path& file) {
    const fs::path folder = file.parent_path();
    // The temporary file lies in the target folder because neither a rename nor a hard link can
    // cross file systems. mkstemp() writes the real name over the X characters, so the string must
    // be modifiable.
    std::string temp = (folder / ".notes.org.XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) fail(errno, file);
    static constexpr char text[] = "* Inbox\n";
    // The terminating zero is left out: the array has 9 bytes and 8 are written. fsync() comes
    // before the rename so that the final name doesn't appear ahead of its content after a crash.
    const bool written =
        ::write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1) && ::fsync(fd) == 0;
    // Saved at once, since close() and unlink() may change errno.
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        fail(writeError, file);
    }
    // On success the temporary name is gone, so nothing is left to remove.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0) return;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // No exchange-free rename here: a hard link never replaces either.
        error = ::link(temp.c_str(), file.c_str()) == 0 ? 0 : errno;
    }
    ::unlink(temp.c_str());
    if (error != 0 && error != EEXIST) fail(error, file);
}

// The steps run in order and the first failure skips the rest. The dialog then stays open and the
// button can be pressed again: a folder or file made by the first try is accepted by the second.
void WelcomeSheet::start(const fs::path& folder) {
    const fs::path file = folder / "notes.org";
    try {
        std::error_code code;
        fs::create_directories(folder, code);
        // The error code is tested and not the return value, which is also false when the folder
        // exists already.
        if (code) throw FileError(code, folder, "create");
        makeNotes(file);
        if (options_.workspace) options_.workspace->addRoot(folder.lexically_normal().string());
    } catch (const std::exception& failure) {
        error_->setText(QString::fromUtf8(failure.what()));
        error_->show();
        return;
    }
    // Outside the try block, so a failure to open isn't shown as a failure to create. The folder
    // is a workspace root by now if a workspace was given.
    if (options_.open) options_.open(file.lexically_normal().u16string());
    accept();
}

} // namespace quivane
