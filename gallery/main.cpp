/*
 * Runs the gallery from the command line: it prepares the environment, turns the arguments into
 * options, passes them to runGallery and prints the report that comes back. The environment is set
 * before QApplication is built, because Qt reads it there. Results go to standard output with a
 * common prefix, the reason for an empty run to standard error. Both flag printers ask
 * pictureFlags about each shot, one grouping by text, the other counting by kind.
 */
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

// Each flag once per row, with the variants it was seen in.
void printFlagDetails(const GalleryReport& report) {
    // Keyed by the finished text, so the same kind on the same row gets a separate line for each
    // different detail. A flag seen on one row in two variants gives one line naming both. QMap
    // also keeps the lines sorted.
    QMap<QString, QStringList> seen;
    for (const auto& shot : report.shots) {
        for (const auto& flag : kestro::gallery::pictureFlags(shot)) {
            QString line =
                kestro::gallery::flagTitle(flag.kind) + QStringLiteral(" on ") + shot.row;
            if (!flag.detail.isEmpty()) line += QStringLiteral(": ") + flag.detail;
            QStringList& variants = seen[line];
            if (!variants.contains(shot.variantKey)) variants << shot.variantKey;
        }
    }
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        printLine(QStringLiteral("gallery: flag %1 (%2)").arg(it.key(), it.value().join(", ")));
    }
}

// Per kind of flag: how many pictures carry it, and on which rows.
void printFlagCounts(const GalleryReport& report) {
    // Kinds that no picture carries are printed too, with 0 and no rows.
    for (const auto kind : kestro::gallery::allFlagKinds()) {
        int pictures = 0;
        QStringList rows;
        for (const auto& shot : report.shots) {
            bool flagged = false;
            for (const auto& flag : kestro::gallery::pictureFlags(shot)) {
                // A picture with two flags of one kind counts once. A row flagged in two variants
                // adds two pictures but is named once.
                flagged = flagged || flag.kind == kind;
            }
            if (!flagged) continue;
            ++pictures;
            if (!rows.contains(shot.row)) rows << shot.row;
        }
        printLine(QStringLiteral("gallery: %1: %2 pictures%3")
                      .arg(kestro::gallery::flagTitle(kind))
                      .arg(pictures)
                      .arg(rows.isEmpty() ? QString() : QStringLiteral(" on ") + rows.join(", ")));
    }
}

}  // namespace

// Renders every registered screen and the standard dialogs offscreen, against the test
// service, to PNG files with an index page. Exits non-zero only when nothing could be
// rendered.
int main(int argc, char* argv[]) {
    // Only a default: a platform set by the caller is kept. It must come before QApplication,
    // which loads the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A home of its own: the user's preferences, logs and keychain stay untouched.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kestro-gallery-XXXXXX"));
    if (home.isValid()) {
        // Comes before QApplication, so nothing has looked up a path yet. As `home` is declared
        // first, its folder is removed only after the application object is gone.
        qputenv("HOME", home.path().toUtf8());
        kestro::testing::useDataDirectoriesBelow(home.path());
    }
    QApplication application(argc, argv);
    // Qt builds its settings and data paths from these two names, so they are set before the
    // gallery starts.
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
    // Ends the process itself on --help or an unknown option; nothing below runs then.
    parser.process(application);

    kestro::gallery::GalleryOptions options;
    options.outputDirectory = parser.value(out);
    // Holds every --screen value in the order given, and is empty when the option was not used.
    options.screens = parser.values(screen);
    options.dialogs = !parser.isSet(noDialogs);

    const GalleryReport report = kestro::gallery::runGallery(options);
    // Printed before the check below, so that a run without pictures shows its notes as well.
    for (const QString& note : report.notes) printLine(QStringLiteral("gallery: note: ") + note);
    if (!report.rendered) {
        std::fprintf(stderr, "gallery: nothing rendered: %s\n", qPrintable(report.error));
        return 1;
    }
    int pictures = 0;
    for (const auto& shot : report.shots) {
        // A shot without a file name has no picture on disk and is left out of the total.
        if (!shot.fileName.isEmpty()) ++pictures;
    }
    printFlagDetails(report);
    printLine(QStringLiteral("gallery: screens %1; dialogs %2")
                  .arg(report.screens.join(' '), report.dialogs.join(' ')));
    printFlagCounts(report);
    printLine(
        QStringLiteral("gallery: %1 pictures; %2")
            .arg(pictures)
            .arg(report.indexPath.isEmpty() ? QStringLiteral("no index page") : report.indexPath));
    return 0;
}
