/*
 * Fills the test service's account store from the "accounts" list of a world data file. Each entry
 * becomes a TestAccount, with its devices built by worldDevice, and is added once it has passed
 * its checks. The first unusable entry ends the run with a message in `error`, and the accounts
 * added before it stay in the store.
 */
#include "testservice/test_service.h"
#include "testservice/world_areas.h"

namespace kestro::testservice {

namespace {

// Token and device name are derived, not read: uid "u1" with id 7 gives "tok-u1-7" and
// "other-device-7". A missing id counts as 0, so give each device of an account its own id to keep
// the tokens distinct.
TestDevice worldDevice(const core::Json& entry, const QString& uid) {
    TestDevice device;
    device.tokenId = entry.value("id", 0);
    device.token = QStringLiteral("tok-%1-%2").arg(uid).arg(device.tokenId);
    device.device = QStringLiteral("other-device-%1").arg(device.tokenId);
    device.name = core::jsonString(entry, "name");
    device.model = core::jsonString(entry, "model");
    device.osVersion = core::jsonString(entry, "os_version");
    const QString lastUsed = core::jsonString(entry, "last_used");
    // Without a "last_used" text the default of TestDevice stays.
    if (!lastUsed.isEmpty()) device.lastUsed = lastUsed;
    return device;
}

}  // namespace

// The world's accounts: "tester" with no device yet (and the tester role, which shows the
// diagnostics on the about page), "crowded" at its device limit and
// "member", whose plans, points and reseller record the membership area holds.
bool applyAccountWorld(TestService& service, const core::Json& data, QString* error) {
    const auto accounts = data.find("accounts");
    if (accounts == data.end() || !accounts->is_array()) {
        *error = QStringLiteral("no \"accounts\" list");
        return false;
    }
    const QString password = core::jsonString(data, "password");
    AccountStore& store = service.accounts();
    // Emptied only after the list was found, so a file without "accounts" leaves the former
    // accounts alone.
    store.clear();
    for (const core::Json& entry : *accounts) {
        // An entry that is no object is skipped without an error, unlike an object that lacks its
        // uid or user name.
        if (!entry.is_object()) continue;
        TestAccount account;
        account.uid = core::jsonString(entry, "uid");
        account.username = core::jsonString(entry, "username");
        account.email = core::jsonString(entry, "email");
        account.phone = core::jsonString(entry, "phone");
        // One password from the top of the file serves all accounts; an entry has no password of
        // its own.
        account.password = password.isEmpty() ? AccountStore::kSamplePassword : password;
        account.deviceLimit = entry.value("device_limit", account.deviceLimit);
        const QString type = core::jsonString(entry, "type");
        if (!type.isEmpty()) account.type = type;
        const QString endTime = core::jsonString(entry, "end_time");
        if (!endTime.isEmpty()) account.endTime = endTime;
        if (const auto traffic = entry.find("traffic_left"); traffic != entry.end()) {
            // A value such as 1.5 or "100" is refused instead of being converted. Leaving the
            // member out keeps the default of TestAccount.
            if (!traffic->is_number_integer()) {
                *error = QStringLiteral("the traffic_left of %1 is not a whole number of bytes")
                             .arg(account.username);
                return false;
            }
            account.trafficLeft = traffic->get<qint64>();
        }
        if (const auto unlimited = entry.find("unlimited_traffic"); unlimited != entry.end()) {
            if (!unlimited->is_boolean()) {
                *error = QStringLiteral("the unlimited_traffic of %1 is not true or false")
                             .arg(account.username);
                return false;
            }
            account.unlimitedTraffic = unlimited->get<bool>();
        }
        if (const auto roles = entry.find("roles"); roles != entry.end() && roles->is_array()) {
            for (const core::Json& role : *roles) {
                if (role.is_string()) account.roles << core::jsonText(role);
            }
        }
        if (const auto devices = entry.find("devices");
            devices != entry.end() && devices->is_array()) {
            for (const core::Json& device : *devices) {
                // The uid goes into the device's token, so it has to be read before this loop.
                if (device.is_object()) account.devices.append(worldDevice(device, account.uid));
            }
        }
        // Checked last, so an entry that also has a bad traffic value is reported for that value
        // first.
        if (account.uid.isEmpty() || account.username.isEmpty()) {
            *error = QStringLiteral("an account without uid or user name");
            return false;
        }
        store.addAccount(std::move(account));
    }
    return true;
}

}  // namespace kestro::testservice
