#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;

namespace kestro::ui_kit {

// A raised card holding one list row: heading, a value line under it and, when the row
// opens something, a chevron at the end. Enter, Space, a click and the accessibility press
// action run `activated`.
class SettingsRow : public QFrame {
    Q_OBJECT
public:
    SettingsRow(const QString& heading, const QString& value, QColor valueColor, bool opens,
                QWidget* parent = nullptr);

    [[nodiscard]] QString heading() const;
    [[nodiscard]] QString value() const;
    [[nodiscard]] QColor valueColor() const { return valueColor_; }
    [[nodiscard]] bool opens() const { return opens_; }

signals:
    void activated();

private:
    QLabel* heading_;
    QLabel* value_;
    QColor valueColor_;
    bool opens_;
};

// Black or white at opacity 179 of 255, by the theme.
[[nodiscard]] QColor settingsValueColor();

}  // namespace kestro::ui_kit
