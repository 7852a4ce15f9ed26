// Draws the program's icons into a folder at build time:
//   IconPreviews/<id>-light.png and <id>-dark.png for each alternative icon,
//   icons/hicolor/<n>x<n>/apps/quivane.png for the launcher.
#include <cstdio>

#include <QDir>
#include <QGuiApplication>

#include "OrgPresentation/Theme/AppIcons.h"
#include "Quivane/IconArt.h"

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
