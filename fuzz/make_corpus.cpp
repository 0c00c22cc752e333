// Writes the seed corpora: the answers the test service gives (its routes' bodies, the own
// transport's scrambled answers, host-list pages, STUN answers) and what the stores and the
// helper link hold, each made with the same code that makes them in the tests.
//   build/fuzz/make_corpus fuzz/corpus
#include "app/core/base/json.h"
#include "app/core/base/secure_store.h"
#include "app/service/needle_page.h"
#include "app/service/tunnel_codec.h"
#include "host/helper_wire_codec.h"
#include "testservice/account_store.h"
#include "testservice/chat_service.h"
#include "testservice/needle_payload.h"
#include "testservice/plan_store.h"
#include "testservice/reward_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cstdio>

using namespace kestro;
using core::Json;

namespace {

// Builds seed files and writes each into a folder named after the fuzz target that reads it. The
// functions below make the bytes, by asking the test service's stores, by calling the client's own
// encoders or from literal text, and hand them to one writer that adds them under this root. Main
// sets the root before it calls any of them. Each function creates the stores it needs, but inside
// a function the order of calls often matters, because an answer shows the state that earlier
// calls left.
QString corpusRoot;
// Counts writes and not distinct files: a name used twice for one target replaces the first file
// and still counts as two.
int written = 0;

// Writes one seed as corpusRoot/target/name, creating the folder when needed. Opening for writing
// empties an existing file, so a second run replaces the old seeds; files whose names are no
// longer used stay where they are.
void put(const char* target, const char* name, const QByteArray& bytes) {
    const QString folder = corpusRoot + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    // A short write counts as a failure too. The program stops at once with status 1, so that a
    // partly written corpus does not pass for a complete one; the files written before remain.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "make_corpus: cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
    ++written;
}

QByteArray text(const Json& value) { return core::dumpJson(value).toUtf8(); }

// The test service's answers (testservice/api_routes.cpp, config_routes.cpp, test_service.cpp).
const Json kPing{{"data", {{"mark", "kestro-test-service"}}}};
// Has its code and reason at the top level, without the data wrapper of the answers around it. It
// is stored below under both a 200 and a 403 status line.
const Json kBadSign{{"code", 403}, {"reason", "bad sign"}};
const Json kUser{{"data",
                  {{"status", "ok"},
                   {"timestamp", 1},
                   {"token", {{"id", 1}}},
                   {"user",
                    {{"uid", "1001"},
                     {"name", "tester"},
                     {"email", "tester@example.com"},
                     {"access", {{"type", "vip"}}},
                     {"score", 120},
                     {"endtime", "2099-01-01 00:00:00"},
                     {"allflow", 1073741824}}},
                   {"tokens", Json::array({{{"id", 1},
                                            {"device", "test-device"},
                                            {"device_name", "Test"},
                                            {"platform", "macos"},
                                            {"last_used", "2026-01-01 00:00:00"}}})}}}};
const Json kNoUser{{"data", {{"status", "fail"}, {"reason", "no user"}, {"user", {{"uid", "0"}}}}}};
const Json kRegistered{
    {"data", {{"status", "ok"}, {"device", "0f1e2d3c4b5a69788796a5b4c3d2e1f0"}}}};
const Json kEcho{
    {"data", {{"body", {{"lang", "en"}, {"timestamp", 1767225600000}, {"sign", "0"}}}}}};
// Mixes the two forms of a mark in one map: a date text for config and milliseconds for
// translations, where 1767225600000 is midnight UTC at the start of 2026.
const QByteArray kConfig =
    R"({"data":{"status":"ok","config":{"hub_domains":"https://127.0.0.1:8443|tcp://127.0.0.1:637",)"
    R"("domain_check_period":10},"app_update":{},"last_modified":{"config":"2026-01-01 08:00:00",)"
    R"("translations":1767225600000}}})";
// The older shape, with const in place of config. Its mark has a fraction and an offset:
// 08:00:00.250 at +08:00 is 00:00:00.250 UTC.
const QByteArray kLegacyConfig =
    R"({"data":{"status":"ok","const":{"kv":{"api_version":"1"},"update":{}},)"
    R"("last_modified":{"config":"2026-01-01T08:00:00.250+08:00"}}})";
const QByteArray kTranslations =
    R"({"data":{"error_503":"Service unavailable","hello":"Hi {{name}}"}})";
const QByteArray kRefused = R"({"message":"refused by the test service"})";
const QByteArray kUnknownCommand = R"({"message":"unknown command"})";
const QByteArray kIpInfo =
    R"({"ip":"203.0.113.7","hostname":"host.example","city":"Amsterdam","region":"North Holland",)"
    R"("country":"NL","loc":"52.37,4.89","org":"AS64500 Example Net"})";
const QByteArray kIpEcho = "203.0.113.7\n";
const QByteArray kServiceError = R"({"error":"no route"})";

// One host for each of the two schemes, https and tcp, so that seeds made from this list cover
// both.
const QStringList kHubs = {QStringLiteral("https://127.0.0.1:8443"),
                           QStringLiteral("tcp://127.0.0.1:637")};

// Writes the service's plain HTTP answers for the targets that read bodies, whole responses and
// freshness marks.
void serverAnswers() {
    const std::pair<const char*, QByteArray> bodies[] = {{"ping", text(kPing)},
                                                         {"bad_sign", text(kBadSign)},
                                                         {"user", text(kUser)},
                                                         {"no_user", text(kNoUser)},
                                                         {"registered", text(kRegistered)},
                                                         {"echo", text(kEcho)},
                                                         {"config", kConfig},
                                                         {"legacy_config", kLegacyConfig},
                                                         {"translations", kTranslations},
                                                         {"refused", kRefused},
                                                         {"ip_info", kIpInfo},
                                                         {"service_error", kServiceError}};
    // Each body serves three targets, and the line put before it follows what the target expects:
    // nothing for the JSON document, a Content-Type for the body and a status line for the
    // response.
    for (const auto& [name, body] : bodies) {
        put("json_document", name, body);
        put("http_body", name, "application/json\n" + body);
        put("api_response", name, "200 OK\n" + body);
    }
    put("http_body", "ip_echo", "text/plain\n" + kIpEcho);
    // The byte e9 is an accented e in ISO-8859-1 but is malformed as UTF-8 at this place, so the
    // name comes out right only if the charset is followed. The quotes around the charset have to
    // be removed as well.
    put("http_body", "latin1", "application/json; charset=\"ISO-8859-1\"\n{\"name\":\"Ren\xe9\"}");
    // The text has 7 UTF-16 units, hence 14 bytes. The length must be given, because every second
    // byte is zero and would end a plain C string. The literal has the byte order of the machine,
    // which agrees with the header on a little-endian one.
    put("http_body", "utf16",
        QByteArray("application/json; charset=utf-16le\n") +
            QByteArray::fromRawData(reinterpret_cast<const char*>(u"{\"a\":1}"), 14));
    put("api_response", "bad_sign_403", "403 Forbidden\n" + text(kBadSign));
    put("api_response", "refused_500", "500 Internal Server Error\n" + kRefused);
    put("api_response", "unknown_command_404", "404 Not Found\n" + kUnknownCommand);
    put("api_response", "empty_503", "503 Service Unavailable\n");
    put("api_response", "ip_echo_text", "200 OK\n" + kIpEcho);
    // Four forms of a time in one map: a date without a zone, a number of milliseconds, a date
    // with fraction and offset, and milliseconds written as text.
    put("freshness_marks", "config_marks",
        R"({"config":"2026-01-01 08:00:00","translations":1767225600000,)"
        R"("faq":"2026-01-01T08:00:00.250+08:00","ads":"1767225600000"})");
    // One date to a line, as the target splits its input: without a zone, with Z, with half a
    // second and an offset without a colon, and a 30 February that no calendar has.
    put("freshness_marks", "dates",
        "2026-01-01 00:00:00\n2026-01-01T00:00:00Z\n2026-01-01T00:00:00.5-0530\n2026-02-30 "
        "00:00\n");
}

// The own transport: the tunnel server's answers, scrambled as they travel, and as plain text.
void tunnelAnswers() {
    const Json echo{{"ok", "ok"}, {"echo", {{"lang", "en"}, {"timestamp", 1767225600000}}}};
    const Json failed{{"ok", "fail"}, {"reason", "bad sign"}};
    // Besides real answers there are three made ones: a long run of one letter, text whose byte c3
    // opens a two-byte UTF-8 sequence that 28 does not continue, and a page that is not JSON.
    const std::pair<const char*, QByteArray> answers[] = {
        {"echo", text(echo)},
        {"bad_sign", text(failed)},
        {"ping", text(kPing)},
        {"user", text(kUser)},
        {"filler", "{\"data\":\"" + QByteArray(48, 'x') + "\"}"},
        {"broken_utf8", "{\"data\":\"\xc3\x28\"}"},
        {"not_json", "<html>502</html>"}};
    // Each answer is stored twice, scrambled and plain, so that the target starts with inputs that
    // unscramble properly and with inputs that were never scrambled.
    for (const auto& [name, plain] : answers) {
        put("tunnel_answer", (std::string(name) + "_scrambled").c_str(),
            service::scrambleResponse(plain));
        put("tunnel_answer", name, plain);
    }
    // The chat's records over the transport: status, headers and data, or a refusal.
    put("chat_records", "messages",
        R"({"status":200,"headers":{"content-type":"application/json","set-cookie":["a=1","b=2"],)"
        R"("content-length":"120","x-request-id":7},"data":{"messages":[{"id":1,"text":"hello",)"
        R"("from":"agent","at":"2026-01-01 00:00:00"}],"next":null}})");
    put("chat_records", "upload",
        R"({"status":201,"headers":{},"data":{"file":{"id":"f1","size":12}}})");
    put("chat_records", "refused", text(failed));
    put("chat_records", "echo", text(echo));
    // Leaves the status out and writes the header name in mixed case, which the target expects to
    // see in lower case.
    put("chat_records", "no_status", R"({"headers":{"Content-Type":"text/plain"},"data":"ok"})");
}

// Wraps encrypted host lists in the kinds of page text they may have to be picked out of: plain
// HTML, two payloads in one text, JSON escapes and markup inside the payload.
void needlePages() {
    const QStringList hosts = {QStringLiteral("https://a.example"),
                               QStringLiteral("tcp://b.example:637")};
    // Base64 writes three ff bytes as four slashes. The escapes seed below needs slashes in its
    // ciphertext, or there would be nothing to escape.
    const QByteArray slashIv = QByteArray::fromHex("fbefbeffffffffffffffffffffffffff");
    put("needle_page", "page",
        ("<html><body><div>" + testservice::needlePayload(hosts) + "</div></body></html>")
            .toUtf8());
    // The second payload repeats the host of the first and adds another, so a reader that joins
    // payloads meets a duplicate.
    put("needle_page", "two_payloads",
        (testservice::needlePayload({kHubs[0]}) + " text " + testservice::needlePayload(kHubs))
            .toUtf8());
    QString escaped = testservice::needleCiphertext(hosts, slashIv);
    // Puts the six characters of a JSON escape in place of each slash, so the ciphertext is whole
    // again only after the escapes are undone.
    escaped.replace(QLatin1Char('/'), QStringLiteral("\\u002F"));
    put("needle_page", "escapes",
        (QStringLiteral("{\"t\":\"") + service::needleOpeningMarker() + escaped +
         service::needleClosingMarker() + "\"}")
            .toUtf8());
    // Cuts the ciphertext after its ninth character with a closing tag, a space and an opening
    // tag. All of these have to be taken out before the rest can be decrypted.
    put("needle_page", "markup",
        (service::needleOpeningMarker() + QStringLiteral("<span>") +
         testservice::needleCiphertext(hosts).insert(9, QStringLiteral("</span> <b>")) +
         service::needleClosingMarker())
            .toUtf8());
}

// Appends the high byte first, the network order that STUN uses: 0x2112 becomes the bytes 21 and
// 12.
void appendU16(QByteArray& out, quint16 value) {
    out.append(static_cast<char>(value >> 8)).append(static_cast<char>(value & 0xff));
}

// A Binding answer laid out as the test service's STUN responder lays it out.
QByteArray stunAnswer(quint16 type, quint16 attribute, bool v6, const QByteArray& transaction) {
    // The fixed magic cookie of STUN. It goes into the header and is also the start of the mask
    // for the port and the address.
    const QByteArray cookie = QByteArray::fromHex("2112a442");
    QByteArray value;
    // The value opens with a zero byte and the address family, 1 for IPv4 and 2 for IPv6.
    value.append('\0').append(v6 ? '\x02' : '\x01');
    // The port is masked with the upper half of the cookie: 40000 is 0x9c40, and 0x9c40 xor 0x2112
    // gives 0xbd52.
    appendU16(value, 40000 ^ 0x2112);
    const QByteArray address = v6 ? QByteArray::fromHex("20010db8000000000000000000000007")
                                  : QByteArray::fromHex("cb007107");
    // The cookie's 4 bytes and the transaction's 12 make 16, just enough for an IPv6 address, so a
    // shorter transaction would make the loop below read past the end. An IPv4 address uses the
    // cookie alone: its first byte cb xor 21 gives ea.
    const QByteArray mask = cookie + transaction;
    for (qsizetype i = 0; i < address.size(); ++i) value.append(address[i] ^ mask[i]);
    QByteArray attributes;
    appendU16(attributes, attribute);
    // Counts the value without the attribute's own 4-byte head: 8 for IPv4 and 20 for IPv6. Both
    // are multiples of four, so no padding is needed.
    appendU16(attributes, static_cast<quint16>(value.size()));
    attributes += value;
    QByteArray out;
    appendU16(out, type);
    // The header's length leaves out the 20 header bytes. For IPv4 it is 12, the attribute's head
    // and value, in a message of 32 bytes.
    appendU16(out, static_cast<quint16>(attributes.size()));
    return out + cookie + transaction + attributes;
}

void stunAnswers() {
    const QByteArray transaction = QByteArray::fromHex("0102030405060708090a0b0c");
    put("stun_answer", "ipv4", stunAnswer(0x0101, 0x0020, false, transaction));
    put("stun_answer", "ipv6", stunAnswer(0x0101, 0x0020, true, transaction));
    put("stun_answer", "mapped_only", stunAnswer(0x0101, 0x0001, false, transaction));
    put("stun_answer", "ours", stunAnswer(0x0101, 0x0020, false, QByteArray(12, '\x5a')));
    // Cuts the message to its 20-byte header while the length field still announces 12 bytes of
    // attributes, so a reader that trusts the field would run past the end.
    put("stun_answer", "error", stunAnswer(0x0111, 0x0009, false, transaction).left(20));
    put("stun_server", "host_port", "127.0.0.1:3478");
    // Three forms of a server name, one to a line: without a port, with a port, and an IPv6
    // address whose brackets keep its colons apart from that of the port.
    put("stun_server", "names", "stun.example.org\nstun.example.org:19302\n[2001:db8::1]:3479\n");
    put("stun_server", "bad_port", "stun.example.org:http");
}

// Writes what the client keeps between runs, or is given as a profile: preferences, encrypted
// entries, the IP metadata cache, host lists and deployment profiles.
void storedValues() {
    const QByteArray fuzzKey(32, '\x17');
    // The IV is passed in and constant, like the key above, so that nothing here makes an entry
    // differ from one run to the next.
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    // The values differ in kind on purpose: a flag, a number, a count held as text, a list of
    // mixed items and a null.
    const QByteArray preferences =
        R"({"version":"1.0.0","privacyPolicyAgreed":true,"appLaunchTime":1767225600000,)"
        R"("tours":["home","nodes"],"host":"https://127.0.0.1:8443","langCode":"zh_hans",)"
        R"("homeNoticePopupCount":"3","bookmarks":[1,"x"],"stale":null})";
    put("stored_preferences", "preferences", preferences);
    put("stored_preferences", "empty", "{}");
    put("stored_preferences", "list", R"(["not","an","object"])");
    put("secure_entry", "token",
        core::encryptStoreEntry("tok-1001-abcdef", fuzzKey, iv).toLatin1());
    put("secure_entry", "preferences",
        core::encryptStoreEntry(preferences, fuzzKey, iv).toLatin1());
    // Uses the store's own key, decoded from its base64 text, where the other entries use the key
    // made up here, so entries under both keys are among the seeds.
    put("secure_entry", "host_list",
        core::encryptStoreEntry(
            text(Json::array({"https://127.0.0.1:8443", "tcp://127.0.0.1:637"})),
            QByteArray::fromBase64(core::storeKeyText().toLatin1()), iv)
            .toLatin1());
    // Keeps the first 30 characters of the entry made above for the token, so that the reader
    // starts with one that ends too early.
    put("secure_entry", "truncated",
        core::encryptStoreEntry("tok-1001-abcdef", fuzzKey, iv).toLatin1().left(30));
    // Both times are 800 seconds before the fixed noon clock of the cache's target: 1767268800000
    // less 1767268000000 is 800000 milliseconds. The entry is therefore recent there, whenever the
    // target is run.
    put("ip_meta_cache", "one_address",
        R"({"203.0.113.7":{"isp":"AS64500 Example Net","isp_keyword":"example","isp_at":1767268000000,)"
        R"("country":"NL","country_at":1767268000000,"country_source":"ipinfo"}})");
    // Holds an ISP time one second after the epoch, a country time written as text, and an entry
    // that is a list and not an object.
    put("ip_meta_cache", "stale_and_partial",
        R"({"198.51.100.2":{"isp":"Old Net","isp_at":1000},"2001:db8::7":{"country":"DE",)"
        R"("country_at":"1767268000000"},"bad":[]})");
    // The first hub comes again at the end and the needle list has an empty entry, which gives the
    // target's check for repeats something to work on.
    put("hub_report", "lists",
        text({{"data",
               {{"status", "ok"},
                {"needle", {"https://notes.example.org/hub-list", ""}},
                {"hub",
                 {kHubs[0].toStdString(), kHubs[1].toStdString(), kHubs[0].toStdString()}}}}}));
    put("hub_report", "refused", text({{"data", {{"status", "fail"}, {"reason", "not now"}}}}));
    put("hub_report", "error",
        text({{"error", {{"message", "Host changed"}, {"reason", "StateError"}}}}));
    // A bare list, the form of a stored list and not of a report, with a number and a null among
    // the hosts.
    put("hub_report", "stored_list", text(Json::array({kHubs[0].toStdString(), 7, nullptr})));
    put("deployment_profile", "run_profile",
        R"({"api_hosts":["https://127.0.0.1:8443"],"host_list_pages":[],"channel_hub_hosts":{},)"
        R"("stun_servers":["127.0.0.1:3478"],"ip_echo_url":"https://127.0.0.1:8443/lookup/ip",)"
        R"("ip_info_url":"https://127.0.0.1:8443/lookup/info","root_certificates":["/tmp/ca.pem"],)"
        R"("secure_store_file_fallback":true,"packet_tunnel":false,"helper_socket":"/run/h.sock",)"
        R"("helper_allowed_uids":[1000]})");
    // One channel has a list of hosts and the other a plain text, so both shapes reach the reader
    // of that key.
    put("deployment_profile", "signing",
        R"({"signing_salt":"0123456789abcdef0123456789abcdef01234567","signing_table":"abcdefghijk",)"
        R"("store_key":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",)"
        R"("channel_hub_hosts":{"seo":["https://127.0.0.1:8443"],"store":"x"}})");
}

// Makes request streams and reply payloads for the helper link with the host's own encoders. Files
// are named after the operation, so an operation listed twice in one table would overwrite its
// first seed.
void helperMessages() {
    using host::HelperOperation;
    const std::pair<HelperOperation, QVariantList> requests[] = {
        {HelperOperation::GetVersion, {}},
        {HelperOperation::Access, {QStringLiteral("/usr/lib/kestro/libcore.so")}},
        {HelperOperation::TunnelInit,
         {QStringLiteral("/usr/lib/kestro/libcore.so"), QStringLiteral("com.quorvane.macos"),
          QStringLiteral("desk"), QStringLiteral("apple"), QStringLiteral("Mac"),
          QStringLiteral("14.0")}},
        {HelperOperation::IosOn,
         {QStringLiteral("/usr/lib/kestro/libcore.so"), QStringLiteral("tls"),
          QStringLiteral("doh"), true}},
        {HelperOperation::SetToken,
         {QStringLiteral("/p"), QStringLiteral("app"), QStringLiteral("1001"),
          QStringLiteral("token"), QStringLiteral("device"), QStringLiteral("1.0.0")}},
        {HelperOperation::InAppUpdate, {QStringLiteral("/tmp/k/kestro_mac.pkg"), 4242}},
        {HelperOperation::GetStatus, {}}};
    QByteArray stream;
    // One counter runs through the whole function: the seven requests take 1 to 7, the five
    // replies 8 to 12 and the install error 13.
    quint32 id = 1;
    for (const auto& [operation, arguments] : requests) {
        const QByteArray frame =
            host::encodeHelperFrame(host::encodeHelperRequest({id++, operation, arguments}));
        stream += frame;
        const QString name = host::helperOperationName(operation);
        // The target takes the first byte as its choice of chunk size, 1 plus the byte modulo 64,
        // so 7 delivers the frame in pieces of 8 bytes. The temporary Latin-1 name lives until put
        // returns.
        put("helper_requests", name.toLatin1().constData(), '\x07' + frame);
    }
    // All the frames in one stream, in chunks of 1 + 2 = 3 bytes, so that frames are split across
    // many appends.
    put("helper_requests", "all_in_small_chunks", '\x02' + stream);
    // The added bytes stand where the reader looks for the first length, so the real frames after
    // them are out of step. The leading 0x3f is 63 and gives chunks of 64 bytes.
    put("helper_requests", "bad_length", '\x3f' + QByteArray::fromHex("00200001") + stream);
    const std::pair<HelperOperation, QVariantList> replies[] = {
        {HelperOperation::ResetDns, {true}},
        {HelperOperation::GetVersion, {QStringLiteral("1.0.0"), QStringLiteral("1")}},
        {HelperOperation::Access, {true, QString(), QString()}},
        {HelperOperation::GetTunnelVersion, {QStringLiteral("2.3.4")}},
        {HelperOperation::IosOn, {}}};
    for (const auto& [operation, values] : replies) {
        // Replies go in as bare payloads, without the frame or the chunk byte that the requests
        // have, because their target decodes the payload directly.
        put("helper_replies", host::helperOperationName(operation).toLatin1().constData(),
            host::encodeHelperReply({id++, values, std::nullopt}));
    }
    put("helper_replies", "install_error",
        host::encodeHelperReply(
            {id++,
             {},
             host::HelperError{QStringLiteral("HelperInstall"), 1, QStringLiteral("no")}}));
}

// The membership endpoints' answers (testservice/plan_store.cpp) and single entries.
void planRecords() {
    testservice::PlanStore plans;
    put("plan_records", "accesses", text(plans.accessesData(QStringLiteral("1001"))));
    put("plan_records", "catalogue", text(plans.plansData(QString())));
    put("plan_records", "points_catalogue", text(plans.plansData(QStringLiteral("point"))));
    put("plan_records", "check_in", text(plans.checkInData(QStringLiteral("1001"), false)));
    // A reference into the store, so the changes below show in the next answer. They raise the
    // check-ins to the limit and have to follow the check_in seed, which shows the account before
    // that.
    auto& account = plans.account(QStringLiteral("1001"));
    account.userCheckIns = account.checkInLimit;
    account.errorKey = QStringLiteral("vip");
    put("plan_records", "already_checked_in",
        text(plans.checkInData(QStringLiteral("1001"), false)));
    // Numbers come as text with fractions, and price, name and desc are JSON inside a text, which
    // has to be parsed a second time.
    put("plan_records", "plan_with_channels",
        text({{"ID", 9},
              {"weight", "5.7"},
              {"price", R"({"rmb":"12.99","show_unit_price":"yes"})"},
              {"time", "3600.9"},
              {"name", R"({"en":"Hour"})"},
              {"desc", R"({"macappstore::com.quorvane.macos":["a"],"macappstore":["b"]})"}}));
    // Puts the wrong kind of value under known names: a number for a date, plain words where JSON
    // text is expected, and 1e30, which is far beyond a 64-bit integer.
    put("plan_records", "access_odd_kinds",
        text({{"oid", 5},
              {"state", "Enable"},
              {"paytime", 17},
              {"end", "0001-01-01 00:00:00"},
              {"payamount", "not json"},
              {"time", 1e30}}));
    // Has a date in the year 1 and one with an offset, and gives its counts both as text and as
    // numbers.
    put("plan_records", "zero_dates",
        text({{"status_refetch_time", "0001-01-01 00:00:00"},
              {"next_available_checkin_time", "2099-01-02 08:30:00+08:00"},
              {"current_device_checkin_count", "2"},
              {"current_user_checkin_count", 3},
              {"total_checkin_limit", 5}}));
}

// The rewards endpoints' answers (testservice/reward_store.cpp) and odd shapes of them.
void rewardAnswers() {
    testservice::PlanStore plans;
    testservice::RewardStore rewards;
    const QString uid = QStringLiteral("1001");
    // The score is set before the redeem and withdraw calls below, which draw on this account.
    rewards.account(uid).score = 1000;
    // Has to be taken before the application that follows, as it shows the account while it is no
    // agent yet.
    put("reward_answers", "not_agent", text(rewards.agentStatus(uid)));
    (void)rewards.applyForAgent(uid, QStringLiteral("ada@kestrovpn.example"));
    put("reward_answers", "agent",
        text(rewards.updateAgent(uid, QStringLiteral("ada@kestrovpn.example"),
                                 QStringLiteral("TQn9Y2khEsLJW1ChVWFMSMeRDow5KcbLSE"))));
    put("reward_answers", "options", text(rewards.optionsData()));
    (void)rewards.redeem(uid, plans, QStringLiteral("31"), QStringLiteral("plan"));
    (void)rewards.withdraw(uid, QStringLiteral("7"));
    // Comes after the redeem and the withdrawal, whose own answers are dropped: they are made for
    // what they leave in the history.
    put("reward_answers", "history", text(rewards.historyData(uid)));
    // Mixes a text in among the records, JSON cut off after its first brace, an amount of 1e300
    // and a value of 20 nines, which is more than an unsigned 64-bit integer can hold.
    put("reward_answers", "odd_history",
        text({{"points_histories",
               {{{"created", 17}, {"desc", "{\"name\": [1], \"activity\": 5}"}},
                {{"type", nullptr}, {"status", "done"}, {"reward_type", 3}, {"rmb", "x"}},
                "text",
                {{"created", "0001-01-01 00:00:00"}, {"desc", "{"}, {"amount", 1e300}}}},
              {"options", {7, {{"id", nullptr}, {"points", -5}, {"rmb", "99999999999999999999"}}}},
              {"agent", {{"status", {{"nested", true}}}, {"email", 12}}}}));
}

// The account endpoints' answers as the request road hands them on (testservice/account_store.cpp).
void signInAnswers() {
    testservice::AccountStore accounts;
    // Adds the data wrapper that the stores leave out of their answers, so that each seed has the
    // shape the reader gets.
    const auto data = [](const Json& answer) { return text(Json{{"data", answer}}); };
    const QString password = testservice::AccountStore::kSamplePassword;
    const Json signIn{{"name", "tester"},           {"password", core::toStd(password)},
                      {"type", "username"},         {"device_model", "MacBook Pro"},
                      {"device_name", "Ada's Mac"}, {"device_os_version", "14.4"}};
    // Kept for later, since the status and delete calls need the token and the id that this
    // sign-in gave out.
    const Json accepted = accounts.signIn(signIn, QStringLiteral("this-device"));
    put("sign_in_reply", "signin_ok", data(accepted));
    put("sign_in_reply", "signin_refused",
        data(accounts.signIn({{"name", "tester"}, {"password", "wrong"}}, QStringLiteral("d"))));
    put("sign_in_reply", "limit_reached",
        data(accounts.checkDeviceLimit({{"name", "crowded"}, {"password", core::toStd(password)}},
                                       QStringLiteral("this-device"))));
    put("sign_in_reply", "limit_ok",
        data(accounts.checkDeviceLimit({{"name", "tester"}, {"password", core::toStd(password)}},
                                       QStringLiteral("this-device"))));
    const Json token = accepted["token"]["token"];
    put("sign_in_reply", "status_with_devices",
        data(accounts.userStatus({{"token", token}, {"devices", true}})));
    put("sign_in_reply", "status_unknown_token",
        data(accounts.userStatus({{"token", "tok-unknown"}})));
    // Deletes the token of the sign-in above, so it has to stay behind the status seed that is
    // asked with the same token.
    put("sign_in_reply", "token_delete",
        data(accounts.deleteToken({{"token", token}, {"tid", accepted["token"]["id"]}})));
    put("sign_in_reply", "server_error",
        text(Json{{"error",
                   {{"code", 500},
                    {"reason", "Internal Server Error"},
                    {"message", "refused by the test service"}}},
                  {"rawResponse", "{\"message\":\"refused by the test service\"}"}}));
}

}  // namespace

