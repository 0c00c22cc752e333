#pragma once

#include "host/helper_protocol.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kestro::host {

// The helper link's wire format. A frame is a 4-byte big-endian length followed by that
// many bytes of a compact JSON object:
//   request {"id": n, "op": name, "args": [...]}
//   reply   {"id": n, "values": [...]} or {"id": n, "error": {"domain", "code", "description"}}
// Argument and reply values are typed per operation; anything else is rejected.

enum class HelperOperation {
    ExitHelper,
    ResetDns,
    GetVersion,
    Access,
    TunnelInit,
    GetTunnelVersion,
    IosOn,
    IosOff,
    GetStatus,
    SetHive,
    SetToken,
    SetForce,
    SetRule,
    SetCidrRule,
    InAppUpdate,
};

[[nodiscard]] QString helperOperationName(HelperOperation operation);
[[nodiscard]] std::optional<HelperOperation> helperOperationFromName(const QString& name);

struct HelperRequest {
    quint32 id = 0;
    HelperOperation operation = HelperOperation::ExitHelper;
    QVariantList arguments;
};

struct HelperReply {
    quint32 id = 0;
    QVariantList values;
    std::optional<HelperError> error;
};

// A decoded value or why it could not be decoded.
template <typename T>
struct WireResult {
    std::optional<T> value;
    QString error;
    explicit operator bool() const { return value.has_value(); }
};

inline constexpr int kMaxHelperFrame = 1 << 20;

[[nodiscard]] QByteArray encodeHelperFrame(const QByteArray& payload);

// Splits a byte stream into frame payloads. After an error (a length of 0 or over the
// limit) the stream is unusable and the reader keeps reporting it.
class HelperFrameReader {
public:
    void append(const QByteArray& bytes);
    // The next complete payload, none when more bytes are needed; `error` set on a bad frame.
    std::optional<QByteArray> next(QString* error);
    [[nodiscard]] bool failed() const { return !error_.isEmpty(); }

private:
    QByteArray buffer_;
    QString error_;
};

[[nodiscard]] QByteArray encodeHelperRequest(const HelperRequest& request);
[[nodiscard]] WireResult<HelperRequest> decodeHelperRequest(const QByteArray& payload);
[[nodiscard]] QByteArray encodeHelperReply(const HelperReply& reply);
// The reply's values are checked against what `operation` answers.
[[nodiscard]] WireResult<HelperReply> decodeHelperReply(const QByteArray& payload,
                                                        HelperOperation operation);
// Reads the id only, to find the request a reply belongs to.
[[nodiscard]] std::optional<quint32> helperReplyId(const QByteArray& payload);

// Client side: turns protocol calls into requests. `send` delivers one request and later
// calls the given function once with its decoded values (never called when the link fails;
// the link's error handler covers that).
class HelperRequestSender : public QVNHelperProtocol {
public:
    using Send = std::function<void(HelperRequest, std::function<void(HelperReply)>)>;
    explicit HelperRequestSender(Send send);

    void exitHelper(Done completion) override;
    void resetDNS(std::function<void(bool)> completion) override;
    void getVersion(std::function<void(QString, QString)> completion) override;
    void access(QString path, std::function<void(bool, QString, QString)> completion) override;
    void tunnelInit(QString path, QString deviceApp, QString deviceName, QString deviceBrand,
                    QString deviceModel, QString deviceOsVersion, Done completion) override;
    void getTunnelVersion(QString path, std::function<void(QString)> completion) override;
    void iosOn(QString path, QString tlsMode, QString dnsMode, bool useProxy,
               Done completion) override;
    void iosOff(QString path, Done completion) override;
    void getStatus(std::function<void(bool)> completion) override;
    void setHive(QString path, QString ip, QString port, QString hive, QString dnsProtocol,
                 QString uploadSpeedLimit, QString downloadSpeedLimit, QString ipv6Enable,
                 Done completion) override;
    void setToken(QString path, QString app, QString uid, QString token, QString device,
                  QString version, Done completion) override;
    void setForce(QString path, QString state, Done completion) override;
    void setRule(QString path, QString rules, Done completion) override;
    void setCidrRule(QString path, QString cidrRules, Done completion) override;
    void inAppUpdate(QString packagePath, qint32 processId,
                     std::function<void(std::optional<HelperError>)> reply) override;

private:
    void request(HelperOperation operation, QVariantList arguments,
                 std::function<void(HelperReply)> onReply);
    Send send_;
    std::atomic<quint32> nextId_{1};
};

// Daemon side: runs a decoded request on `target`; `reply` gets the answer once.
void dispatchHelperRequest(QVNHelperProtocol& target, const HelperRequest& request,
                           std::function<void(HelperReply)> reply);

}  // namespace kestro::host
