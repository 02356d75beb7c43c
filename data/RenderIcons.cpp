// Writes the program's icon into an icon theme tree, from the same picture as the
// window's icon: <out>/hicolor/scalable/apps/<name>.svg and
// <out>/hicolor/<n>x<n>/apps/<name>.png for each size given.
//   render_icons <out> <name> <size>...

#include <QtCore/QDir>
#include <QtCore/QString>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "ui/AppIcon.h"

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: render_icons <out> <name> <size>...\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);

    const QString scalable = out + QStringLiteral("/hicolor/scalable/apps");
    if (!QDir().mkpath(scalable)) return 1;
    std::ofstream svg((scalable + QLatin1Char('/') + name + QStringLiteral(".svg")).toStdString(), std::ios::binary);
    svg << duskvane::AppIconSvg();
    if (!svg.flush()) return 1;

    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) return 2;
        const QString folder = out + QStringLiteral("/hicolor/%1x%1/apps").arg(size);
        if (!QDir().mkpath(folder) ||
            !duskvane::AppIconImage(size).save(folder + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG")) {
            std::fprintf(stderr, "render_icons: cannot write the %dx%d icon\n", size, size);
            return 1;
        }
    }
    return 0;
}
