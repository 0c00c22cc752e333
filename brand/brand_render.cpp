// Draws one SVG source as a bitmap of a given size, for the images the program bundles and
// the launcher icons the package installs:
//   kestro-brand-render SOURCE.svg OUTPUT WIDTHxHEIGHT
// The output's suffix picks the format: ".png" keeps transparency; ".jpg" has none, so its
// source paints the whole area. Any warning of the SVG reader (an element or attribute it
// cannot draw) fails the run, so what is bundled is what the source shows.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <cstdio>

namespace {

QStringList readerComplaints;

void collectComplaint(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    readerComplaints << message;
}

int fail(const char* what, const QString& detail) {
    std::fprintf(stderr, "kestro-brand-render: %s%s\n", what, qPrintable(detail));
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Paths and gradients need no application object and no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: kestro-brand-render SOURCE.svg OUTPUT WIDTHxHEIGHT\n");
        return 2;
    }
    const QString source = arguments.at(1);
    const QString output = arguments.at(2);
    static const QRegularExpression sizePattern(
        QStringLiteral("^([1-9][0-9]{0,4})x([1-9][0-9]{0,4})$"));
    const auto sizeMatch = sizePattern.match(arguments.at(3));
    if (!sizeMatch.hasMatch())
        return fail("not a size of the form WIDTHxHEIGHT: ", arguments.at(3));
    const QSize size(sizeMatch.captured(1).toInt(), sizeMatch.captured(2).toInt());
    const QString suffix = QFileInfo(output).suffix().toLower();
    const bool opaque = suffix == QLatin1String("jpg");
    if (!opaque && suffix != QLatin1String("png")) {
        return fail("the output must end in .png or .jpg: ", output);
    }

    qInstallMessageHandler(collectComplaint);
    QSvgRenderer renderer(source);
    qInstallMessageHandler(nullptr);
    if (!renderer.isValid()) return fail("cannot read ", source);

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    qInstallMessageHandler(collectComplaint);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    qInstallMessageHandler(nullptr);
    if (!readerComplaints.isEmpty()) {
        return fail("the SVG reader cannot draw all of it: ",
                    source + QStringLiteral(": ") + readerComplaints.join(QStringLiteral("; ")));
    }
    if (opaque) image = image.convertToFormat(QImage::Format_RGB32);

    if (!QDir().mkpath(QFileInfo(output).absolutePath())) {
        return fail("cannot make the folder of ", output);
    }
    // A fixed quality and no metadata keep the file the same from build to build.
    if (!image.save(output, opaque ? "JPG" : "PNG", opaque ? 92 : -1)) {
        return fail("cannot write ", output);
    }
    return 0;
}
