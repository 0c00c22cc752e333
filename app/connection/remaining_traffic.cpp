/*
 * Formats the user's remaining traffic, where the order of the checks matters: no user gives "0
 * B", a user without a flow value gives the unlimited sign, and zero or less gives "0 B" again.
 */
#include "app/account/user_model.h"
#include "app/connection/vpn_call_values.h"
#include "app/connection/vpn_controller.h"
#include "app/ui_kit/formatters.h"

namespace kestro::connection {

using namespace vpn_detail;

namespace {

constexpr char kNoTraffic[] = "0 B";
constexpr char kUnlimitedTraffic[] = "∞";

}  // namespace

QString remainingTrafficText(const account::UserModel* userModel) {
    if (!userModel || !userModel->user()) return text(kNoTraffic);
    const auto& flow = userModel->user()->flow;
    if (!flow) return text(kUnlimitedTraffic);
    if (*flow <= 0) return text(kNoTraffic);
    const QString formatted = ui_kit::formatByteSize(*flow);
    // An empty formatter result also falls back to "0 B", so the text is not blank.
    return formatted.isEmpty() ? text(kNoTraffic) : formatted;
}

}  // namespace kestro::connection
