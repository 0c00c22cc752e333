#pragma once

#include <QFrame>
#include <QString>

namespace kestro::membership {

// A white box holding the QR code of a link, or the link as bold black text when the code
// cannot be drawn.
class LinkQrCode : public QFrame {
    Q_OBJECT
public:
    LinkQrCode(const QString& link, int side, QWidget* parent = nullptr);

    [[nodiscard]] bool showsCode() const { return showsCode_; }

private:
    bool showsCode_ = false;
};

}  // namespace kestro::membership
