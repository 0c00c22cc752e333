/*
 * Renders the chosen screens and dialogs in every requested state and variant, saves each as a PNG
 * and writes an index page over them. One session serves the whole run: it starts, enters a state,
 * applies a variant, then shows, grabs and hides one route after another. takeShot turns what the
 * window shows into a shot, which the index collects and the report later copies. Failing to make
 * the folder or start the session ends the run; later failures become notes, and the run goes on.
 */
#include "gallery/gallery_run.h"

#include "app/core/routing/route_table.h"
#include "gallery/gallery_session.h"
#include "gallery/nameless_controls.h"
#include "gallery/picture_flags.h"
#include "gallery/sample_dialogs.h"
#include "gallery/screen_plans.h"
#include "gallery/text_contrast.h"

#include <QDir>
#include <QImage>

namespace kestro::gallery {

namespace {

const QString kGalleryScreenKind = QStringLiteral("screen");
const QString kGalleryDialogKind = QStringLiteral("dialog");
const char kGalleryImageFormat[] = "PNG";

// Grabs what the session shows now, in the row of `state` (the state meant, reached or not),
// into "<kind>-<name>-<state>-<variant>.png", with the flags of what the window shows.
GalleryShot takeShot(GallerySession& session, const QString& kind, const QString& name,
                     GalleryState state, const QList<ExpectedContent>& content,
                     const GalleryVariant& variant, const QString& directory, QStringList& notes) {
    GalleryShot shot;
    shot.state = state;
    shot.row = QStringLiteral("%1 %2 (%3)").arg(kind, name, stateTitle(shot.state));
    shot.variantKey = variant.key();
    // Comes first because it lets the window settle; the searches below then look at the same
    // settled window as the picture.
    const QImage image = session.settleAndGrab();
    QWidget* window = session.window();
    shot.nameless = findNamelessControls(window);
    shot.accountPrompt = accountPromptShown(window);
    shot.rawKeys = findRawTextKeys(window);
    shot.missingContent = findMissingContent(window, content);
    shot.tourShown = tourShown(window);
    // Contrast is measured on the grabbed pixels, so without an image textsMeasured stays 0 and no
    // contrast is flagged. The other findings need only the widgets.
    if (!image.isNull()) {
        const ContrastSurvey survey = surveyTextContrast(window, image);
        shot.textsMeasured = survey.checked;
        for (const TextContrast& text : survey.failed) {
            (isContrastException(text) ? shot.keptContrast : shot.lowContrast).append(text);
        }
    }
    // The screen home, signed out, in light English gives "screen-home-signed-out-light-en.png".
    // State and variant are both in the name, so pictures of one screen do not overwrite each
    // other.
    const QString fileName =
        QStringLiteral("%1-%2-%3-%4.png").arg(kind, name, stateKey(shot.state), variant.key());
    if (image.isNull()) {
        notes << QStringLiteral("%1 (%2): the grab gave no image").arg(shot.row, variant.title());
    } else if (!image.save(QDir(directory).filePath(fileName), kGalleryImageFormat)) {
        notes
            << QStringLiteral("%1 (%2): cannot write %3").arg(shot.row, variant.title(), fileName);
    } else {
        // Set only after a successful save; an empty name is how the index and the report
        // recognise a failed picture.
        shot.fileName = fileName;
    }
    return shot;
}

}  // namespace

GalleryReport runGallery(const GalleryOptions& options) {
    GalleryReport report;
    const QString directory = QDir(options.outputDirectory).absolutePath();
    // mkpath also succeeds when the folder already exists, so a run can write into an earlier
    // gallery.
    if (!QDir().mkpath(directory)) {
        report.error = QStringLiteral("cannot make the folder ") + directory;
        return report;
    }
    GallerySession session(options.limits);
    if (!session.start(&report.error)) return report;

    // Enumerated only now: the start-up registers the screens of every subsystem built.
    report.screens =
        options.screens.isEmpty() ? core::registeredRouteScreenNames() : options.screens;
    // Must outlive the state loop, which keeps pointers to its elements.
    const std::vector<SampleDialog> dialogs =
        options.dialogs ? sampleDialogs() : std::vector<SampleDialog>{};
    for (const auto& dialog : dialogs) report.dialogs << dialog.name;

    GalleryIndex index(options.variants);
    // One state at a time, so that the account signs in and the tunnel comes up once.
    for (const GalleryState state : options.states) {
        QStringList screens;
        for (const QString& name : report.screens) {
            // A screen can belong to several states and is rendered again in each, while a sample
            // dialog belongs to one.
            if (screenPlan(name).states.contains(state)) screens << name;
        }
        std::vector<const SampleDialog*> stateDialogs;
        for (const SampleDialog& dialog : dialogs) {
            if (dialog.state == state) stateDialogs.push_back(&dialog);
        }
        // Skips a state with nothing to show before entering it, which spares a needless sign-in
        // or connection.
        if (screens.isEmpty() && stateDialogs.empty()) continue;
        // A state that was not reached does not stop its pictures. They are filed under the state
        // that was meant, and this note tells the reader why they may look wrong.
        if (!session.enterState(state)) {
            report.notes << QStringLiteral(
                                "the %1 state was not reached; its pictures show "
                                "the program as it stood")
                                .arg(stateTitle(state));
        }
        // Variants change inside a state, so switching the theme or language needs no new sign-in
        // or connection.
        for (const GalleryVariant& variant : options.variants) {
            session.applyVariant(variant);
            for (const QString& name : screens) {
                ShownRoute shown = session.showScreen(name);
                index.add(takeShot(session, kGalleryScreenKind, name, state,
                                   screenPlan(name).content, variant, directory, report.notes));
                // Hidden only after the shot is taken, and before the next route is shown, so that
                // routes do not pile up.
                session.hide(shown);
            }
            for (const SampleDialog* dialog : stateDialogs) {
                ShownRoute shown = session.showDialog(*dialog);
                // The shot is still taken, so the row exists in the index and shows whatever the
                // window held.
                if (!shown.route) {
                    report.notes << QStringLiteral("dialog %1 (%2) pushed no route")
                                        .arg(dialog->name, variant.title());
                }
                // Dialogs have no expected content, so the empty list means they never get an
                // empty-screen flag.
                index.add(takeShot(session, kGalleryDialogKind, dialog->name, state, {}, variant,
                                   directory, report.notes));
                session.hide(shown);
            }
        }
    }
    // The session's own notes go in front of those gathered here.
    report.notes = session.notes() + report.notes;
    report.shots = index.shots();
    for (const auto& shot : report.shots)
        report.rendered = report.rendered || !shot.fileName.isEmpty();

    QString error;
    // Written even when no picture was saved, since the page also shows failed grabs. If it cannot
    // be written, the report gets a note and an empty indexPath, not an error.
    if (index.write(directory, &error)) {
        report.indexPath = QDir(directory).filePath(GalleryIndex::fileName());
    } else {
        report.notes << QStringLiteral("cannot write the index page: ") + error;
    }
    // One saved picture is enough for a run without an error. A selection that matches no screen
    // or dialog also ends here, because nothing was rendered.
    if (!report.rendered && report.error.isEmpty()) {
        report.error = QStringLiteral("no picture could be written");
    }
    return report;
}

}  // namespace kestro::gallery
