#pragma once

#include <QWidget>

namespace kestro::engagement {

// The entry of the root overlay that holds one full-screen ad: it fills the overlay and is
// released when the ad closes.
class AdOverlayEntry : public QWidget {
    Q_OBJECT
public:
    explicit AdOverlayEntry(QWidget* overlay);
    // Takes the entry out of the overlay and releases it.
    void remove();
    [[nodiscard]] bool isRemoved() const { return removed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool removed_ = false;
};

}  // namespace kestro::engagement
