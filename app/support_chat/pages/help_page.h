#pragma once

#include <QPointer>
#include <QWidget>

namespace kestro::account {
class UserModel;
}

namespace kestro::support_chat {

// The screen of route "helpMenu": the rows of the server-configured help menu. It rebuilds
// when the texts or the user change.
class HelpPage : public QWidget {
    Q_OBJECT
public:
    explicit HelpPage(account::UserModel* user, QWidget* parent = nullptr);

private:
    void rebuild();

    QWidget* content_ = nullptr;
    QPointer<account::UserModel> user_;
};

}  // namespace kestro::support_chat
