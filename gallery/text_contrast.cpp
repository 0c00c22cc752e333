#include "gallery/text_contrast.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QTextDocumentFragment>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace kestro::gallery {

namespace {

constexpr int kLargeTextPixels = 24;
constexpr int kLargeBoldTextPixels = 19;
// Colours this close (summed channel difference) count as the same painted colour.
constexpr int kSameColourDistance = 48;
// The background is looked for among colours rounded to this many levels per channel.
constexpr int kColourBucket = 8;

int distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

QString pathOf(const QWidget* widget, const QWidget* window) {
    QStringList names;
    for (const QWidget* at = widget; at && at != window; at = at->parentWidget()) {
        names.prepend(at->objectName().isEmpty() ? QString::fromLatin1(at->metaObject()->className())
                                                 : at->objectName());
    }
    return names.join(QLatin1Char('/'));
}

// Icon glyphs of the icon font sit in the private use area; they are pictures, not text.
bool isReadableText(const QString& text) {
    bool any = false;
    for (const QChar c : text) {
        if (c.isSpace()) continue;
        if (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF) return false;
        any = true;
    }
    return any;
}

QString plainText(const QLabel* label) {
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

bool isLarge(const QFont& font) {
    const int pixels = QFontInfo(font).pixelSize();
    return pixels >= kLargeTextPixels || (font.weight() >= QFont::Bold && pixels >= kLargeBoldTextPixels);
}

// Whether `widget` is what the window shows at the middle of `area` (window coordinates):
// not covered by a barrier, a dialog or another page.
bool shownAt(const QWidget* widget, QWidget* window, const QRect& area) {
    const QWidget* top = window->childAt(area.center());
    for (; top; top = top->parentWidget()) {
        if (top == widget) return true;
    }
    return false;
}

struct Sample {
    QColor background;
    QColor strongest;  // the painted colour farthest from the background
    bool hasColour(const QColor& colour, const QImage& image, const QRect& area) const;
};

// The commonest colour of `area` of `image` and the colour that stands out most from it.
std::optional<Sample> sample(const QImage& image, const QRect& area) {
    const QRect inside = area.intersected(image.rect());
    if (inside.isEmpty()) return std::nullopt;
    QHash<int, int> counts;
    QHash<int, std::array<qint64, 4>> sums;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = line[x];
            const int key = (qRed(p) / kColourBucket) << 16 | (qGreen(p) / kColourBucket) << 8 |
                            (qBlue(p) / kColourBucket);
            ++counts[key];
            auto& sum = sums[key];
            sum[0] += qRed(p);
            sum[1] += qGreen(p);
            sum[2] += qBlue(p);
            ++sum[3];
        }
    }
    int best = -1;
    int bestCount = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    const auto& sum = sums[best];
    Sample found;
    found.background = QColor(int(sum[0] / sum[3]), int(sum[1] / sum[3]), int(sum[2] / sum[3]));
    double most = 1;
    found.strongest = found.background;
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
        const auto& s = it.value();
        const QColor colour(int(s[0] / s[3]), int(s[1] / s[3]), int(s[2] / s[3]));
        const double ratio = contrastRatio(colour, found.background);
        if (ratio > most) {
            most = ratio;
            found.strongest = colour;
        }
    }
    return found;
}

bool Sample::hasColour(const QColor& colour, const QImage& image, const QRect& area) const {
    const QRect inside = area.intersected(image.rect());
    const QRgb wanted = colour.rgb();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (distance(line[x], wanted) <= kSameColourDistance) return true;
        }
    }
    return false;
}

class Surveyor {
public:
    Surveyor(QWidget* window, const QImage& grab)
        : window_(window), image_(grab.convertToFormat(QImage::Format_RGB32)),
          scale_(grab.devicePixelRatio() > 0 ? grab.devicePixelRatio() : 1) {}

    // `area` in `widget`'s coordinates; `own` the text colour the widget asks for.
    void measure(QWidget* widget, const QRect& area, const QString& text, const QColor& own,
                 bool large, bool pictureColourOnly = false) {
        if (!isReadableText(text)) return;
        const QRect visible = widget->visibleRegion().boundingRect().intersected(area);
        // A text scrolled almost out of sight shows no glyph to read.
        if (visible.height() < std::min(area.height(), widget->fontMetrics().height())) return;
        const QRect onWindow(widget->mapTo(window_, visible.topLeft()), visible.size());
        if (!shownAt(widget, window_, onWindow)) return;
        const QRect pixels(QPoint(int(onWindow.left() * scale_), int(onWindow.top() * scale_)),
                           QSize(int(onWindow.width() * scale_), int(onWindow.height() * scale_)));
        const auto found = sample(image_, pixels);
        if (!found) return;
        TextContrast measured;
        measured.path = pathOf(widget, window_);
        measured.text = text.simplified().left(60);
        measured.background = found->background;
        const QColor painted = composited(own, found->background);
        // A state's colour (focus, a rich text's own colour) wins over the widget's palette.
        measured.foreground = !pictureColourOnly && found->hasColour(painted, image_, pixels)
                                  ? painted
                                  : found->strongest;
        measured.large = large;
        measured.ratio = contrastRatio(measured.foreground, measured.background);
        ++survey_.checked;
        if (!measured.enough()) survey_.failed.append(measured);
    }

