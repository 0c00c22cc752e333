#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace kestro::account {

// The top of the account pages: the brand logo, a centred title and a subtitle.
struct PageHeading {
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;  // null when the page has none
};

struct PageHeadingLook {
    QString namePrefix;  // object names become <prefix>Logo, <prefix>Title, <prefix>Subtitle
    int logoHeight = 0;
    int titleSize = 0;
    int subtitleSize = 0;  // 0: no subtitle
};

// A bold plain-text label in the theme's text colour; word-wrapped unless `wrap` is false.
QLabel* accountLabel(const QString& text, int size, QWidget* parent,
                     QFont::Weight weight = QFont::Bold, bool wrap = true);

// The brand logo (a resolved brand asset, else the application icon), `height` high and
// centred in `column`.
QWidget* addBrandLogo(QVBoxLayout* column, QWidget* parent, int height, const QString& objectName);

// Logo, title and subtitle appended to `column`, texts left empty for the page to fill.
PageHeading addPageHeading(QVBoxLayout* column, QWidget* parent, const PageHeadingLook& look);

}  // namespace kestro::account
