#pragma once

#include <QImage>
#include <QWidget>

namespace kestro::account {

// The question put to a user without an account: register (result true) or sign in (result
// "login"); the corner cross and a tap beside the dialog give no result. The screen behind
// it is blurred.
class AccountRequiredDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr double kBlurSigma = 5;

    explicit AccountRequiredDialog(QWidget* parent = nullptr);

    [[nodiscard]] const QImage& backdrop() const { return backdrop_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void captureBackdrop();

    QWidget* frame_ = nullptr;
    QImage backdrop_;
};

}  // namespace kestro::account
