// Writes the launcher icon in each hicolor size from one source image:
// kestro-icon-sizes SOURCE.png OUTPUT_ROOT ICON_NAME SIZE...
// gives OUTPUT_ROOT/<size>x<size>/apps/ICON_NAME.png for every size.
#include <QDir>
#include <QImage>

#include <cstdio>

int main(int argc, char* argv[]) {
    // PNG is built into QImage: no application object, no display needed.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.size() < 5) {
        std::fprintf(stderr, "usage: kestro-icon-sizes SOURCE OUTPUT_ROOT NAME SIZE...\n");
        return 2;
    }
    const QImage source(arguments.at(1));
    if (source.isNull()) {
        std::fprintf(stderr, "kestro-icon-sizes: cannot read %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    for (const QString& sizeText : arguments.mid(4)) {
        bool ok = false;
        const int size = sizeText.toInt(&ok);
        if (!ok || size <= 0 || size > source.width() || size > source.height()) {
            std::fprintf(stderr, "kestro-icon-sizes: no icon of size %s from a %dx%d image\n",
                         qPrintable(sizeText), source.width(), source.height());
            return 1;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments.at(2)).arg(size);
        const QString file = folder + QLatin1Char('/') + arguments.at(3) + QStringLiteral(".png");
        const QImage scaled =
            source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!QDir().mkpath(folder) || !scaled.save(file, "PNG")) {
            std::fprintf(stderr, "kestro-icon-sizes: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
