/*
 * Builds a card with an icon, a text field and a search button, and passes the typed text to
 * `openWebAddress`. The return key and the button share one path, `submit`. Texts are set while
 * building and again when the translator reports a change. The look goes from `applyLook`, which
 * picks a corner radius from the theme and chooses between a jump and an animation, to
 * `applyShape`, which writes the style sheet. `shownRadius_` links the two: it holds the radius
 * last applied, and the next animation starts from it.
 */
#include "app/engagement/web_search_bar.h"

#include "app/core/config/translator.h"
#include "app/engagement/web_address.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVariantAnimation>

namespace kestro::engagement {

namespace {

constexpr int kSearchBarLightRadius = 8;
constexpr int kSearchBarDarkRadius = 30;
constexpr int kSearchBarSideMargin = 10;
constexpr int kSearchBarShapeChangeMs = 200;
constexpr int kSearchBarMarkSize = 24;
constexpr int kSearchBarMarkSpace = 12;
constexpr int kSearchBarButtonGlyph = 30;
constexpr int kSearchBarButtonSpace = 8;
constexpr uint kSearchBarMarkCodepoint = ui_kit::icons::kLanguage;
constexpr uint kSearchBarButtonCodepoint = ui_kit::icons::kSearch;

}  // namespace

WebSearchBar::WebSearchBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("webSearchBar"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(kSearchBarSideMargin, 0, kSearchBarSideMargin, 0);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("webSearchCard"));
    outer->addWidget(card);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(kSearchBarMarkSpace, 0, kSearchBarButtonSpace, 0);
    row->setSpacing(0);

    const QColor mark = ui_kit::currentTheme().accentColor();
    // The icon and the gap after it are added together, so a null label leaves no stray gap before
    // the field.
    if (auto* label =
            ui_kit::MaterialIcons::label(kSearchBarMarkCodepoint, kSearchBarMarkSize, mark, card)) {
        row->addWidget(label);
        row->addSpacing(kSearchBarMarkSpace);
    }
    field_ = new QLineEdit(card);
    field_->setObjectName(QStringLiteral("webSearchField"));
    field_->setFrame(false);
    row->addWidget(field_, 1);
    searchButton_ = new QToolButton(card);
    searchButton_->setObjectName(QStringLiteral("webSearchButton"));
    searchButton_->setAutoRaise(true);
    searchButton_->setFont(ui_kit::MaterialIcons::font(kSearchBarButtonGlyph));
    // Without a glyph the button has an empty text, but it stays clickable and still gets its
    // tooltip.
    searchButton_->setText(
        ui_kit::MaterialIcons::glyph(kSearchBarButtonCodepoint).value_or(QString()));
    row->addSpacing(kSearchBarButtonSpace);
    row->addWidget(searchButton_);

    connect(field_, &QLineEdit::returnPressed, this, &WebSearchBar::submit);
    connect(searchButton_, &QToolButton::clicked, this, &WebSearchBar::submit);
    // With the bar as receiver, Qt drops this link when the bar is destroyed, so a later language
    // change cannot reach a dead widget.
    connect(&core::Translator::instance(), &core::Translator::changed, this,
            &WebSearchBar::applyTexts);
    applyTexts();
    applyLook();
}

void WebSearchBar::submit() { openWebAddress(field_->text()); }

void WebSearchBar::mousePressEvent(QMouseEvent* event) {
    // A press beside the field gives the keyboard focus up.
    field_->clearFocus();
    QFrame::mousePressEvent(event);
}

void WebSearchBar::applyTexts() {
    const QString hint = core::Translator::instance().translateFirstOf(
        {QStringLiteral("web_search_label"), QStringLiteral("search_label")});
    field_->setPlaceholderText(hint);
    field_->setAccessibleName(hint);
    searchButton_->setToolTip(hint);
    searchButton_->setAccessibleName(hint);
}

void WebSearchBar::applyLook() {
    const int radius =
        ui_kit::currentTheme().isDark() ? kSearchBarDarkRadius : kSearchBarLightRadius;
    // The constructor's call finds -1 here, so the first radius is set at once. A running
    // animation has to stop first, or its next tick would write an in-between radius over this
    // one.
    if (shownRadius_ < 0 || !isVisible()) {
        if (shapeChange_) shapeChange_->stop();
        applyShape(radius);
        return;
    }
    // An animation already heading for this radius is left to finish, since restarting it would
    // stretch the move.
    if (radius == shownRadius_ ||
        (shapeChange_ && shapeChange_->state() == QAbstractAnimation::Running &&
         shapeChange_->endValue().toInt() == radius)) {
        return;
    }
    // A new theme's corners round in over a moment.
    if (!shapeChange_) {
        shapeChange_ = new QVariantAnimation(this);
        shapeChange_->setDuration(kSearchBarShapeChangeMs);
        connect(shapeChange_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { applyShape(value.toInt()); });
    }
    shapeChange_->stop();
    // `applyShape` records the radius at each step, so a theme change midway starts from the
    // corners on screen. Going from 8 to 30, halfway is 19; turning back there runs from 19 to 8
    // in a full 200 ms.
    shapeChange_->setStartValue(shownRadius_);
    shapeChange_->setEndValue(radius);
    shapeChange_->start();
}

void WebSearchBar::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // Qt marks the widget visible before it sends this event, so a radius that changed while the
    // bar was hidden is animated from here.
    applyLook();
}

void WebSearchBar::applyShape(int radius) {
    const auto& theme = ui_kit::currentTheme();
    shownRadius_ = radius;
    // The selectors match object names set in the constructor, so a renamed object loses its style
    // unless both places change.
    const QString style = QStringLiteral(
                              "QFrame#webSearchCard { background: white; border: 1px solid %1;"
                              " border-radius: %2px; }"
                              "QLineEdit#webSearchField { background: white; color: black;"
                              " border: none; min-height: 40px; }"
                              "QToolButton#webSearchButton { color: %3; border: none; }")
                              .arg(theme.idleOutlineColor().name(QColor::HexArgb))
                              .arg(radius)
                              .arg(theme.accentColor().name(QColor::HexArgb));
    // Setting a style sheet makes Qt restyle the widget and its children, so an equal one is
    // skipped.
    if (styleSheet() != style) setStyleSheet(style);
}

}  // namespace kestro::engagement
