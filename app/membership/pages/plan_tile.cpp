/*
 * Builds a push button whose content is child labels, an icon beside or above a label and a value,
 * instead of the button's own text. The setters store a text or colour and then refresh what
 * depends on it: applyColors() restyles the three labels from the hover and focus state, and
 * updateName() rebuilds the accessible name. Hover and focus events run through the same
 * applyColors(), so a colour kept in valueColor_ or iconColor_ survives them.
 */
#include "app/membership/pages/plan_tile.h"

#include "app/ui_kit/app_style.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QTextDocument>

namespace kestro::membership {

namespace {

constexpr int kPlanTileSpacing = 6;

// HexArgb keeps the alpha channel, so a half-transparent colour stays so in the style sheet. The
// transparent background lets the button's own fill show behind the text.
QString planTileCss(const QColor& color) {
    return QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb));
}

QLabel* planTileText(QWidget* parent) {
    auto* label = ui_kit::plainLabel(parent);
    // Without this the label would take the mouse events over its area, and a press on the text
    // would not reach the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

PlanTile::PlanTile(PlanTileLook look, QWidget* parent) : QPushButton(parent), look_(look) {
    setCursor(Qt::PointingHandCursor);
    icon_ = ui_kit::plainLabel(this);
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon_->setAlignment(Qt::AlignCenter);
    label_ = planTileText(this);
    label_->setObjectName(QStringLiteral("planTileLabel"));
    label_->setFont(ui_kit::appFont(look_.labelSize));
    value_ = planTileText(this);
    value_->setObjectName(QStringLiteral("planTileValue"));
    value_->setFont(ui_kit::appFont(look_.valueSize, QFont::Bold));
    value_->setWordWrap(true);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(label_);
    texts->addWidget(value_);
    auto* textColumn = new QWidget(this);
    textColumn->setAttribute(Qt::WA_TransparentForMouseEvents);
    textColumn->setLayout(texts);
    textColumn->setMinimumWidth(look_.minimumTextWidth);
    textColumn->setStyleSheet(QStringLiteral("background: transparent;"));

    QBoxLayout* layout = look_.iconBeside ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                          : static_cast<QBoxLayout*>(new QVBoxLayout(this));
    layout->setSpacing(kPlanTileSpacing);
    layout->addWidget(icon_, 0, Qt::AlignCenter);
    layout->addWidget(textColumn, 1);
    // Icon above the texts centres them whatever centreTexts says; icon beside them centres them
    // just when centreTexts is set.
    if (!look_.iconBeside || look_.centreTexts) {
        label_->setAlignment(Qt::AlignHCenter);
        value_->setAlignment(Qt::AlignHCenter);
    }
    applyColors();
}

void PlanTile::setTileStyle(const ui_kit::ButtonStyle& style) {
    ui_kit::applyButtonStyle(this, style);
    // The content sits in a layout, so the style's padding has to become layout margins to move it
    // and to count in sizeHint().
    if (layout()) layout()->setContentsMargins(style.padding);
}

void PlanTile::setIcon(uint toolkitCodepoint, int pixelSize, std::optional<QColor> color) {
    iconColor_ = color;
    icon_->setFont(ui_kit::MaterialIcons::font(pixelSize));
    // A codepoint without a glyph leaves the icon label empty.
    icon_->setText(ui_kit::MaterialIcons::glyph(toolkitCodepoint).value_or(QString()));
    applyColors();
}

void PlanTile::setLabel(const QString& text) {
    label_->setText(text);
    updateName();
}

void PlanTile::setValue(const QString& text, std::optional<QColor> color, bool rich) {
    value_->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    value_->setText(text);
    valueColor_ = color;
    applyColors();
    updateName();
}

void PlanTile::setValueVisible(bool visible) {
    value_->setVisible(visible);
    updateName();
}

QString PlanTile::labelText() const { return label_->text(); }

// Rich text is run through a QTextDocument to drop its markup, so "<b>3</b>" comes back as "3" and
// no tags reach the accessible name.
QString PlanTile::valueText() const {
    if (value_->textFormat() != Qt::RichText) return value_->text();
    QTextDocument document;
    document.setHtml(value_->text());
    return document.toPlainText();
}

// QPushButton would measure its own text and icon, not the child labels, so the layout's hint is
// used and raised to the minimum size.
QSize PlanTile::sizeHint() const {
    return layout() ? layout()->sizeHint().expandedTo(minimumSize()) : QPushButton::sizeHint();
}

QSize PlanTile::minimumSizeHint() const {
    return layout() ? layout()->minimumSize().expandedTo(minimumSize())
                    : QPushButton::minimumSizeHint();
}

void PlanTile::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    // Set before the signal, so a slot that calls hovered() gets the new state.
    hovered_ = true;
    applyColors();
    emit hoveredChanged(true);
}

void PlanTile::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    hovered_ = false;
    applyColors();
    emit hoveredChanged(false);
}

void PlanTile::focusInEvent(QFocusEvent* event) {
    QPushButton::focusInEvent(event);
    if (look_.focusTextColor) applyColors();
}

void PlanTile::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    if (look_.focusTextColor) applyColors();
}

// Focus colour beats hover colour, which beats the normal one; a value's or icon's own colour
// beats all three.
void PlanTile::applyColors() {
    QColor text = hovered_ ? look_.hoverTextColor : look_.textColor;
    if (look_.focusTextColor && hasFocus()) text = *look_.focusTextColor;
    label_->setStyleSheet(planTileCss(text));
    value_->setStyleSheet(planTileCss(valueColor_.value_or(text)));
    icon_->setStyleSheet(planTileCss(iconColor_.value_or(text)));
}

void PlanTile::updateName() {
    QString name = label_->text();
    // isHidden() is true just for an explicit hide. isVisible() would also be false before the
    // tile is first shown, and the value would drop out of the name. Label "Level" with value "3"
    // gives "Level: 3".
    if (!value_->isHidden()) {
        const QString value = valueText();
        if (!value.isEmpty()) name += QStringLiteral(": ") + value;
    }
    setAccessibleName(name);
}

}  // namespace kestro::membership
