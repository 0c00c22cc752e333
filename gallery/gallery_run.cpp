#include "gallery/gallery_run.h"

#include "app/core/routing/route_table.h"
#include "gallery/gallery_session.h"
#include "gallery/nameless_controls.h"
#include "gallery/sample_dialogs.h"

#include <QDir>
#include <QImage>

namespace kestro::gallery {

namespace {

const QString kGalleryScreenKind = QStringLiteral("screen");
const QString kGalleryDialogKind = QStringLiteral("dialog");
const char kGalleryImageFormat[] = "PNG";

// Grabs what the session shows now into "<kind>-<name>-<variant>.png".
GalleryShot takeShot(GallerySession& session, const QString& kind, const QString& name,
                     const GalleryVariant& variant, const QString& directory, QStringList& notes) {
    GalleryShot shot;
    shot.row = kind + QLatin1Char(' ') + name;
    shot.variantKey = variant.key();
    const QImage image = session.settleAndGrab();
    shot.nameless = findNamelessControls(session.window());
    const QString fileName =
        kind + QLatin1Char('-') + name + QLatin1Char('-') + variant.key() + QStringLiteral(".png");
    if (image.isNull()) {
        notes << QStringLiteral("%1 (%2): the grab gave no image").arg(shot.row, variant.title());
    } else if (!image.save(QDir(directory).filePath(fileName), kGalleryImageFormat)) {
        notes
            << QStringLiteral("%1 (%2): cannot write %3").arg(shot.row, variant.title(), fileName);
    } else {
        shot.fileName = fileName;
    }
    return shot;
}

}  // namespace

GalleryReport runGallery(const GalleryOptions& options) {
    GalleryReport report;
    const QString directory = QDir(options.outputDirectory).absolutePath();
    if (!QDir().mkpath(directory)) {
        report.error = QStringLiteral("cannot make the folder ") + directory;
        return report;
    }
    GallerySession session(options.limits);
    if (!session.start(&report.error)) return report;

    // Enumerated only now: the start-up registers the screens of every subsystem built.
    report.screens =
        options.screens.isEmpty() ? core::registeredRouteScreenNames() : options.screens;
    const std::vector<SampleDialog> dialogs =
        options.dialogs ? sampleDialogs() : std::vector<SampleDialog>{};
    for (const auto& dialog : dialogs) report.dialogs << dialog.name;

    GalleryIndex index(options.variants);
    for (const GalleryVariant& variant : options.variants) {
        session.applyVariant(variant);
        for (const QString& name : report.screens) {
            ShownRoute shown = session.showScreen(name);
            index.add(
                takeShot(session, kGalleryScreenKind, name, variant, directory, report.notes));
            session.hide(shown);
        }
        for (const SampleDialog& dialog : dialogs) {
            ShownRoute shown = session.showDialog(dialog);
            if (!shown.route) {
                report.notes << QStringLiteral("dialog %1 (%2) pushed no route")
                                    .arg(dialog.name, variant.title());
            }
            index.add(takeShot(session, kGalleryDialogKind, dialog.name, variant, directory,
                               report.notes));
            session.hide(shown);
        }
    }
    report.notes = session.notes() + report.notes;
    report.shots = index.shots();
    for (const auto& shot : report.shots)
        report.rendered = report.rendered || !shot.fileName.isEmpty();

    QString error;
    if (index.write(directory, &error)) {
        report.indexPath = QDir(directory).filePath(GalleryIndex::fileName());
    } else {
        report.notes << QStringLiteral("cannot write the index page: ") + error;
    }
    if (!report.rendered && report.error.isEmpty()) {
        report.error = QStringLiteral("no picture could be written");
    }
    return report;
}

}  // namespace kestro::gallery
