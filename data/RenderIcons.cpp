// Writes the program's icon into an icon theme tree, from the same picture as the
// window's icon: <out>/hicolor/scalable/apps/<name>.svg and
// <out>/hicolor/<n>x<n>/apps/<name>.png for each size given.
//   render_icons <out> <name> <size>...
// or, for the Windows build, a Windows icon file holding each size given:
//   render_icons --ico <file.ico> <size>...

#include <QtCore/QDir>
#include <QtCore/QString>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ui/AppIcon.h"

namespace {

void Put16(std::string& out, unsigned v) { out.append({char(v & 0xFF), char((v >> 8) & 0xFF)}); }
void Put32(std::string& out, unsigned v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One icon image as Windows keeps it in an .ico: a 32-bit bitmap, bottom row first, twice
// the height (the colour rows, then an all-zero mask; the alpha channel does the masking).
std::string IconBitmap(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    const int maskRow = ((w + 31) / 32) * 4;
    std::string out;
    Put32(out, 40);
    Put32(out, static_cast<unsigned>(w));
    Put32(out, static_cast<unsigned>(2 * h));
    Put16(out, 1);
    Put16(out, 32);
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = image.pixel(x, y);
            out.append({char(qBlue(p)), char(qGreen(p)), char(qRed(p)), char(qAlpha(p))});
        }
    out.append(static_cast<std::size_t>(maskRow * h), '\0');
    return out;
}

int WriteIco(const char* file, int count, char** sizes) {
    std::vector<std::string> images;
    std::vector<int> sides;
    for (int i = 0; i < count; ++i) {
        const int size = std::atoi(sizes[i]);
        if (size <= 0 || size > 256) return 2;
        images.push_back(IconBitmap(duskvane::AppIconImage(size)));
        sides.push_back(size);
    }
    std::string out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<unsigned>(count));
    unsigned offset = 6 + 16 * static_cast<unsigned>(count);
    for (int i = 0; i < count; ++i) {
        out += char(sides[i] == 256 ? 0 : sides[i]);
        out += char(sides[i] == 256 ? 0 : sides[i]);
        out += '\0';
        out += '\0';
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, static_cast<unsigned>(images[i].size()));
        Put32(out, offset);
        offset += static_cast<unsigned>(images[i].size());
    }
    for (const auto& image : images) out += image;
    std::ofstream ico(file, std::ios::binary);
    ico << out;
    if (!ico.flush()) {
        std::fprintf(stderr, "render_icons: cannot write %s\n", file);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc >= 4 && std::string(argv[1]) == "--ico") return WriteIco(argv[2], argc - 3, argv + 3);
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
