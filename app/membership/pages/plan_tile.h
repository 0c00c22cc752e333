#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>

#include <optional>

class QLabel;

namespace kestro::ui_kit {
struct ButtonStyle;
}

namespace kestro::membership {

// How a tile of the plan and check-in cards looks.
struct PlanTileLook {
    int labelSize = 8;
    int valueSize = 8;
    QColor textColor;                      // labels and values unless a value has its own colour
    QColor hoverTextColor;                 // the same while the pointer is over the tile
    std::optional<QColor> focusTextColor;  // the same while the tile holds the keyboard focus
    int minimumTextWidth = 40;
    bool iconBeside = false;   // false: the icon above the texts
    bool centreTexts = false;  // beside the icon too: the texts centred
};

// A tappable tile: an icon and a column of a label and a value. Its accessible name is the
// label and the value.
class PlanTile : public QPushButton {
    Q_OBJECT
public:
    explicit PlanTile(PlanTileLook look, QWidget* parent = nullptr);

    void setTileStyle(const ui_kit::ButtonStyle& style);
    // `color` none: the tile's text colour.
    void setIcon(uint toolkitCodepoint, int pixelSize, std::optional<QColor> color = std::nullopt);
    void setLabel(const QString& text);
    // `color` none: the tile's text colour. Rich text when `rich`.
    void setValue(const QString& text, std::optional<QColor> color = std::nullopt,
                  bool rich = false);
    void setValueVisible(bool visible);

    [[nodiscard]] bool hovered() const { return hovered_; }
    [[nodiscard]] QString labelText() const;
    [[nodiscard]] QString valueText() const;
    [[nodiscard]] std::optional<QColor> valueColor() const { return valueColor_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    void hoveredChanged(bool hovered);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void applyColors();
    void updateName();

    PlanTileLook look_;
    QLabel* icon_;
    QLabel* label_;
    QLabel* value_;
    std::optional<QColor> valueColor_;
    std::optional<QColor> iconColor_;
    bool hovered_ = false;
};

}  // namespace kestro::membership
