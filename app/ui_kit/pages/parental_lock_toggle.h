#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace kestro::engagement {
class ParentalLockState;
}

namespace kestro::ui_kit {

class ToggleSwitch;

// The sites portal's lock switch: a lock icon, the caption on wide screens and a switch, in
// green while the lock is on. A tap on the row or the switch offers the lock while it is
// off and asks for the password to switch it off while it is on. Follows the registry's
// ParentalLockState.
class ParentalLockToggle : public QWidget {
    Q_OBJECT
public:
    explicit ParentalLockToggle(QWidget* parent = nullptr);

    // The caption as shown: every space a line break, at most two lines.
    [[nodiscard]] static QString captionLines(const QString& caption);

    // What a tap does.
    void runToggleAction();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render();

    QPointer<engagement::ParentalLockState> state_;
    QLabel* icon_;
    QLabel* caption_;
    ToggleSwitch* switch_;
};

}  // namespace kestro::ui_kit
