// Draws the program's icons into a folder at build time:
//   IconPreviews/<id>-light.png and <id>-dark.png for each alternative icon,
//   and default-light.png, the program's own icon, for the settings' grid;
//   IconPreviews.qrc, the light pictures as the program's Qt resources;
//   icons/hicolor/<n>x<n>/apps/quivane.png for the launcher.
#include <cstdio>

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include "OrgPresentation/Theme/AppIcons.h"
#include "Quivane/Shared/IconArt.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quivane-icons FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QDir root(out);
    bool written = root.mkpath(QStringLiteral("IconPreviews"));
    for (std::u16string_view id : quivane::AppIcons::ids()) {
        for (const bool dark : {false, true}) {
            if (const std::optional<std::u16string> name = quivane::AppIcons::dockFile(id, dark)) {
                written = written &&
                          quivane::IconArt::alternate(id, dark, 256)
                              .save(root.filePath(QStringLiteral("IconPreviews/") +
                                                  QString::fromStdU16String(*name) + QStringLiteral(".png")));
            }
        }
    }
    // The grid shows only the light pictures, so only they become resources.
    QString resources = QStringLiteral("<RCC>\n  <qresource prefix=\"/\">\n");
    for (std::u16string_view id : quivane::AppIcons::ids()) {
        const QString name = QStringLiteral("IconPreviews/") + QString::fromStdU16String(std::u16string(id)) +
                             QStringLiteral("-light.png");
        if (!quivane::AppIcons::dockFile(id, false)) {
            written = written && quivane::IconArt::appIcon(256).save(root.filePath(name));
        }
        resources += QStringLiteral("    <file>") + name + QStringLiteral("</file>\n");
    }
    resources += QStringLiteral("  </qresource>\n</RCC>\n");
    QFile qrc(root.filePath(QStringLiteral("IconPreviews.qrc")));
    written = written && qrc.open(QIODevice::WriteOnly | QIODevice::Truncate) && qrc.write(resources.toUtf8()) >= 0;
    qrc.close();
    for (const int size : {16, 32, 48, 64, 128, 256, 512}) {
        const QString folder = QStringLiteral("icons/hicolor/%1x%1/apps").arg(size);
        written =
            written && root.mkpath(folder) &&
            quivane::IconArt::appIcon(size).save(root.filePath(folder + QStringLiteral("/quivane.png")));
    }
    if (!written) {
        std::fprintf(stderr, "quivane-icons: can't write the icons into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
