#pragma once

#include <QCoroTask>

#include <memory>

class QWidget;

namespace kestro::connection {
class NodeController;
}
namespace kestro::service {
class ApiException;
}
namespace kestro::ui_kit {
class LoadingGuard;
}

namespace kestro::account {

class UserModel;

// What the guest flow needs of the home screen; the home screen implements it. The flow
// holds on to it only while `context()` lives.
class GuestFlowHome {
public:
    virtual ~GuestFlowHome() = default;

    [[nodiscard]] virtual bool mounted() const = 0;
    [[nodiscard]] virtual QWidget* context() const = 0;
    [[nodiscard]] virtual UserModel* userModel() const = 0;
    [[nodiscard]] virtual connection::NodeController* nodeController() const = 0;
    // The loading guard of the guest request that runs; empty while none runs.
    [[nodiscard]] virtual std::shared_ptr<ui_kit::LoadingGuard>& guestGuard() = 0;
    // The connect button's toggle, for a guest who came in by the connect button.
    virtual QCoro::Task<> connectForGuest() = 0;
};

// What the way in for a user without a usable account shows.
enum class GuestOffer {
    Welcome,          // the guest trial and the sign-in choices
    AccountRequired,  // the account prompt
    GuestStatus,      // the prompt about the guest or expired record
};
struct GuestOfferFacts {
    bool statusOn = false;       // "guest_mode_status"
    bool hadGuest = false;       // preference "guest"
    bool repeatOn = false;       // "guest_mode_repeat_status"
    bool connectAfter = false;   // the flow began at the connect button
    bool invalidRecord = false;  // a record is held that is not signed in and valid
};
[[nodiscard]] GuestOffer guestOfferFor(const GuestOfferFacts& facts);

// The text a failed guest request shows, and whether the failure marks this device as one
// that had a guest account.
struct GuestErrorText {
    QString text;
    bool marksGuest = false;
};
[[nodiscard]] GuestErrorText guestErrorTextFor(const QString& message);

// Decides between the guest trial, the guest status prompt and the account prompt (with a
// fresh configuration when guest mode looks on) and shows it. `connectAfter`: switch the
// tunnel on once a guest account arrived.
QCoro::Task<> offerGuestMode(GuestFlowHome* home, bool connectAfter = false);
// The prompt about a guest or expired record, with its sign-up and sign-in choices.
QCoro::Task<> showGuestStatusPrompt(GuestFlowHome* home);
// The guest trial chosen: one guest request at a time, under a loading dialog.
QCoro::Task<> startGuestMode(GuestFlowHome* home, bool connectAfter);
// The failure of the guest request: its text in the failed dialog, event "guest_mode".
QCoro::Task<> guestModeError(GuestFlowHome* home, service::ApiException error);
// The guest account arrived: the node list and a "free" node, then the success dialog or
// the connection.
QCoro::Task<> onGuestAccountReady(GuestFlowHome* home, bool connectAfter);
// Without a selected node and while no automatic choice runs: quietly chooses the best node
// of the first country of the "free" groups.
QCoro::Task<> pickFreeCountryForGuest(GuestFlowHome* home);

}  // namespace kestro::account
