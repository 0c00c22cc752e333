#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace kestro::platform {
class Clipboard;
}

namespace kestro::membership {

// The download link the refer-app page shows: the first present of "refer_app_link",
// "computer_refer_mobile" and "official_web_domain" (a present key wins even when empty).
[[nodiscard]] QString referAppLink();

// The page of route "refer": an invitation to install the app on another device, with the
// download link as QR code, as text and with a copy button.
class ReferAppPage : public QWidget {
    Q_OBJECT
public:
    explicit ReferAppPage(std::shared_ptr<platform::Clipboard> clipboard = {},
                          QWidget* parent = nullptr);

    [[nodiscard]] const QString& link() const { return link_; }

private:
    QWidget* buildPanel();

    std::shared_ptr<platform::Clipboard> clipboard_;
    QString link_;
};

}  // namespace kestro::membership
