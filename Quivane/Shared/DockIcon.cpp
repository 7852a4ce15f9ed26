/*
 * Sets the application's window icon from a stored choice and keeps it current. start() applies it
 * once and installs a single Follower, which hears palette and theme events through an event
 * filter and store changes through an observer; both lead to later() and from there to apply().
 * The Follower holds a reference to the store, so stop() has to run before the store goes.
 */
#include "Quivane/Shared/DockIcon.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgPresentation/Theme/AppIcons.h"
#include "Quivane/Shared/IconArt.h"

namespace quivane::DockIcon {

namespace {

// Follows palette and theme changes of the application.
class Follower : public QObject {
  public:
    Follower(SettingsStore& settings, QString folder)
        : QObject(qApp), settings_(settings), folder_(std::move(folder)) {
        // A filter on the application object also sees events meant for other objects, hence the
        // check of watched in eventFilter().
        qApp->installEventFilter(this);
        QPointer<Follower> alive(this);
        token_ = settings_.observe([alive](const std::string& key) {
            if (key == "appIcon") {
                // The call is queued and may run after stop() deleted the follower; the QPointer
                // is null then and nothing happens.
                QMetaObject::invokeMethod(
                    qApp,
                    [alive] {
                        if (alive) {
                            alive->later();
                        }
                    },
                    Qt::QueuedConnection);
            }
        });
    }
    ~Follower() override { settings_.unobserve(token_); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp &&
            (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
            later();
        }
        return false;
    }

  private:
    // Several quick changes each apply once more; each reads the state then.
    void later() {
        // Bound to this, so a follower deleted first takes its waiting calls with it.
        QTimer::singleShot(0, this, [this] { apply(settings_, folder_); });
    }

    SettingsStore& settings_;
    QString folder_;
    std::int64_t token_ = 0;
};

QPointer<Follower>& follower() {
    static QPointer<Follower> held;
    return held;
}

} // namespace

QString folder() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/quivane/IconPreviews"));
}

QIcon ownIcon() {
    // Built on the first call and then kept; a QPixmap needs the application object to exist by
    // then.
    static const QIcon icon =
        QIcon::fromTheme(QStringLiteral("quivane"), QIcon(QPixmap::fromImage(IconArt::appIcon(256))));
    return icon;
}

bool isDark() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

void apply(const SettingsStore& settings, const QString& folder) {
    std::u16string id = u"default";
    if (const std::optional<SettingsStore::Value> value = settings.object("appIcon")) {
        if (const auto* text = std::get_if<std::u16string>(&*value)) {
            id = *text;
        }
    }
    if (const std::optional<std::u16string> name = AppIcons::dockFile(id, isDark())) {
        const QString file =
            folder + QLatin1Char('/') + QString::fromStdU16String(*name) + QStringLiteral(".png");
        if (QFileInfo(file).isFile()) {
            const QPixmap image(file);
            if (!image.isNull()) {
                QApplication::setWindowIcon(QIcon(image));
                return;
            }
        }
    }
    QApplication::setWindowIcon(ownIcon());
}

void start(SettingsStore& settings, const QString& folder) {
    apply(settings, folder);
    // The earlier follower goes first, so two never observe at once.
    stop();
    follower() = new Follower(settings, folder);
}

void stop() {
    // The QPointer clears itself on the delete, so a repeated stop() deletes null, which does
    // nothing.
    delete follower().data();
}

} // namespace quivane::DockIcon
