#pragma once

#include "app/account/account_callbacks.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace kestro::account {

class UserModel;

// Signs in with the account text and password, then installs the user status of the new
// token (with the device list) as the current record; `callbacks.onSuccess` gets it. Dropped
// while a user-status request runs. `tokenId`: the sign-in of another device to end in this
// one's place. Completes once its callback ran; never throws.
QCoro::Task<> loginWithPassword(UserModel& model, QString name, QString password,
                                std::optional<QString> tokenId, AccountCallbacks callbacks);
// The same with a QR token that another device confirmed.
QCoro::Task<> loginWithQr(UserModel& model, QString qrToken, std::optional<QString> tokenId,
                          AccountCallbacks callbacks);

struct DeviceLimitCallbacks {
    // The empty list: under the limit; else the devices of the account at its limit.
    std::function<void(const core::Json& devices)> onSuccess;
    std::function<void(const service::ApiException&)> onError;
};
// The credential check before a password sign-in; no user-status guard. Never throws.
QCoro::Task<> runDeviceLimitCheck(UserModel& model, QString name, QString password,
                                  DeviceLimitCallbacks callbacks);

}  // namespace kestro::account