    ContrastSurvey survey_;

private:
    QWidget* window_;
    QImage image_;
    double scale_;
};

}  // namespace

QString TextContrast::describe() const {
    return QStringLiteral("%1 \"%2\": %3 on %4 %5:1 (needs %6)")
        .arg(path, text, foreground.name(), background.name())
        .arg(ratio, 0, 'f', 2)
        .arg(needed());
}

const QList<ContrastException>& contrastExceptions() {
    static const QList<ContrastException> exceptions = {
        // The light look's accent titles and headings on its page colour and on white cards
        // and dialogs.
        {0xFFF8B500, 0xFFF2F2F7, "light accent text on the page"},
        {0xFFF8B500, 0xFFFFFFFF, "light accent text on cards and dialogs"},
        // The dark look's accent on the white dialogs (their titles) and on its cards, and the
        // text colour on its accent buttons.
        {0xFF0EBA6C, 0xFFFFFFFF, "dark accent titles on the white dialogs"},
        {0xFF0EBA6C, 0xFF313F53, "dark accent text on cards"},
        {0xFFFFFFFF, 0xFF0EBA6C, "dark text colour on accent buttons"},
        // The alert yellow of warning titles on the white dialogs.
        {0xFFFBC02D, 0xFFFFFFFF, "alert titles on the white dialogs"},
        // The grey of an unlocked parental-lock caption on the light page, and of the
        // account deletion's confirm button before the word matches.
        {0xFF9E9E9E, 0xFFF2F2F7, "unlocked parental-lock caption"},
        {0xFF9E9E9E, 0xFFFFFFFF, "grey confirm label before the word matches"},
        // The plan notice's information blue on the same blue at 10 % over the light page.
        {0xFF0A8FAF, 0xFFD9E8F0, "plan notice blue on its tint"},
        // The update popup's grey box with its title and text buttons in the accent.
        {0xFFF8B500, 0xFFEEEEEE, "light accent on the update popup"},
        {0xFF0EBA6C, 0xFFEEEEEE, "dark accent on the update popup"},
        // The chat's red end-session button on its header, in both looks.
        {0xFFFF5252, 0xFFFFFFFF, "chat end-session on the light header"},
        {0xFFFF5252, 0xFF313F53, "chat end-session on the dark header"},
        // The dark look's status cyan on its own tint over the card (check-IP status row).
        {0xFF0DCAF0, 0xFF2D5065, "dark status cyan on its tint"},
        {0xFF0A8FAF, 0xFFE1F1F5, "light status blue on its tint"},
        // The poster's QR caption: the accent at 179 of 255 over the poster background.
        {0xFFB68E16, 0xFF1B324B, "light poster QR caption"},
        {0xFF159765, 0xFF254353, "dark poster QR caption"},
    };
    return exceptions;
}

bool isContrastException(const TextContrast& text) {
    const auto near = [](QRgb a, QRgb b) { return distance(a, b) <= 6; };
    return std::any_of(contrastExceptions().begin(), contrastExceptions().end(),
                       [&](const ContrastException& e) {
                           return near(text.foreground.rgb(), e.foreground) &&
                                  near(text.background.rgb(), e.background);
                       });
}

ContrastSurvey surveyTextContrast(QWidget* window, const QImage& grab) {
    Surveyor surveyor(window, grab);
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // Disabled controls are out of the rule, as they are for readers.
        if (!widget->isVisible() || !widget->isEnabled()) continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->pixmap().isNull()) {
                surveyor.measure(label, label->contentsRect(), plainText(label),
                                 label->palette().color(label->foregroundRole()),
                                 isLarge(label->font()));
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            surveyor.measure(button, button->rect(), button->text(),
                             button->palette().color(button->foregroundRole()),
                             isLarge(button->font()));
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            const QAbstractItemModel* model = view->model();
            if (!model) continue;
            // Top-level rows and, in trees, the rows under open ones: what a person reads.
            QList<QModelIndex> rows;
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                rows.append(model->index(row, 0, view->rootIndex()));
            }
            auto* tree = qobject_cast<QTreeView*>(view);
            for (qsizetype i = 0; i < rows.size() && i < 400; ++i) {
                const QModelIndex index = rows[i];
                if (tree && tree->isExpanded(index)) {
                    for (int row = 0; row < model->rowCount(index); ++row) {
                        rows.append(model->index(row, 0, index));
                    }
                }
                QRect area = view->visualRect(index);
                if (area.isEmpty()) continue;
                // Past the row's picture, where its text is painted.
                if (!index.data(Qt::DecorationRole).isNull()) {
                    area.setLeft(area.left() + view->iconSize().width() + 8);
                }
                QFont font = view->font();
                if (const QVariant own = index.data(Qt::FontRole); own.isValid()) {
                    font = own.value<QFont>();
                }
                surveyor.measure(view->viewport(), area, index.data(Qt::DisplayRole).toString(),
                                 QColor(), isLarge(font), true);
            }
        }
    }
    return surveyor.survey_;
}

}  // namespace kestro::gallery
