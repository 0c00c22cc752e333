#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

namespace kestro::account {
class UserModel;
}
namespace kestro::service {
class ApiClient;
}

namespace kestro::engagement {

// Fetches the in-app messages into the account state when the server marked them changed
// or they were never fetched for this user. Never fails to its caller: "invalid token"
// signs out, any other failure keeps the list.
QCoro::Task<> refreshInAppMessages(QPointer<account::UserModel> model);
// The items of the message answer; throws ApiException on a failure or a refusal.
QCoro::Task<core::Json> fetchInAppMessagesApi(service::ApiClient& client, QString token);
// "readInAppMsgMetaByUid" as a map of uid -> read map; {} when missing or broken.
[[nodiscard]] core::Json readMessageReadState();
// Makes `readMap` the signed-in user's read map and stores it under the uid; nothing for a
// user without a real uid.
QCoro::Task<> saveMessageReadState(account::UserModel& model, core::Json readMap);

// What the message list works with: the messages, read map and unread ids as they stood
// when the list opened; later changes of the account state do not reach it.
class MessageCenterState : public QObject {
    Q_OBJECT
public:
    explicit MessageCenterState(account::UserModel* model, QObject* parent = nullptr);

    [[nodiscard]] const core::Json& messages() const { return messages_; }  // each with "read"
    [[nodiscard]] const core::Json& readMap() const { return readMap_; }
    [[nodiscard]] bool isUnread(const QString& id) const { return unread_.contains(id); }
    [[nodiscard]] account::UserModel* model() const { return model_; }
    // The message page of `message` was closed: an unread one becomes read.
    void onMessageClosed(const core::Json& message);

signals:
    void changed();

private:
    friend QCoro::Task<> markMessageRead(MessageCenterState& page, core::Json message);

    QPointer<account::UserModel> model_;
    core::Json messages_ = core::Json::array();
    core::Json readMap_ = core::Json::object();
    QSet<QString> unread_;
};

// Adds the message's id to the list's read map and saves that map for the user.
QCoro::Task<> markMessageRead(MessageCenterState& page, core::Json message);

}  // namespace kestro::engagement
