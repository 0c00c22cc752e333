#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace kestro::account {
class UserModel;
}
namespace kestro::core {
class Navigator;
}
namespace kestro::service {
class ApiException;
}

namespace kestro::membership {

// What a failed check-in shows: its dialog's look, texts and analytics type.
struct CheckInFailure {
    bool warning = false;  // false: an error
    QStringList titleKeys;
    QString message;
    std::optional<QString> type;  // "not needed", "checked in" or none
};

// Reads the failure from the error (its data: "reason", "error_key", the next time and the
// counters, which are applied to the record).
[[nodiscard]] CheckInFailure describeCheckInFailure(account::UserModel& user,
                                                    const service::ApiException& error);

// The success message with the counters; waits until it is closed.
QCoro::Task<> showCheckInSuccess(core::Navigator& navigator, const account::UserModel& user);
// The failure message (share-and-earn dialog); its answer goes to the share route from
// `context`.
QCoro::Task<> showCheckInFailure(core::Navigator& navigator, CheckInFailure failure,
                                 QWidget* context);
// The message that check-in is switched off.
QCoro::Task<> showCheckInOff(core::Navigator& navigator);

}  // namespace kestro::membership
