#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QWidget>

class QVBoxLayout;
class QStackedLayout;

namespace kestro::account {
class UserModel;
}

namespace kestro::engagement {

class MessageCenterState;

// The list of in-app messages, as they stood when the list opened: a dot and a bold title
// while unread, the date and a preview; a tap opens the message, and coming back from it
// marks it read.
class MessageCenterPage : public QWidget {
    Q_OBJECT
public:
    explicit MessageCenterPage(account::UserModel* model, QWidget* parent = nullptr);

    [[nodiscard]] MessageCenterState& state() { return *state_; }
    // Opens the message page of the list's `index`-th message and, once it closes while the
    // list is still shown, marks the message read.
    QCoro::Task<> openMessage(int index);

private:
    void render();
    QWidget* messageCard(int index, const core::Json& message);

    MessageCenterState* state_;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

}  // namespace kestro::engagement
