#pragma once

#include <QAbstractButton>
#include <QColor>

namespace kestro::ui_kit {

// An on/off switch that shows the value it is given: a click only emits `clicked`, the
// owner decides and calls `setOn`.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    [[nodiscard]] bool isOn() const { return on_; }
    void setOn(bool on);
    void setActiveColor(const QColor& color);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_ = false;
    QColor activeColor_;
};

}  // namespace kestro::ui_kit
