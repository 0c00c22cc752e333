/*
 * Carries helper calls as JSON messages behind a length prefix, on both the calling and the
 * answering side. A call on HelperRequestSender becomes a numbered request for its send function;
 * the other side decodes the payload and hands it to dispatchHelperRequest, which calls the target
 * and builds a reply with the same id. Both directions check values against one signature table,
 * so the two ends must agree on it. Replies carry no operation name: the receiver has to remember
 * which operation each id belongs to before it can decode one. Decoding failures come back as
 * error texts, and the frame reader stays failed after a bad length.
 */
#include "host/helper_wire_codec.h"

#include <QtEndian>

#include <nlohmann/json.hpp>

#include <array>
#include <limits>

namespace kestro::host {

namespace {

using Json = nlohmann::ordered_json;

// Size in bytes of the big-endian length before each payload; the length doesn't count these
// bytes.
constexpr int kLengthSize = 4;

// Per operation: its wire name, argument types and reply types ('S' text, 'B' boolean,
// 'I' 32-bit signed integer).
struct Signature {
    HelperOperation operation;
    const char* name;
    // One character per argument, in wire order. An operation that takes none still needs an empty
    // array in its request.
    const char* arguments;
    // Describes a successful reply only; an error reply carries no values and isn't checked
    // against this.
    const char* values;
};

// Rows must stand in the order of the HelperOperation enumerators, because signatureOf indexes by
// position while helperOperationFromName reads the row's own operation field. A row out of place
// would encode a request under another operation's name and types. A new operation needs a row
// here and a case in dispatchHelperRequest.
constexpr std::array kSignatures = {
    Signature{HelperOperation::ExitHelper, "exitHelper", "", ""},
    Signature{HelperOperation::ResetDns, "resetDNS", "", "B"},
    Signature{HelperOperation::GetVersion, "getVersion", "", "SS"},
    Signature{HelperOperation::Access, "access", "S", "BSS"},
    Signature{HelperOperation::TunnelInit, "tunnelInit", "SSSSSS", ""},
    Signature{HelperOperation::GetTunnelVersion, "getTunnelVersion", "S", "S"},
    Signature{HelperOperation::IosOn, "iosOn", "SSSB", ""},
    Signature{HelperOperation::IosOff, "iosOff", "S", ""},
    Signature{HelperOperation::GetStatus, "getStatus", "", "B"},
    Signature{HelperOperation::SetHive, "setHive", "SSSSSSSS", ""},
    Signature{HelperOperation::SetToken, "setToken", "SSSSSS", ""},
    Signature{HelperOperation::SetForce, "setForce", "SS", ""},
    Signature{HelperOperation::SetRule, "setRule", "SS", ""},
    Signature{HelperOperation::SetCidrRule, "setCidrRule", "SS", ""},
    Signature{HelperOperation::InAppUpdate, "inAppUpdate", "SI", ""},
};

// The enumerator's numeric value is the index and there is no bounds check, so the operation must
// be one that has a row.
const Signature& signatureOf(HelperOperation operation) {
    return kSignatures[static_cast<size_t>(operation)];
}

// Stops at the shorter of the two lists and reports nothing: surplus values are dropped and
// missing ones leave the array short. With types "SSSB" and three values the array has three
// entries, which fromJson at the other end refuses with "expected 4 values".
Json toJson(const QVariantList& values, const char* types) {
    Json list = Json::array();
    for (int i = 0; types[i] != '\0' && i < values.size(); ++i) {
        switch (types[i]) {
            case 'S': list.push_back(values[i].toString().toStdString()); break;
            case 'B': list.push_back(values[i].toBool()); break;
            // Stands for 'I', the remaining type letter.
            default: list.push_back(values[i].toInt()); break;
        }
    }
    return list;
}

// The typed values, or an error text when the list does not match `types`.
std::optional<QVariantList> fromJson(const Json& list, const char* types, QString* error) {
    const size_t count = std::char_traits<char>::length(types);
    // The count must match exactly. A missing member reaches this as JSON null, which is no array,
    // so it fails even where zero values are expected.
    if (!list.is_array() || list.size() != count) {
        *error = QStringLiteral("expected %1 values").arg(count);
        return std::nullopt;
    }
    QVariantList values;
    for (size_t i = 0; i < count; ++i) {
        const Json& value = list[i];
        // Inside this switch, break means a wrong type and falls through to the error below, while
        // continue accepts the value and moves to the next one. A new case must end in continue to
        // be accepted.
        switch (types[i]) {
            case 'S':
                if (!value.is_string()) break;
                values.append(QString::fromStdString(value.get<std::string>()));
                continue;
            case 'B':
                if (!value.is_boolean()) break;
                values.append(value.get<bool>());
                continue;
            default:
                if (!value.is_number_integer()) break;
                // Large unsigned numbers have to be caught before the signed read below.
                // 18446744073709551615 read as qint64 would turn into -1 and pass the range check.
                if (value.is_number_unsigned() &&
                    value.get<quint64>() > static_cast<quint64>(std::numeric_limits<qint32>::max())) {
                    break;
                }
                // Handles negative numbers, which the parser stores as signed: -2147483648 is
                // accepted, -2147483649 is refused.
                if (value.get<qint64>() < std::numeric_limits<qint32>::min() ||
                    value.get<qint64>() > std::numeric_limits<qint32>::max()) {
                    break;
                }
                values.append(static_cast<qint32>(value.get<qint64>()));
                continue;
        }
        *error = QStringLiteral("value %1 has the wrong type").arg(i);
        return std::nullopt;
    }
    return values;
}

Json parseObject(const QByteArray& payload, QString* error) {
    // With exceptions turned off, malformed text yields a discarded value instead of a throw. That
    // value isn't an object, so bad syntax and a valid non-object such as [1] end in the same
    // error.
    Json parsed = Json::parse(payload.toStdString(), nullptr, false);
    if (!parsed.is_object()) {
        *error = QStringLiteral("frame is not a JSON object");
        // The null result is only a placeholder; callers tell failure by the error text being set.
        return Json();
    }
    return parsed;
}

// Accepts only a non-negative integer that fits 32 bits: 4294967295 passes, while 4294967296, -1,
// 7.0 and "7" give no id. Refusing instead of truncating keeps a reply from being matched to the
// wrong request.
std::optional<quint32> idOf(const Json& object) {
    const auto it = object.find("id");
    if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
    const auto id = it->get<quint64>();
    if (id > std::numeric_limits<quint32>::max()) return std::nullopt;
    return static_cast<quint32>(id);
}

}  // namespace

QString helperOperationName(HelperOperation operation) {
    return QString::fromLatin1(signatureOf(operation).name);
}

// Exact, case-sensitive match by linear search; an unknown name gives nullopt.
std::optional<HelperOperation> helperOperationFromName(const QString& name) {
    for (const auto& signature : kSignatures) {
        if (name == QLatin1String(signature.name)) return signature.operation;
    }
    return std::nullopt;
}

// A payload of 5 bytes gives 00 00 00 05 followed by those bytes, 9 in all. The size isn't checked
// here: an empty payload, or one above kMaxHelperFrame, makes the receiving HelperFrameReader
// fail.
QByteArray encodeHelperFrame(const QByteArray& payload) {
    QByteArray frame(kLengthSize, Qt::Uninitialized);
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), frame.data());
    return frame + payload;
}

