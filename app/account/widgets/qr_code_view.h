#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

namespace kestro::account {

// The QR code of `text`: automatic version, error correction level L, square black modules on
// a transparent ground, at least `side` pixels across. None for an empty text or one that
// does not fit in a code.
[[nodiscard]] std::optional<QImage> qrCodeImage(const QString& text, int side);

// A square that draws the QR code of its text (empty without one).
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(int side, QWidget* parent = nullptr);

    void setText(const QString& text);
    [[nodiscard]] const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int side_;
    QString text_;
    std::optional<QImage> image_;
};

}  // namespace kestro::account
