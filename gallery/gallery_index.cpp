/*
 * Collects the shots of a gallery run and writes them as one static HTML table. Rows follow the
 * order in which their first shot was added, columns follow the variants given at construction,
 * and a cell is found by its row title and variant key. Flags are not stored: pictureFlags derives
 * them from a shot both for the totals at the top and for the cells, so the two agree. Shots must
 * be added before html or write is called, since each call builds the page from what is there.
 */
#include "gallery/gallery_index.h"

#include <QDir>
#include <QMap>
#include <QSaveFile>

namespace kestro::gallery {

namespace {

const QString kGalleryIndexFileName = QStringLiteral("index.html");
// Half the window's width keeps four columns on one screen; a click shows the full size.
constexpr int kGalleryThumbnailWidth = 210;

const char kGalleryIndexHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>KestroVPN screen gallery</title>
<style>
body { font-family: sans-serif; margin: 16px; }
table { border-collapse: collapse; }
th, td { border: 1px solid #ccc; padding: 6px; vertical-align: top; text-align: left; }
th.row { white-space: nowrap; }
img { display: block; border: 1px solid #999; }
ul.flags { color: #b00020; font-size: 12px; margin: 4px 0 0 0; padding-left: 16px; max-width: 210px; }
.missing { color: #b00020; }
</style>
</head>
<body>
<h1>KestroVPN screen gallery</h1>
)";

QString htmlEscaped(const QString& text) { return text.toHtmlEscaped(); }

// Builds plain text such as: button QPushButton "ok" at dialog/footer. The name and the path are
// left out when empty, and escaping is left to flagsHtmlList.
QString describeNamelessControl(const NamelessControl& control) {
    QString text = control.role + QLatin1Char(' ') + control.className;
    if (!control.objectName.isEmpty()) text += QStringLiteral(" \"%1\"").arg(control.objectName);
    if (!control.path.isEmpty()) text += QStringLiteral(" at ") + control.path;
    return text;
}

QString describeRawTextKey(const RawTextKey& key) {
    // Both values go in with one arg call, so a "%2" inside the visible text is kept as text and
    // not taken for a placeholder.
    QString text = QStringLiteral("\"%1\" on %2").arg(key.text, key.className);
    if (!key.objectName.isEmpty()) text += QStringLiteral(" \"%1\"").arg(key.objectName);
    return text + (key.bundledKey ? QStringLiteral(" (a bundled key)")
                                  : QStringLiteral(" (no bundled key)"));
}

// No flags give an empty string, so a clean cell gets no empty list. Details can hold any text
// found in the window, so they are escaped here, after the describing functions have built them.
QString flagsHtmlList(const QList<PictureFlag>& flags) {
    if (flags.isEmpty()) return QString();
    QString list = QStringLiteral("<ul class=\"flags\">");
    for (const auto& flag : flags) {
        list += QStringLiteral("<li>") + htmlEscaped(flagTitle(flag.kind));
        if (!flag.detail.isEmpty()) list += QStringLiteral(": ") + htmlEscaped(flag.detail);
        list += QStringLiteral("</li>");
    }
    return list + QStringLiteral("</ul>");
}

}  // namespace

// Sets the order of the totals on the page. A kind left out here would still show in its cells but
// have no total.
QList<FlagKind> allFlagKinds() {
    return {FlagKind::AccountPrompt, FlagKind::RawTextKey, FlagKind::NamelessControl,
            FlagKind::EmptyScreen, FlagKind::LowContrast};
}

// The switch has no default, so a compiler can warn when a new kind lacks a title; the return
// after it serves values outside the enumerators.
QString flagTitle(FlagKind kind) {
    switch (kind) {
        case FlagKind::AccountPrompt:
            return QStringLiteral("account prompt while signed in");
        case FlagKind::RawTextKey:
            return QStringLiteral("raw text key");
        case FlagKind::NamelessControl:
            return QStringLiteral("nameless control");
        case FlagKind::EmptyScreen:
            return QStringLiteral("empty screen");
        case FlagKind::LowContrast:
            return QStringLiteral("low contrast");
    }
    return {};
}

// Makes one flag per finding, not one per kind: two raw keys and one low-contrast text give three
// flags. Contrast pairs kept by the design are in another list of the shot and raise none.
QList<PictureFlag> pictureFlags(const GalleryShot& shot) {
    QList<PictureFlag> flags;
    // Signed out, the prompt is expected. The test uses the state recorded in the shot, so a
    // prompt left over from a sign-in that failed is flagged too.
    if (shot.accountPrompt && shot.state != GalleryState::SignedOut) {
        flags.append({FlagKind::AccountPrompt, {}});
    }
    for (const auto& key : shot.rawKeys)
        flags.append({FlagKind::RawTextKey, describeRawTextKey(key)});
    for (const auto& control : shot.nameless) {
        flags.append({FlagKind::NamelessControl, describeNamelessControl(control)});
    }
    for (const QString& what : shot.missingContent) {
        flags.append({FlagKind::EmptyScreen, QStringLiteral("no ") + what});
    }
    for (const TextContrast& text : shot.lowContrast) {
        flags.append({FlagKind::LowContrast, text.describe()});
    }
    return flags;
}

GalleryIndex::GalleryIndex(std::vector<GalleryVariant> variants) : variants_(std::move(variants)) {}

QString GalleryIndex::fileName() { return kGalleryIndexFileName; }

void GalleryIndex::add(GalleryShot shot) { shots_.push_back(std::move(shot)); }

QStringList GalleryIndex::rows() const {
    QStringList rows;
    for (const auto& shot : shots_) {
        // The linear search keeps the order of first appearance, which a set would lose.
        if (!rows.contains(shot.row)) rows.append(shot.row);
    }
    return rows;
}

// The pointer goes into shots_, so a later add may invalidate it. If two shots share a row and a
// variant, the first one is returned.
const GalleryShot* GalleryIndex::find(const QString& row, const QString& variantKey) const {
    for (const auto& shot : shots_) {
        if (shot.row == row && shot.variantKey == variantKey) return &shot;
    }
    return nullptr;
}

QString GalleryIndex::html() const {
    int pictures = 0;
    QMap<FlagKind, int> counts;
    for (const auto& shot : shots_) {
        // A shot without a file is no picture, but its flags still count below, because the window
        // can be inspected even when the grab fails.
        if (!shot.fileName.isEmpty()) ++pictures;
        for (const auto& flag : pictureFlags(shot)) ++counts[flag.kind];
    }
    QString page = QString::fromUtf8(kGalleryIndexHead);
    page += QStringLiteral("<p>%1 pictures. Flags:").arg(pictures);
    for (const FlagKind kind : allFlagKinds()) {
        // A kind that never occurred has no entry in the map and reads as 0, so every kind is
        // listed.
        page += QStringLiteral(" %1 %2;").arg(counts.value(kind)).arg(htmlEscaped(flagTitle(kind)));
    }
    page += QStringLiteral(
        "</p>\n<p>A nameless control is a button, field or check box without an accessible "
        "name; a raw text key is a visible text that is a key; an empty screen lacks what the "
        "test world's data should show on it.</p>\n");
    page += QStringLiteral("<table>\n<tr><th></th>");
    for (const auto& variant : variants_) {
        page += QStringLiteral("<th>") + htmlEscaped(variant.title()) + QStringLiteral("</th>");
    }
    page += QStringLiteral("</tr>\n");
    for (const QString& row : rows()) {
        page +=
            QStringLiteral("<tr><th class=\"row\">") + htmlEscaped(row) + QStringLiteral("</th>");
        for (const auto& variant : variants_) {
            page += QStringLiteral("<td>");
            // A cell has three outcomes: no shot was added for this pair, a shot has no saved
            // file, or there is a picture to show.
            const GalleryShot* shot = find(row, variant.key());
            if (!shot) {
                page += QStringLiteral("<span class=\"missing\">not rendered</span>");
            } else if (shot->fileName.isEmpty()) {
                page += QStringLiteral("<span class=\"missing\">grab failed</span>");
            } else {
                const QString file = htmlEscaped(shot->fileName);
                // The link and the image use the same name relative to the page, so the page has
                // to stay in the folder of its pictures.
                page +=
                    QStringLiteral("<a href=\"%1\"><img src=\"%1\" width=\"%2\" alt=\"%3\"></a>")
                        .arg(file)
                        .arg(kGalleryThumbnailWidth)
                        .arg(htmlEscaped(row + QLatin1Char(' ') + variant.title()));
            }
            // Outside the branches above, so that a shot whose grab failed still shows its flags.
            if (shot) page += flagsHtmlList(pictureFlags(*shot));
            page += QStringLiteral("</td>");
        }
        page += QStringLiteral("</tr>\n");
    }
    page += QStringLiteral("</table>\n</body>\n</html>\n");
    return page;
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failure leaves an
// earlier index whole. The directory must already exist.
bool GalleryIndex::write(const QString& directory, QString* error) const {
    QSaveFile file(QDir(directory).filePath(kGalleryIndexFileName));
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    // The result needs no check here: QSaveFile remembers a write error and makes commit fail.
    file.write(html().toUtf8());
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace kestro::gallery