// Bytes may arrive in pieces of any size, since frame boundaries are found in next(). After a
// failure they are dropped, so the buffer can't grow on a stream that is no longer read.
void HelperFrameReader::append(const QByteArray& bytes) {
    if (failed()) return;
    buffer_.append(bytes);
}

// Returns at most one payload per call. One append may complete several frames, so call it until
// it gives nullopt; that means either more bytes are needed or the stream failed, and the error
// text tells which.
std::optional<QByteArray> HelperFrameReader::next(QString* error) {
    if (failed() || buffer_.size() < kLengthSize) {
        if (error) *error = error_;
        return std::nullopt;
    }
    const auto length = qFromBigEndian<quint32>(buffer_.constData());
    // The length is checked before waiting for the payload, so an absurd value fails at once
    // rather than making the buffer collect up to 4 GB.
    if (length == 0 || length > static_cast<quint32>(kMaxHelperFrame)) {
        // Nothing in the stream marks where a frame starts, so after a bad length the next
        // boundary can't be found. The error is kept and later calls report it again.
        error_ = QStringLiteral("bad frame length %1").arg(length);
        buffer_.clear();
        if (error) *error = error_;
        return std::nullopt;
    }
    // The prefix stays in the buffer and is read again on the next call. With length 5 and 7 bytes
    // buffered, 2 more are needed.
    if (buffer_.size() < kLengthSize + static_cast<qsizetype>(length)) return std::nullopt;
    QByteArray payload = buffer_.mid(kLengthSize, length);
    // Removes prefix and payload together, leaving the buffer at the start of the next frame.
    buffer_.remove(0, kLengthSize + length);
    return payload;
}

