#include "gallery/gallery_run.h"
#include "tests/support/data_directories.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMap>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using kestro::gallery::GalleryReport;

void printLine(const QString& line) { std::printf("%s\n", qPrintable(line)); }

QString describe(const kestro::gallery::NamelessControl& control) {
    QString text = control.role + QLatin1Char(' ') + control.className;
    if (!control.objectName.isEmpty()) text += QStringLiteral(" \"%1\"").arg(control.objectName);
    return text + QStringLiteral(" at ") + control.path;
}

// Each nameless control once per row, with the variants it was seen in.
void printNameless(const GalleryReport& report) {
    QMap<QString, QStringList> seen;
    for (const auto& shot : report.shots) {
        for (const auto& control : shot.nameless) {
            QStringList& variants = seen[shot.row + QStringLiteral(": ") + describe(control)];
            if (!variants.contains(shot.variantKey)) variants << shot.variantKey;
        }
    }
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        printLine(QStringLiteral("gallery: nameless %1 (%2)").arg(it.key(), it.value().join(", ")));
    }
}

}  // namespace

// Renders every registered screen and the standard dialogs offscreen, against the test
// service, to PNG files with an index page. Exits non-zero only when nothing could be
// rendered.
int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A home of its own: the user's preferences, logs and keychain stay untouched.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kestro-gallery-XXXXXX"));
    if (home.isValid()) {
        qputenv("HOME", home.path().toUtf8());
        kestro::testing::useDataDirectoriesBelow(home.path());
    }
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestro"));
    QApplication::setApplicationName(QStringLiteral("KestroVPN"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Renders the KestroVPN screens and dialogs to PNG files"));
    parser.addHelpOption();
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("Folder of the pictures (default build/gallery)."),
                                 QStringLiteral("folder"), QStringLiteral("build/gallery"));
    const QCommandLineOption screen(QStringLiteral("screen"),
                                    QStringLiteral("Only this route screen (repeatable)."),
                                    QStringLiteral("name"));
    const QCommandLineOption noDialogs(QStringLiteral("no-dialogs"),
                                       QStringLiteral("Leave out the standard dialogs."));
    parser.addOption(out);
    parser.addOption(screen);
    parser.addOption(noDialogs);
    parser.process(application);

    kestro::gallery::GalleryOptions options;
    options.outputDirectory = parser.value(out);
    options.screens = parser.values(screen);
    options.dialogs = !parser.isSet(noDialogs);

    const GalleryReport report = kestro::gallery::runGallery(options);
    for (const QString& note : report.notes) printLine(QStringLiteral("gallery: note: ") + note);
    if (!report.rendered) {
        std::fprintf(stderr, "gallery: nothing rendered: %s\n", qPrintable(report.error));
        return 1;
    }
    int pictures = 0;
    int nameless = 0;
    for (const auto& shot : report.shots) {
        if (!shot.fileName.isEmpty()) ++pictures;
        nameless += static_cast<int>(shot.nameless.size());
    }
    printNameless(report);
    printLine(QStringLiteral("gallery: screens %1; dialogs %2")
                  .arg(report.screens.join(' '), report.dialogs.join(' ')));
    printLine(
        QStringLiteral("gallery: %1 pictures, %2 nameless controls; %3")
            .arg(pictures)
            .arg(nameless)
            .arg(report.indexPath.isEmpty() ? QStringLiteral("no index page") : report.indexPath));
    return 0;
}
