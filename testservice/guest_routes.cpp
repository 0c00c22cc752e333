/*
 * Issues numbered guest accounts over one POST route. The handler records the request, checks it,
 * and either refuses it or has issueGuest put a new account with one device into the shared
 * AccountStore and build the answer from it. The size of guests.tokens is the running number
 * behind each identity, so clearing that list makes the numbering start over.
 */
#include "testservice/guest_routes.h"

#include "testservice/account_store.h"
#include "testservice/http_server.h"

#include <QDateTime>

namespace kestro::testservice {

namespace {

using core::Json;

constexpr int kFirstGuestUid = 3000;
constexpr int kFirstGuestTokenId = 700;
constexpr qint64 kGuestTrafficBytes = 1073741824;

HttpAnswer guestAnswer(const Json& data) {
    return HttpAnswer{200, core::dumpJson(Json{{"data", data}}).toUtf8()};
}

// A missing key and a JSON null both read as empty text, which the handler's checks treat as
// absent.
QString guestBodyText(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return {};
    return core::jsonText(*it);
}

QString guestServerDate(const QDateTime& at) {
    return at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

Json issueGuest(AccountStore& accounts, GuestContent& guests, const Json& body) {
    // Taken before the new token is appended below: the first guest gets uid 3000, token id 700
    // and guest-token-0, the second 3001, 701 and guest-token-1.
    const int serial = int(guests.tokens.size());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    TestAccount account;
    account.uid = QString::number(kFirstGuestUid + serial);
    account.type = QStringLiteral("free");
    account.endTime = guestServerDate(now.addDays(1));
    TestDevice device;
    device.tokenId = kFirstGuestTokenId + serial;
    device.token = QStringLiteral("guest-token-%1").arg(serial);
    device.device = guestBodyText(body, "device");
    device.name = guestBodyText(body, "device_name");
    device.model = guestBodyText(body, "device_model");
    device.osVersion = guestBodyText(body, "device_os_version");
    account.devices.append(device);
    accounts.addAccount(account);
    guests.tokens.push_back(device.token);

    Json access{{"oid", core::toStd(QStringLiteral("guest-plan-%1").arg(serial))},
                {"end", core::toStd(account.endTime)}};
    if (guests.withType) access["type"] = "free";
    // Sent as the text "1073741824", not as a JSON number.
    if (guests.withFlow) access["flow"] = core::toStd(QString::number(kGuestTrafficBytes));
    Json token{{"token", core::toStd(device.token)},
               {"app", "kestro"},
               {"uid", core::toStd(account.uid)},
               {"created", core::toStd(guestServerDate(now))},
               {"roles", core::toStd(guests.roles)}};
    return Json{{"status", "ok"}, {"guest", {{"token", token}, {"access", access}}}};
}

}  // namespace

void addGuestRoutes(HttpServer& server, std::shared_ptr<AccountStore> accounts,
                    std::shared_ptr<GuestContent> guests) {
    server.route("POST", QStringLiteral("/api/v3/guest/get"),
                 [accounts, guests](const HttpRequest& request) {
                     auto parsed = core::parseJson(request.body);
                     const Json body =
                         parsed && parsed->is_object() ? std::move(parsed).value() : Json::object();
                     // Recorded before the checks, so refused requests are listed too; a body that
                     // is no JSON object is listed as {}.
                     guests->requests.push_back(body);
                     if (guestBodyText(body, "sign").isEmpty() ||
                         guestBodyText(body, "security_version").isEmpty()) {
                         // The HTTP status stays 200 for a refusal; the reason travels inside
                         // "data".
                         return guestAnswer(refusal(QStringLiteral("invalid request")));
                     }
                     if (!guests->refusal.isEmpty()) return guestAnswer(refusal(guests->refusal));
                     return guestAnswer(issueGuest(*accounts, *guests, body));
                 });
}

}  // namespace kestro::testservice
