#include "gallery/gallery_index.h"

#include <QDir>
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
ul.nameless { color: #b00020; font-size: 12px; margin: 4px 0 0 0; padding-left: 16px; max-width: 210px; }
.missing { color: #b00020; }
</style>
</head>
<body>
<h1>KestroVPN screen gallery</h1>
)";

QString htmlEscaped(const QString& text) { return text.toHtmlEscaped(); }

QString describeNamelessControl(const NamelessControl& control) {
    QString text = control.role + QLatin1Char(' ') + control.className;
    if (!control.objectName.isEmpty()) text += QStringLiteral(" \"%1\"").arg(control.objectName);
    if (!control.path.isEmpty()) text += QStringLiteral(" at ") + control.path;
    return text;
}

QString namelessHtmlList(const QList<NamelessControl>& controls) {
    if (controls.isEmpty()) return QString();
    QString list = QStringLiteral("<ul class=\"nameless\">");
    for (const auto& control : controls) {
        list += QStringLiteral("<li>nameless ") + htmlEscaped(describeNamelessControl(control)) +
                QStringLiteral("</li>");
    }
    return list + QStringLiteral("</ul>");
}

}  // namespace

GalleryIndex::GalleryIndex(std::vector<GalleryVariant> variants) : variants_(std::move(variants)) {}

QString GalleryIndex::fileName() { return kGalleryIndexFileName; }

void GalleryIndex::add(GalleryShot shot) { shots_.push_back(std::move(shot)); }

QStringList GalleryIndex::rows() const {
    QStringList rows;
    for (const auto& shot : shots_) {
        if (!rows.contains(shot.row)) rows.append(shot.row);
    }
    return rows;
}

const GalleryShot* GalleryIndex::find(const QString& row, const QString& variantKey) const {
    for (const auto& shot : shots_) {
        if (shot.row == row && shot.variantKey == variantKey) return &shot;
    }
    return nullptr;
}

QString GalleryIndex::html() const {
    int pictures = 0;
    int nameless = 0;
    for (const auto& shot : shots_) {
        if (!shot.fileName.isEmpty()) ++pictures;
        nameless += static_cast<int>(shot.nameless.size());
    }
    QString page = QString::fromUtf8(kGalleryIndexHead);
    page += QStringLiteral(
                "<p>%1 pictures; %2 nameless controls (buttons, fields and check "
                "boxes without an accessible name).</p>\n")
                .arg(pictures)
                .arg(nameless);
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
            const GalleryShot* shot = find(row, variant.key());
            if (!shot) {
                page += QStringLiteral("<span class=\"missing\">not rendered</span>");
            } else if (shot->fileName.isEmpty()) {
                page += QStringLiteral("<span class=\"missing\">grab failed</span>");
            } else {
                const QString file = htmlEscaped(shot->fileName);
                page +=
                    QStringLiteral("<a href=\"%1\"><img src=\"%1\" width=\"%2\" alt=\"%3\"></a>")
                        .arg(file)
                        .arg(kGalleryThumbnailWidth)
                        .arg(htmlEscaped(row + QLatin1Char(' ') + variant.title()));
            }
            if (shot) page += namelessHtmlList(shot->nameless);
            page += QStringLiteral("</td>");
        }
        page += QStringLiteral("</tr>\n");
    }
    page += QStringLiteral("</table>\n</body>\n</html>\n");
    return page;
}

bool GalleryIndex::write(const QString& directory, QString* error) const {
    QSaveFile file(QDir(directory).filePath(kGalleryIndexFileName));
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    file.write(html().toUtf8());
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace kestro::gallery