// Arguments are converted by the signature, not by their own variant types, so they must be given
// in the signature's order.
QByteArray encodeHelperRequest(const HelperRequest& request) {
    const auto& signature = signatureOf(request.operation);
    const Json object = {{"id", request.id},
                         {"op", signature.name},
                         {"args", toJson(request.arguments, signature.arguments)}};
    return QByteArray::fromStdString(object.dump());
}

// On success value is set and error stays empty; on failure value stays unset. The id isn't
// returned with an error, so a refused request can't be answered by id from this result.
WireResult<HelperRequest> decodeHelperRequest(const QByteArray& payload) {
    WireResult<HelperRequest> result;
    const Json object = parseObject(payload, &result.error);
    if (!result.error.isEmpty()) return result;
    const auto id = idOf(object);
    const auto op = object.find("op");
    if (!id || op == object.end() || !op->is_string()) {
        result.error = QStringLiteral("request without id or operation");
        return result;
    }
    const auto operation = helperOperationFromName(QString::fromStdString(op->get<std::string>()));
    if (!operation) {
        result.error = QStringLiteral("unknown operation");
        return result;
    }
    const auto args = object.find("args");
    // A missing "args" is passed on as null, so fromJson reports it like any other mismatch.
    auto arguments = fromJson(args == object.end() ? Json() : *args,
                              signatureOf(*operation).arguments, &result.error);
    if (!arguments) return result;
    result.value = HelperRequest{*id, *operation, std::move(*arguments)};
    return result;
}

// Writes either "error" or "values", never both; when an error is set, the reply's values are left
// out.
QByteArray encodeHelperReply(const HelperReply& reply) {
    Json object = {{"id", reply.id}};
    if (reply.error) {
        object["error"] = {{"domain", reply.error->domain.toStdString()},
                           {"code", reply.error->code},
                           {"description", reply.error->description.toStdString()}};
    } else {
        Json values = Json::array();
        for (const auto& value : reply.values) {
            // The signature isn't at hand here, so the variant's own type picks the JSON type.
            // Whatever is neither bool nor int goes out as text, and the values must therefore
            // already have the types the operation promises.
            if (value.typeId() == QMetaType::Bool) {
                values.push_back(value.toBool());
            } else if (value.typeId() == QMetaType::Int) {
                values.push_back(value.toInt());
            } else {
                values.push_back(value.toString().toStdString());
            }
        }
        object["values"] = std::move(values);
    }
    return QByteArray::fromStdString(object.dump());
}

// The operation must be that of the request with this id, because it selects the expected value
// types. helperReplyId reads the id first so that the request can be looked up.
WireResult<HelperReply> decodeHelperReply(const QByteArray& payload, HelperOperation operation) {
    WireResult<HelperReply> result;
    const Json object = parseObject(payload, &result.error);
    if (!result.error.isEmpty()) return result;
    const auto id = idOf(object);
    if (!id) {
        result.error = QStringLiteral("reply without id");
        return result;
    }
    HelperReply reply{*id, {}, std::nullopt};
    if (const auto error = object.find("error"); error != object.end()) {
        // Only inAppUpdate has a way to report an error to its caller. For other operations the
        // member's mere presence, even as null, makes the reply invalid.
        if (operation != HelperOperation::InAppUpdate || !error->is_object()) {
            result.error = QStringLiteral("unexpected error member");
            return result;
        }
        // Error details are read leniently: a missing or mistyped text becomes an empty string and
        // a missing code becomes 0, so an incomplete error still arrives as an error. Any "values"
        // beside it are ignored.
        const auto text = [&](const char* key) {
            const auto it = error->find(key);
            return it != error->end() && it->is_string()
                       ? QString::fromStdString(it->get<std::string>())
                       : QString();
        };
        const auto code = error->find("code");
        reply.error = HelperError{text("domain"),
                                  code != error->end() && code->is_number_integer()
                                      ? code->get<int>()
                                      : 0,
                                  text("description")};
        result.value = std::move(reply);
        return result;
    }
    const auto values = object.find("values");
    auto typed = fromJson(values == object.end() ? Json() : *values,
                          signatureOf(operation).values, &result.error);
    if (!typed) return result;
    reply.values = std::move(*typed);
    result.value = std::move(reply);
    return result;
}

