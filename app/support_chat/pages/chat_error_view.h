#pragma once

#include "app/support_chat/connect_failure.h"

#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace kestro::support_chat {

// The failed connect: the header in its ended form and a card with the failure's text and
// the way out its tier offers.
class ChatErrorView : public QWidget {
    Q_OBJECT
public:
    ChatErrorView(ConnectFailure failure, std::optional<QString> supportLink,
                  std::function<void()> onRetry, QWidget* parent);

    // The card's button (retry or support); null when it has none.
    [[nodiscard]] QPushButton* actionButton() const { return button_; }

private:
    QPushButton* button_ = nullptr;
};

// A text button whose label is drawn in the given colour.
[[nodiscard]] QPushButton* makeChatActionButton(const QString& label, const QColor& colour,
                                                std::function<void()> action, QWidget* parent);

}  // namespace kestro::support_chat
