// Draws the program's own pictures (its icon) into a folder,
// with the resource list that packs them.
// Usage: make_app_images <output folder>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Painter = std::function<void(QPainter&, int size)>;

struct Picture {
    QString path;
    int size;
    Painter paint;
};

// A strip of film with a check mark over it.
void icon(QPainter& p, int size) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#30488c"));
    p.drawRoundedRect(QRectF(2, 2, size - 4, size - 4), 8, 8);
    p.setBrush(QColor("#dcdcdc"));
    const double hole = size / 12.0;
    for (int i = 0; i < 5; ++i) {
        // Dividing by 4.5 leaves room for the last hole: at size 64 the tops run from 8 to about
        // 50.7, and with a hole of about 5.3 the strip ends at 56, matching the 8 pixel top
        // margin.
        const double y = 8 + i * (size - 16) / 4.5;
        p.drawRect(QRectF(6, y, hole, hole));
        p.drawRect(QRectF(size - 6 - hole, y, hole, hole));
    }
    QPainterPath mark;
    mark.moveTo(size * 0.28, size * 0.52);
    mark.lineTo(size * 0.45, size * 0.70);
    mark.lineTo(size * 0.74, size * 0.30);
    p.setPen(QPen(QColor("#28bbff"), size / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(mark);
}

// Each entry is both drawn and listed by main; its path is relative to the output folder and may
// contain subfolders.
const std::vector<Picture> pictures = {
    {"icon/64x64.png", 64, icon},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QGuiApplication application(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QFile qrc(out.filePath("app_images.qrc"));
    // The folder has to exist before the list file can be opened, so the order of these two tests
    // matters.
    if (!QDir().mkpath(out.path()) || !qrc.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QTextStream list(&qrc);
    list << "<RCC>\n  <qresource prefix=\"/\">\n";
    for (const Picture& picture : pictures) {
        QImage image(picture.size, picture.size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is saved.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            picture.paint(painter, picture.size);
        }
        const QString path = out.filePath(picture.path);
        if (!QDir().mkpath(QFileInfo(path).path()) || !image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        // The relative path is written because rcc resolves entries against the folder of the list
        // file.
        list << "    <file>" << picture.path << "</file>\n";
    }
    list << "  </qresource>\n</RCC>\n";
    return 0;
}