// Doesn't check the rest of the reply; a payload with a valid id can still fail in
// decodeHelperReply.
std::optional<quint32> helperReplyId(const QByteArray& payload) {
    QString error;
    const Json object = parseObject(payload, &error);
    if (!error.isEmpty()) return std::nullopt;
    return idOf(object);
}

HelperRequestSender::HelperRequestSender(Send send) : send_(std::move(send)) {}

// Each call takes the next id and hands the callback over with the request. The sender keeps no
// record of open requests, so matching replies and deciding what happens when none arrives is up
// to the send function.
void HelperRequestSender::request(HelperOperation operation, QVariantList arguments,
                                  std::function<void(HelperReply)> onReply) {
    send_(HelperRequest{nextId_++, operation, std::move(arguments)}, std::move(onReply));
}

void HelperRequestSender::exitHelper(Done completion) {
    // Completions without values run on whatever reply is delivered and don't look at its content.
    request(HelperOperation::ExitHelper, {}, [completion](HelperReply) { completion(); });
}

void HelperRequestSender::resetDNS(std::function<void(bool)> completion) {
    // value(0) gives an invalid variant when the list is too short, so a reply without values
    // reads as false here and as empty text in the calls that expect strings.
    request(HelperOperation::ResetDns, {},
            [completion](HelperReply reply) { completion(reply.values.value(0).toBool()); });
}

void HelperRequestSender::getVersion(std::function<void(QString, QString)> completion) {
    request(HelperOperation::GetVersion, {}, [completion](HelperReply reply) {
        completion(reply.values.value(0).toString(), reply.values.value(1).toString());
    });
}

void HelperRequestSender::access(QString path,
                                 std::function<void(bool, QString, QString)> completion) {
    request(HelperOperation::Access, {path}, [completion](HelperReply reply) {
        completion(reply.values.value(0).toBool(), reply.values.value(1).toString(),
                   reply.values.value(2).toString());
    });
}

void HelperRequestSender::tunnelInit(QString path, QString deviceApp, QString deviceName,
                                     QString deviceBrand, QString deviceModel,
                                     QString deviceOsVersion, Done completion) {
    request(HelperOperation::TunnelInit,
            {path, deviceApp, deviceName, deviceBrand, deviceModel, deviceOsVersion},
            [completion](HelperReply) { completion(); });
}

void HelperRequestSender::getTunnelVersion(QString path, std::function<void(QString)> completion) {
    request(HelperOperation::GetTunnelVersion, {path},
            [completion](HelperReply reply) { completion(reply.values.value(0).toString()); });
}

void HelperRequestSender::iosOn(QString path, QString tlsMode, QString dnsMode, bool useProxy,
                                Done completion) {
    request(HelperOperation::IosOn, {path, tlsMode, dnsMode, useProxy},
            [completion](HelperReply) { completion(); });
}

void HelperRequestSender::iosOff(QString path, Done completion) {
    request(HelperOperation::IosOff, {path}, [completion](HelperReply) { completion(); });
}

void HelperRequestSender::getStatus(std::function<void(bool)> completion) {
    request(HelperOperation::GetStatus, {},
            [completion](HelperReply reply) { completion(reply.values.value(0).toBool()); });
}

void HelperRequestSender::setHive(QString path, QString ip, QString port, QString hive,
                                  QString dnsProtocol, QString uploadSpeedLimit,
                                  QString downloadSpeedLimit, QString ipv6Enable,
                                  Done completion) {
    request(HelperOperation::SetHive,
            {path, ip, port, hive, dnsProtocol, uploadSpeedLimit, downloadSpeedLimit, ipv6Enable},
            [completion](HelperReply) { completion(); });
}

