#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace kestro::support_chat {

// The panel above the list: avatar, title, status line and the end-session control.
class ChatHeader : public QWidget {
    Q_OBJECT
public:
    ChatHeader(std::function<void()> onEndSession, bool ended, bool ending,
               const std::optional<QString>& supportAuthorType, QWidget* parent);

    [[nodiscard]] static QString titleKey(bool ended, const std::optional<QString>& authorType);
    [[nodiscard]] static QString statusKey(bool ended, const std::optional<QString>& authorType);
};

// The strip under the header while the client reconnects.
class ReconnectingBanner : public QWidget {
    Q_OBJECT
public:
    explicit ReconnectingBanner(QWidget* parent);
};

}  // namespace kestro::support_chat
