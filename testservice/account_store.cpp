/*
 * Plays the account service from memory: accounts with their signed-in devices, QR tokens and
 * verification codes, answered as JSON. A caller is known by a token, which holderOf traces to a
 * device entry and its account; sign-ins by password or QR code end in signInDevice, which creates
 * that entry. Codes are stored by sendCode and sendContactCode under purpose and name, and are
 * used up by signUp, changePassword and confirmContact. A refusal is an ordinary answer with
 * status "fail" and a reason. Methods pass around pointers into the stored lists, so these must
 * not be used after a list has changed.
 */
#include "testservice/account_store.h"

#include <algorithm>

namespace kestro::testservice {

namespace {

using core::Json;

// A missing key and parameters that are not an object both read as an empty text, so callers treat
// "absent" and "empty" alike.
QString paramText(const Json& params, const char* key) {
    if (!params.is_object()) return {};
    const auto it = params.find(key);
    if (it == params.end()) return {};
    return core::jsonText(*it);
}

// Exactly "true" or "1" counts as set; "TRUE" or "yes" reads as false.
bool paramFlag(const Json& params, const char* key) {
    const QString text = paramText(params, key);
    return text == QLatin1String("true") || text == QLatin1String("1");
}

// Describes a sign-in without its token text. The "id" is what a client sends back as "tid" to end
// that sign-in.
Json deviceMap(const TestDevice& device) {
    return Json{{"id", device.tokenId},
                {"device", core::toStd(device.device)},
                {"device_name", core::toStd(device.name)},
                {"device_model", core::toStd(device.model)},
                {"platform", core::toStd(device.platform)},
                {"device_os_version", core::toStd(device.osVersion)},
                {"last_used", core::toStd(device.lastUsed)}};
}

Json devicesOf(const TestAccount& account) {
    Json list = Json::array();
    for (const auto& device : account.devices) list.push_back(deviceMap(device));
    return list;
}

// Builds a ready sign-in for the sample data: id 11 for uid 1002 gives the token "tok-1002-11" on
// "other-device-11".
TestDevice otherDevice(int tokenId, const QString& uid, const QString& name) {
    TestDevice device;
    device.tokenId = tokenId;
    device.token = QStringLiteral("tok-%1-%2").arg(uid).arg(tokenId);
    device.device = QStringLiteral("other-device-%1").arg(tokenId);
    device.name = name;
    device.model = QStringLiteral("MacBook Air");
    device.osVersion = QStringLiteral("14.4");
    return device;
}

QString codeSlot(const QString& purpose, const QString& name) {
    return purpose + QLatin1Char('|') + name.toLower();
}

// A 2 x 2 PNG: what the service shows as the code of a user-name account.
const char* const kCodeImageBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGNQcGgAIgYIBQAXDgOBobd1AQAAAABJRU5Erk"
    "Jggg==";

bool looksLikeEmail(const QString& name) {
    const auto at = name.indexOf(QLatin1Char('@'));
    return at > 0 && name.indexOf(QLatin1Char('.'), at) > at + 1;
}

// The answer to a token that no sign-in holds.
Json invalidTokenAnswer() {
    return Json{{"status", "fail"}, {"reason", "invalid token"}, {"user", {{"uid", "0"}}}};
}

}  // namespace

// Callers can add to the result, as checkDeviceLimit does with its list of devices.
Json refusal(const QString& reason) {
    return Json{{"status", "fail"}, {"reason", core::toStd(reason)}};
}

// Two sample accounts: one with no sign-ins, and one whose devices already fill its limit.
AccountStore::AccountStore() {
    TestAccount tester;
    tester.uid = QStringLiteral("1001");
    tester.username = QStringLiteral("tester");
    tester.email = QStringLiteral("tester@example.com");
    tester.phone = QStringLiteral("8613800138000");
    tester.password = kSamplePassword;
    addAccount(tester);

    TestAccount crowded;
    crowded.uid = QStringLiteral("1002");
    crowded.username = QStringLiteral("crowded");
    crowded.email = QStringLiteral("crowded@example.com");
    crowded.phone = QStringLiteral("8613900139000");
    crowded.password = kSamplePassword;
    // With two devices in place, a third one counts 2 others against a limit of 2 and is refused
    // with "invalid link".
    crowded.deviceLimit = 2;
    crowded.devices = {otherDevice(11, crowded.uid, QStringLiteral("Office Mac")),
                       otherDevice(12, crowded.uid, QStringLiteral("Home Mac"))};
    addAccount(crowded);
}

// Adds without looking for duplicates; signUp does that before it calls. Appending may move the
// stored accounts, so no pointer from find(), byUid() or holderOf() may be kept across it.
void AccountStore::addAccount(TestAccount account) { accounts_.append(std::move(account)); }

// The counters for ids are left alone, so tokens issued afterwards do not repeat those of the
// removed accounts.
void AccountStore::clear() {
    accounts_.clear();
    qrTokens_.clear();
    deletions_.clear();
}

TestAccount* AccountStore::find(const QString& name) {
    // Needed because accounts may lack a phone or an email: without it an empty name would match
    // the first account with an empty field.
    if (name.isEmpty()) return nullptr;
    // User name and phone must match exactly, the email in any case. The first match in order of
    // adding wins.
    for (auto& account : accounts_) {
        if (account.username == name || account.phone == name ||
            account.email.compare(name, Qt::CaseInsensitive) == 0) {
            return &account;
        }
    }
    return nullptr;
}

TestAccount* AccountStore::byUid(const QString& uid) {
    for (auto& account : accounts_) {
        if (account.uid == uid) return &account;
    }
    return nullptr;
}

// Finds the account by one of its sign-ins. `device` may be null and is written on a match alone;
// it points into the account's device list and is good until that list changes.
TestAccount* AccountStore::holderOf(const QString& token, TestDevice** device) {
    if (token.isEmpty()) return nullptr;
    for (auto& account : accounts_) {
        for (auto& entry : account.devices) {
            if (entry.token != token) continue;
            if (device) *device = &entry;
            return &account;
        }
    }
    return nullptr;
}

// Signs a device in directly, with no password or limit check, and returns the token text. The
// result is empty when no account has the name.
QString AccountStore::issueToken(const QString& name, const QString& device) {
    TestAccount* account = find(name);
    if (!account) return {};
    return signInDevice(*account, device, Json::object()).token;
}

// Does nothing when the name is unknown. The account is fixed at once by its uid, so a confirmed
// token can be used by signIn without a confirmQrToken call.
void AccountStore::addQrToken(const QString& qrToken, const QString& name, bool confirmed) {
    if (const TestAccount* account = find(name)) {
        QrToken token;
        token.uid = account->uid;
        token.status = confirmed ? QStringLiteral("confirmed") : QStringLiteral("pending");
        qrTokens_.insert(qrToken, token);
    }
}

// Returns a copy, or nothing when the endpoint is to answer normally.
std::optional<AccountFault> AccountStore::fault(const QString& endpoint) const {
    const auto it = faults_.constFind(endpoint);
    if (it == faults_.cend()) return std::nullopt;
    return *it;
}

// Leaves the device limit to the caller. The reference returned points at the last list entry, so
// it must be used before the list changes again.
TestDevice& AccountStore::signInDevice(TestAccount& account, const QString& deviceId,
                                       const Json& params) {
    // A device signs in once: a new sign-in replaces its earlier token.
    account.devices.erase(std::remove_if(account.devices.begin(), account.devices.end(),
                                         [&](const TestDevice& d) { return d.device == deviceId; }),
                          account.devices.end());
    TestDevice device;
    // Raised for each sign-in, so a device that signs in again gets a new id and token, and its
    // old token no longer finds an account.
    device.tokenId = ++nextTokenId_;
    device.token = QStringLiteral("tok-%1-%2").arg(account.uid).arg(device.tokenId);
    device.device = deviceId;
    device.name = paramText(params, "device_name");
    device.model = paramText(params, "device_model");
    device.osVersion = paramText(params, "device_os_version");
    account.devices.append(device);
    return account.devices.last();
}

// The common answer for a signed-in caller. With no device the "token" map is empty; the token
// text itself goes out just from signIn, the other callers ask for the id alone.
Json AccountStore::accountData(const TestAccount& account, const TestDevice* device,
                               bool withTokens, bool withTokenText) const {
    Json token = Json::object();
    if (device) {
        if (withTokenText) token["token"] = core::toStd(device->token);
        token["id"] = device->tokenId;
    }
    Json roles = Json::array();
    for (const QString& role : account.roles) roles.push_back(core::toStd(role));
    Json data{{"status", "ok"},
              {"timestamp", 1},
              {"token", token},
              {"user",
               {{"uid", core::toStd(account.uid)},
                {"name", core::toStd(account.username)},
                {"email", core::toStd(account.email)},
                {"phone", core::toStd(account.phone)},
                {"access", {{"type", core::toStd(account.type)}}},
                {"roles", core::toStd(account.roles.join(QLatin1Char(',')))},
                {"score", 120},
                {"endtime", core::toStd(account.endTime)},
                {"allflow", account.trafficLeft}}}};
    // Sent as the text "true", and left out altogether when the traffic is limited.
    if (account.unlimitedTraffic) data["user"]["flow_infinite"] = "true";
    // An array in either case, so a client can loop over it without testing for its presence.
    data["tokens"] = withTokens ? devicesOf(account) : Json::array();
    return data;
}

// Finds the account by QR token or by name and password, ends the sign-in named by "tid" if there
// is one, checks the device limit, and then signs the device in.
Json AccountStore::signIn(const Json& params, const QString& deviceId) {
    TestAccount* account = nullptr;
    if (paramText(params, "login_method") == QLatin1String("qr")) {
        const auto qr = qrTokens_.constFind(paramText(params, "qr_token"));
        if (qr == qrTokens_.cend()) return refusal(QStringLiteral("invalid token"));
        // Just "confirmed" lets a QR sign-in through; a pending, scanned or declined token gets
        // the same refusal.
        if (qr->status != QLatin1String("confirmed")) {
            return refusal(QStringLiteral("unconfirmed qr token"));
        }
        // The account may have been deleted since the token was confirmed. The null this gives is
        // caught below, after both branches.
        account = byUid(qr->uid);
    } else {
        account = find(paramText(params, "name"));
        if (!account) return refusal(QStringLiteral("not found"));
        if (account->password != paramText(params, "password")) {
            return refusal(QStringLiteral("invalid user or password"));
        }
    }
    if (!account) return refusal(QStringLiteral("not found"));
    const QString tid = paramText(params, "tid");
    // Room is made before the count. On an account with devices 11 and 12 and a limit of 2, a new
    // device sending tid 11 leaves 1 other device, and 1 is below 2.
    if (!tid.isEmpty()) {
        const auto removed =
            std::remove_if(account->devices.begin(), account->devices.end(),
                           [&](const TestDevice& d) { return QString::number(d.tokenId) == tid; });
        account->devices.erase(removed, account->devices.end());
    }
    // The caller's own device is not counted, because signInDevice replaces its entry. A device
    // that is already signed in can therefore sign in again on a full account.
    const auto others = std::count_if(account->devices.cbegin(), account->devices.cend(),
                                      [&](const TestDevice& d) { return d.device != deviceId; });
    if (others >= account->deviceLimit) return refusal(QStringLiteral("invalid link"));
    const TestDevice& device = signInDevice(*account, deviceId, params);
    return accountData(*account, &device, true, true);
}

// Makes the password checks and the device count of signIn but changes nothing, so a client can
// learn beforehand whether it must give up a device.
Json AccountStore::checkDeviceLimit(const Json& params, const QString& deviceId) {
    TestAccount* account = find(paramText(params, "name"));
    if (!account) return refusal(QStringLiteral("not found"));
    if (account->password != paramText(params, "password")) {
        return refusal(QStringLiteral("invalid user or password"));
    }
    const auto others = std::count_if(account->devices.cbegin(), account->devices.cend(),
                                      [&](const TestDevice& d) { return d.device != deviceId; });
    if (others < account->deviceLimit) return Json{{"status", "ok"}};
    Json answer = refusal(QStringLiteral("invalid link"));
    // The devices the user can choose from; the chosen "id" goes into signIn as "tid".
    answer["tokens"] = devicesOf(*account);
    return answer;
}

// Takes any status text and ignores an unknown token. It is how a token becomes "expired": no
// other method here sets that status, whatever "expires_in" says.
void AccountStore::setQrStatus(const QString& qrToken, const QString& status) {
    const auto it = qrTokens_.find(qrToken);
    if (it != qrTokens_.end()) it->status = status;
}

// Makes the token look as if some other device had scanned it, which qrStatus then refuses to a
// caller with a different id.
void AccountStore::bindQrTokenElsewhere(const QString& qrToken) {
    const auto it = qrTokens_.find(qrToken);
    if (it != qrTokens_.end()) it->boundDevice = kQrBoundElsewhere;
}

std::optional<QString> AccountStore::qrStatusOf(const QString& qrToken) const {
    const auto it = qrTokens_.constFind(qrToken);
    if (it == qrTokens_.cend()) return std::nullopt;
    return it->status;
}

// Two directions. In "account" mode a signed-in caller issues the code and its account is fixed
// now; in "device" mode a device that wants to sign in issues it, and the account stays open until
// confirmQrToken.
Json AccountStore::generateQrToken(const Json& params, const QString& deviceId) {
    QrToken token;
    token.mode = paramText(params, "mode");
    if (token.mode == QLatin1String("account")) {
        const TestAccount* holder = holderOf(paramText(params, "token"));
        if (!holder) return refusal(QStringLiteral("invalid token"));
        token.uid = holder->uid;
    } else if (token.mode != QLatin1String("device")) {
        return refusal(QStringLiteral("invalid qr login mode"));
    }
    token.issuerDevice = deviceId;
    // Kept so that the account holder can be told which device asked, in the answer of
    // confirmQrToken.
    token.issuerInfo = Json{{"device_model", core::toStd(paramText(params, "device_model"))},
                            {"platform", core::toStd(paramText(params, "platform"))}};
    // Mode and a rising counter make the text, so the seventh token, in device mode, reads
    // "qr-device-7" when counting began at zero.
    lastQrToken_ = QStringLiteral("qr-%1-%2").arg(token.mode).arg(++nextQrToken_);
    qrTokens_.insert(lastQrToken_, token);
    return Json{{"status", "ok"}, {"qr_token", core::toStd(lastQrToken_)}, {"expires_in", 120}};
}

// The device that will get the sign-in: the one that scanned in "account" mode, the one that
// issued the code in "device" mode.
QString AccountStore::qrSignInDevice(const QrToken& token) const {
    return token.mode == QLatin1String("account") ? token.boundDevice : token.issuerDevice;
}

// What is reported grows with the status: the scanner's details while "scanned", the device limit
// once "confirmed", and just the status otherwise.
Json AccountStore::qrStatusAnswer(const QrToken& token) {
    Json answer{{"status", "ok"}, {"qr_status", core::toStd(token.status)}, {"expires_in", 60}};
    if (token.status == QLatin1String("scanned")) answer["qr_device"] = token.scannerInfo;
    if (token.status == QLatin1String("confirmed")) {
        const TestAccount* account = byUid(token.uid);
        const QString device = qrSignInDevice(token);
        // Counts 0 when the account no longer exists, so the answer then reports no limit.
        const auto others =
            account ? std::count_if(account->devices.cbegin(), account->devices.cend(),
                                    [&](const TestDevice& d) { return d.device != device; })
                    : 0;
        // The same comparison as in signIn, leaving out the device about to sign in. True warns
        // the client that it must send a "tid" along.
        const bool atLimit = account && others >= account->deviceLimit;
        answer["link_required"] = atLimit;
        answer["tokens"] = atLimit ? devicesOf(*account) : Json::array();
    }
    return answer;
}

// An issuer proves itself with the token of the account the code belongs to. Other callers are
// matched by device, and until a device is bound any of them gets an answer.
Json AccountStore::qrStatus(const Json& params, const QString& deviceId) {
    const auto it = qrTokens_.constFind(paramText(params, "qr_token"));
    if (it == qrTokens_.cend()) return refusal(QStringLiteral("expired qr token"));
    if (paramText(params, "role") == QLatin1String("issuer")) {
        const TestAccount* holder = holderOf(paramText(params, "token"));
        if (!holder || holder->uid != it->uid) return refusal(QStringLiteral("invalid token"));
        return qrStatusAnswer(*it);
    }
    if (!it->boundDevice.isEmpty() && it->boundDevice != deviceId) {
        return refusal(QStringLiteral("qr token bound to another device"));
    }
    return qrStatusAnswer(*it);
}

// The scan of an "account" code: moves it from "pending" to "scanned" and ties it to the scanning
// device. Any other starting status is refused, so a second scan cannot take the code over.
Json AccountStore::qrLoginRequest(const Json& params, const QString& deviceId) {
    const auto it = qrTokens_.find(paramText(params, "qr_token"));
    if (it == qrTokens_.end()) return refusal(QStringLiteral("expired qr token"));
    if (it->mode != QLatin1String("account"))
        return refusal(QStringLiteral("invalid qr login mode"));
    if (it->status == QLatin1String("scanned"))
        return refusal(QStringLiteral("already scanned qr token"));
    if (it->status == QLatin1String("confirmed")) {
        return refusal(QStringLiteral("already confirmed qr token"));
    }
    // What remains here, such as "declined" or "expired", is reported as expired.
    if (it->status != QLatin1String("pending")) return refusal(QStringLiteral("expired qr token"));
    it->status = QStringLiteral("scanned");
    // From now on qrStatus answers this device and refuses others, and the limit is counted for
    // it.
    it->boundDevice = deviceId;
    QString platform = paramText(params, "platform");
    if (platform.isEmpty()) platform = QStringLiteral("macos");
    // Shown to the issuer while it decides, through qrStatus, and again in the answer to its
    // decision.
    it->scannerInfo =
        Json{{"device_name", core::toStd(paramText(params, "device_name"))},
             {"device_model", core::toStd(paramText(params, "device_model"))},
             {"platform", core::toStd(platform)},
             {"device_os_version", core::toStd(paramText(params, "device_os_version"))}};
    return Json{{"status", "ok"}};
}

// The caller must be signed in. For an "account" code it is the issuer, who approves or rejects a
// scan; for a "device" code it is the user who lends the account to the device that issued it.
Json AccountStore::confirmQrToken(const Json& params) {
    const TestAccount* holder = holderOf(paramText(params, "token"));
    if (!holder) return refusal(QStringLiteral("invalid token"));
    const auto it = qrTokens_.find(paramText(params, "qr_token"));
    if (it == qrTokens_.end()) return refusal(QStringLiteral("expired qr token"));
    if (it->status == QLatin1String("confirmed")) {
        return refusal(QStringLiteral("already confirmed qr token"));
    }
    // A declined code is final and reads as expired, so the issuer cannot approve it later.
    if (it->status == QLatin1String("expired") || it->status == QLatin1String("declined")) {
        return refusal(QStringLiteral("expired qr token"));
    }
    const QString action = paramText(params, "action");
    if (it->mode == QLatin1String("account")) {
        if (holder->uid != it->uid) return refusal(QStringLiteral("invalid token"));
        // Approval before a scan is refused, since there would be no device to approve.
        if (it->status != QLatin1String("scanned"))
            return refusal(QStringLiteral("unscanned qr token"));
        if (action == QLatin1String("approve")) {
            it->status = QStringLiteral("confirmed");
        } else if (action == QLatin1String("reject")) {
            it->status = QStringLiteral("declined");
        } else {
            return refusal(QStringLiteral("invalid request"));
        }
        return Json{{"status", "ok"}, {"qr_device", it->scannerInfo}};
    }
    // A "device" code is confirmed by the call itself. An action means that the caller takes it
    // for the other mode.
    if (!action.isEmpty()) return refusal(QStringLiteral("invalid qr login mode"));
    // The account is decided here: signIn later looks it up by this uid.
    it->uid = holder->uid;
    it->status = QStringLiteral("confirmed");
    return Json{{"status", "ok"}, {"qr_device", it->issuerInfo}};
}

Json AccountStore::userStatus(const Json& params) {
    const QString token = paramText(params, "token");
    // No token and an unknown token are told apart by reason, "no user" against "invalid token";
    // both carry uid "0".
    if (token.isEmpty()) {
        return Json{{"status", "fail"}, {"reason", "no user"}, {"user", {{"uid", "0"}}}};
    }
    TestDevice* device = nullptr;
    const TestAccount* account = holderOf(token, &device);
    if (!account) {
        return Json{{"status", "fail"}, {"reason", "invalid token"}, {"user", {{"uid", "0"}}}};
    }
    // The answer's token map leaves the token out, as the servers may.
    return accountData(*account, device, paramFlag(params, "devices"), false);
}

// Any sign-in of an account may end any sign-in of the same account, its own included. A "tid" of
// another account is simply not found.
Json AccountStore::deleteToken(const Json& params) {
    const QString token = paramText(params, "token");
    TestDevice* caller = nullptr;
    TestAccount* account = holderOf(token, &caller);
    if (!account) {
        return Json{{"status", "fail"}, {"reason", "invalid token"}, {"user", {{"uid", "0"}}}};
    }
    const QString tid = paramText(params, "tid");
    // Copied before the erase, which moves or removes the entry `caller` points at; the answer
    // below still needs it.
    const TestDevice callerCopy = *caller;
    const auto before = account->devices.size();
    account->devices.erase(
        std::remove_if(account->devices.begin(), account->devices.end(),
                       [&](const TestDevice& d) { return QString::number(d.tokenId) == tid; }),
        account->devices.end());
    // An unchanged size means that no entry had this id. Just real deletions are recorded after
    // it.
    if (account->devices.size() == before) return refusal(QStringLiteral("not found"));
    deletions_.append(TokenDeletion{token, tid});
    return accountData(*account, &callerCopy, true, false);
}

// Empty when no code is held. The methods that check a code refuse an empty one first, or a
// request without "code" would match a code that was never sent.
QString AccountStore::lastCode(const QString& purpose, const QString& name) const {
    const auto it = codes_.constFind(codeSlot(purpose, name));
    return it == codes_.cend() ? QString() : it->code;
}

// The purpose decides what the name must be: still free for "register", already known for
// "pass_set".
Json AccountStore::sendCode(const QString& purpose, const Json& params) {
    const QString name = paramText(params, "name");
    const QString type = paramText(params, "type");
    if (name.isEmpty()) return refusal(QStringLiteral("not found"));
    if (type == QLatin1String("email") && !looksLikeEmail(name)) {
        return refusal(QStringLiteral("invalid email"));
    }
    const TestAccount* account = find(name);
    if (purpose == QLatin1String("register") && account) {
        return refusal(QStringLiteral("already exists"));
    }
    if (purpose == QLatin1String("pass_set") && !account) {
        return refusal(QStringLiteral("not found"));
    }
    const auto now = std::chrono::steady_clock::now();
    const QString slot = codeSlot(purpose, name);
    const bool image = type == QLatin1String("username");
    const auto held = codes_.constFind(slot);
    // One code per slot and time window; a code for a user name, shown as an image, is exempt and
    // can be renewed at once.
    if (!image && held != codes_.cend() && now - held->at < codeWindow_) {
        return refusal(QStringLiteral("over limit"));
    }
    const QString code = QString::number(nextCode_++);
    // Replaces the earlier code in the slot, so just the latest one is accepted.
    codes_.insert(slot, SentCode{code, now});
    Json answer{{"status", "ok"}};
    if (image) {
        answer["base64_verification_image"] = kCodeImageBase64;
    } else if (type == QLatin1String("email") ||
               (account && !account->email.isEmpty() && type != QLatin1String("phone"))) {
        answer["contact"] = core::toStd(account ? account->email : name);
        answer["contact_type"] = "email";
    } else {
        answer["contact"] = core::toStd(name);
    }
    return answer;
}

Json AccountStore::usernameSuggestions() const {
    Json names = Json::array();
    for (const QString& name : suggestions_) names.push_back(core::toStd(name));
    return Json{{"status", "ok"}, {"username_suggestions", names}};
}

// Checks the code, then the name, then the invitation, and creates the account last. It does not
// sign the device in.
Json AccountStore::signUp(const Json& params) {
    const QString name = paramText(params, "name");
    const QString type = paramText(params, "type");
    const QString code = lastCode(QStringLiteral("register"), name);
    if (code.isEmpty() || code != paramText(params, "code")) {
        return refusal(QStringLiteral("invalid code"));
    }
    // Asked again although sendCode did so, since the name may have been taken after the code was
    // sent.
    if (find(name)) return refusal(QStringLiteral("already exists"));
    const QString invitation = paramText(params, "invitation_code");
    // An invitation code is the uid of an existing account, for instance "1001".
    if (!invitation.isEmpty() && !byUid(invitation)) {
        return refusal(QStringLiteral("not found source"));
    }
    TestAccount account;
    account.uid = QString::number(++nextUid_);
    // Signing up by email or phone gives no user name, so one is made from the uid: 2001 becomes
    // "user2001".
    if (type == QLatin1String("email")) {
        account.email = name;
        account.username = QStringLiteral("user") + account.uid;
    } else if (type == QLatin1String("phone")) {
        account.phone = name;
        account.username = QStringLiteral("user") + account.uid;
    } else {
        account.username = name;
    }
    account.password = paramText(params, "password");
    account.type = QStringLiteral("free");
    // Used up after the checks have passed, so a sign-up refused for its invitation can be
    // repeated with the same code.
    codes_.remove(codeSlot(QStringLiteral("register"), name));
    addAccount(std::move(account));
    return Json{{"status", "ok"}};
}

Json AccountStore::changePassword(const Json& params) {
    const QString name = paramText(params, "name");
    TestAccount* account = find(name);
    if (!account) return refusal(QStringLiteral("not found"));
    // The code is found under the name as given, so the name must be the one used for sendCode. A
    // code sent for the user name is not found under the email.
    const QString code = lastCode(QStringLiteral("pass_set"), name);
    if (code.isEmpty() || code != paramText(params, "code")) {
        return refusal(QStringLiteral("invalid code"));
    }
    account->password = paramText(params, "password");
    codes_.remove(codeSlot(QStringLiteral("pass_set"), name));
    return Json{{"status", "ok"}};
}

// Needs the token and the password of the account. The code is stored but not put in the answer;
// lastCode reads it.
Json AccountStore::sendContactCode(const Json& params) {
    TestAccount* account = holderOf(paramText(params, "token"));
    if (!account) return invalidTokenAnswer();
    if (account->password != paramText(params, "password")) {
        return refusal(QStringLiteral("invalid password"));
    }
    const QString type = paramText(params, "type");
    const QString contact = paramText(params, "contact");
    if (type == QLatin1String("email") && !looksLikeEmail(contact)) {
        return refusal(QStringLiteral("invalid email"));
    }
    // Six characters are enough: "12345" is refused and "123456" passes.
    if (type == QLatin1String("phone") && contact.size() < 6) {
        return refusal(QStringLiteral("invalid phone"));
    }
    // Covers the caller's own account too, so its present email or phone counts as taken.
    if (find(contact)) return refusal(QStringLiteral("already exists"));
    const auto now = std::chrono::steady_clock::now();
    const QString slot = codeSlot(QStringLiteral("contact"), contact);
    const auto held = codes_.constFind(slot);
    // Asking again for the same contact inside the window is refused and the code already sent
    // stays valid.
    if (held != codes_.cend() && now - held->at < codeWindow_) {
        return refusal(QStringLiteral("over limit"));
    }
    codes_.insert(slot, SentCode{QString::number(nextCode_++), now});
    return Json{{"status", "ok"}};
}

Json AccountStore::confirmContact(const Json& params) {
    TestAccount* account = holderOf(paramText(params, "token"));
    if (!account) return invalidTokenAnswer();
    if (account->password != paramText(params, "password")) {
        return refusal(QStringLiteral("invalid password"));
    }
    const QString contact = paramText(params, "contact");
    const QString code = lastCode(QStringLiteral("contact"), contact);
    if (code.isEmpty() || code != paramText(params, "code")) {
        return refusal(QStringLiteral("invalid code"));
    }
    // The contact may have gone to another account since the code was sent, so it is checked once
    // more before it is stored.
    if (find(contact)) return refusal(QStringLiteral("already exists"));
    if (paramText(params, "type") == QLatin1String("phone")) {
        account->phone = contact;
    } else {
        account->email = contact;
    }
    // Removing the code also ends the waiting time for this contact.
    codes_.remove(codeSlot(QStringLiteral("contact"), contact));
    return Json{{"status", "ok"}};
}

// Works by token, where changePassword works by code. A new password equal to the present one is
// refused with "already exists".
Json AccountStore::resetPassword(const Json& params) {
    TestAccount* account = holderOf(paramText(params, "token"));
    if (!account) return invalidTokenAnswer();
    const QString password = paramText(params, "new_password");
    if (password.isEmpty()) return refusal(QStringLiteral("invalid password"));
    if (password == account->password) return refusal(QStringLiteral("already exists"));
    account->password = password;
    return Json{{"status", "ok"}};
}

Json AccountStore::usernamesOfDevice(const QString& deviceId) const {
    Json names = Json::array();
    for (const auto& account : accounts_) {
        const bool here = std::any_of(account.devices.cbegin(), account.devices.cend(),
                                      [&](const TestDevice& d) { return d.device == deviceId; });
        // A caller without a device id gets an empty list; otherwise it would match sign-ins that
        // were stored without one.
        if (here && !deviceId.isEmpty()) names.push_back(core::toStd(account.username));
    }
    return Json{{"status", "ok"}, {"usernames", names}};
}

Json AccountStore::deleteAccount(const Json& params) {
    TestAccount* account = holderOf(paramText(params, "token"));
    // The uid must belong to the token's account, so a request that mixes two accounts is refused
    // like an unknown token.
    if (!account || account->uid != paramText(params, "uid")) return invalidTokenAnswer();
    // Copied because `account` points into the list that the next statement changes. The sign-ins
    // live inside the account and go with it, so its tokens stop working at once.
    const QString uid = account->uid;
    accounts_.erase(std::remove_if(accounts_.begin(), accounts_.end(),
                                   [&](const TestAccount& a) { return a.uid == uid; }),
                    accounts_.end());
    deletedAccounts_.append(uid);
    return Json{{"status", "ok"}};
}

}  // namespace kestro::testservice