void HelperRequestSender::setToken(QString path, QString app, QString uid, QString token,
                                   QString device, QString version, Done completion) {
    request(HelperOperation::SetToken, {path, app, uid, token, device, version},
            [completion](HelperReply) { completion(); });
}

void HelperRequestSender::setForce(QString path, QString state, Done completion) {
    request(HelperOperation::SetForce, {path, state}, [completion](HelperReply) { completion(); });
}

void HelperRequestSender::setRule(QString path, QString rules, Done completion) {
    request(HelperOperation::SetRule, {path, rules}, [completion](HelperReply) { completion(); });
}

void HelperRequestSender::setCidrRule(QString path, QString cidrRules, Done completion) {
    request(HelperOperation::SetCidrRule, {path, cidrRules},
            [completion](HelperReply) { completion(); });
}

void HelperRequestSender::inAppUpdate(QString packagePath, qint32 processId,
                                      std::function<void(std::optional<HelperError>)> reply) {
    // No error in the reply means success; this is the one call that passes the reply's error on.
    request(HelperOperation::InAppUpdate, {packagePath, processId},
            [reply](HelperReply answer) { reply(answer.error); });
}

// Calls the matching method on the target and sends its answer through `reply`, under the
// request's id. The answer comes whenever the target completes, on the thread it completes on; if
// it never does, no reply is sent.
void dispatchHelperRequest(QVNHelperProtocol& target, const HelperRequest& request,
                           std::function<void(HelperReply)> reply) {
    // Copied because the target may complete after the request is gone. The completions hold only
    // this id and a copy of `reply`, while `a` and `s` refer to the request and may be used only
    // before this function returns.
    const quint32 id = request.id;
    const auto& a = request.arguments;
    const auto s = [&](int i) { return a.value(i).toString(); };
    // Builds a successful reply. The values must follow the order and types of the operation's
    // signature, since encodeHelperReply doesn't check them.
    const auto answer = [reply, id](QVariantList values = {}) {
        reply(HelperReply{id, std::move(values), std::nullopt});
    };
    switch (request.operation) {
        case HelperOperation::ExitHelper: target.exitHelper([answer] { answer(); }); break;
        case HelperOperation::ResetDns:
            target.resetDNS([answer](bool done) { answer({done}); });
            break;
        case HelperOperation::GetVersion:
            target.getVersion([answer](QString v, QString b) { answer({v, b}); });
            break;
        case HelperOperation::Access:
            target.access(s(0), [answer](bool ok, QString x, QString y) { answer({ok, x, y}); });
            break;
        case HelperOperation::TunnelInit:
            target.tunnelInit(s(0), s(1), s(2), s(3), s(4), s(5), [answer] { answer(); });
            break;
        case HelperOperation::GetTunnelVersion:
            target.getTunnelVersion(s(0), [answer](QString v) { answer({v}); });
            break;
        case HelperOperation::IosOn:
            target.iosOn(s(0), s(1), s(2), a.value(3).toBool(), [answer] { answer(); });
            break;
        case HelperOperation::IosOff: target.iosOff(s(0), [answer] { answer(); }); break;
        case HelperOperation::GetStatus:
            target.getStatus([answer](bool connected) { answer({connected}); });
            break;
        case HelperOperation::SetHive:
            target.setHive(s(0), s(1), s(2), s(3), s(4), s(5), s(6), s(7), [answer] { answer(); });
            break;
        case HelperOperation::SetToken:
            target.setToken(s(0), s(1), s(2), s(3), s(4), s(5), [answer] { answer(); });
            break;
        case HelperOperation::SetForce: target.setForce(s(0), s(1), [answer] { answer(); }); break;
        case HelperOperation::SetRule: target.setRule(s(0), s(1), [answer] { answer(); }); break;
        case HelperOperation::SetCidrRule:
            target.setCidrRule(s(0), s(1), [answer] { answer(); });
            break;
        case HelperOperation::InAppUpdate:
            // Bypasses `answer`, which can't carry an error. Without an error this sends an empty
            // value list, as the signature expects.
            target.inAppUpdate(s(0), a.value(1).toInt(), [reply, id](std::optional<HelperError> e) {
                reply(HelperReply{id, {}, std::move(e)});
            });
            break;
    }
}

}  // namespace kestro::host