// The chat service's answers (testservice/chat_service.cpp), made by asking it.
testservice::ChatCall chatCall(const char* method, const QString& path, const Json& body = {},
                               QList<QPair<QString, QString>> query = {}) {
    testservice::ChatCall call;
    call.mount = QStringLiteral("direct");
    call.method = method;
    call.path = path;
    call.query = std::move(query);
    call.headers = {{"Content-Type", "application/json"},
                    {"X-Parlo-Client-Id", "client-7"},
                    {"X-Parlo-SDK-Version", "kestro_chat/1.0.0"},
                    {"Authorization", "Bearer chat-token-1"}};
    // The default body is a null value and leaves the call without one. An empty object is not
    // null and would be sent as two braces.
    if (!body.is_null()) {
        // The call carries the body both as bytes and as a parsed value; setting them together
        // from one source keeps them in agreement.
        call.body = text(body);
        call.json = body;
    }
    return call;
}

void chatAnswers() {
    using testservice::ChatEndpoint;
    testservice::ChatService chat;
    // Sets the endpoint on its own copy of the call and hands that copy on, returning just the
    // body. All calls go to the same service object, so each one sees what the earlier ones
    // changed.
    const auto ask = [&chat](testservice::ChatCall call, ChatEndpoint endpoint) {
        call.endpoint = endpoint;
        return chat.handle(std::move(call)).body;
    };
    put("chat_readers", "token",
        ask(chatCall("POST", QStringLiteral("/api/v1/client/customers/token"),
                     Json{{"token", "app"},
                          {"external_id", "1001"},
                          {"login_state", "logged_in"},
                          {"platform", "macos"}}),
            ChatEndpoint::Token));
    put("chat_readers", "connect",
        ask(chatCall("POST", QStringLiteral("/api/v1/users/connect"),
                     Json{{"sub", "1001"},
                          {"login_state", "logged_in"},
                          {"name", "ada"},
                          {"email", ""},
                          {"metadata", Json::object()}}),
            ChatEndpoint::Connect));
    const QString chatPath = QStringLiteral("/api/v1/users/chats/%1").arg(chat.firstChatId());
    // The answer is dropped: the call is there to leave a first message in the chat before the
    // next one is sent and the chat is polled.
    ask(chatCall("POST", chatPath + QStringLiteral("/messages"),
                 Json{{"content", "hello"}, {"client_id", "c-1"}}),
        ChatEndpoint::Send);
    // A message with null content that refers to message 1, so the reader meets a null text
    // together with a reply reference.
    put("chat_readers", "sent",
        ask(chatCall("POST", chatPath + QStringLiteral("/messages"),
                     Json{{"content", nullptr}, {"client_id", "c-2"}, {"reply_to_message_id", 1}}),
            ChatEndpoint::Send));
    // Both rows are added before the poll, so that its answer can hold an agent's message and a
    // malformed row beside the customer's own.
    chat.addAgentMessage(QStringLiteral("an agent's answer"));
    chat.addBadPollRow();
    put("chat_readers", "poll",
        ask(chatCall("GET", chatPath + QStringLiteral("/poll")), ChatEndpoint::Poll));
    chat.startNewSession();
    put("chat_readers", "poll_new_session",
        ask(chatCall("GET", chatPath + QStringLiteral("/poll"), {},
                     {{QStringLiteral("after_cursor"), QStringLiteral("3")}}),
            ChatEndpoint::Poll));
    put("chat_readers", "history",
        ask(chatCall("GET", chatPath + QStringLiteral("/messages"), {},
                     {{QStringLiteral("session_id"), QStringLiteral("501")},
                      {QStringLiteral("page"), QStringLiteral("1")},
                      {QStringLiteral("limit"), QStringLiteral("100")}}),
            ChatEndpoint::History));
    put("chat_readers", "sessions",
        ask(chatCall("GET", chatPath + QStringLiteral("/sessions")), ChatEndpoint::Sessions));
    put("chat_readers", "end_session",
        ask(chatCall("POST", chatPath + QStringLiteral("/end-session")), ChatEndpoint::EndSession));
    // Stays behind the other calls to the service, because they carry the bearer token that this
    // withdraws. The request after it is the one of the sessions seed, now made with a revoked
    // token.
    chat.revokeTokens();
    put("chat_readers", "unauthorized",
        ask(chatCall("GET", chatPath + QStringLiteral("/sessions")), ChatEndpoint::Sessions));
    put("chat_readers", "server_error",
        testservice::ChatFault::serverError(500, QStringLiteral("INTERNAL_ERROR"),
                                            QStringLiteral("M"), Json{{"field", "x"}})
            .answer->body);
    put("chat_readers", "attachment",
        text({{"id", 1},
              {"message_id", 2},
              {"file_type", "image"},
              {"file_url", "/files/1"},
              {"file_name", nullptr},
              {"file_size", 2048},
              {"created_at", "2024-05-01T08:30:00Z"}}));
    // A fraction of six digits with an offset, a time without seconds, and a month 13 that has to
    // be turned down.
    put("chat_readers", "dates",
        text(Json::array({"2024-05-01T08:30:00.123456+02:00", "2024-05-01 08:30", "2024-13-01"})));
    put("chat_readers", "policy_text", R"({"poll_interval":"7"})");
    put("chat_readers", "date_only", "2024-05-01T08:30:00Z");
}

// Takes the corpus folder as its one argument. It returns 2 when called wrongly and 0 when done; a
// file that cannot be written ends the program from inside put with 1.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus CORPUS_FOLDER\n");
        return 2;
    }
    // Has to come before the calls below, since put builds its paths from it. The argument is read
    // in the system's own encoding, so a folder name outside ASCII works too.
    corpusRoot = QString::fromLocal8Bit(argv[1]);
    serverAnswers();
    tunnelAnswers();
    needlePages();
    stunAnswers();
    storedValues();
    helperMessages();
    chatAnswers();
    planRecords();
    rewardAnswers();
    signInAnswers();
    std::printf("make_corpus: %d files in %s\n", written, argv[1]);
    return 0;
}
