#pragma once

#include "app/core/base/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestro::service {

// Error codes of the own TCP transport.
namespace tunnel_code {
inline const QString kNoCode = QStringLiteral("6000");
inline const QString kConnect = QStringLiteral("6001");
inline const QString kSend = QStringLiteral("6002");
inline const QString kStream = QStringLiteral("6003");
inline const QString kTimeout = QStringLiteral("6004");
inline const QString kEmpty = QStringLiteral("6005");
inline const QString kUtf8 = QStringLiteral("6006");
inline const QString kJson = QStringLiteral("6007");
inline const QString kDecryptQueue = QStringLiteral("6008");
}  // namespace tunnel_code

// The error record of one message: {"message", "code", "type"}.
struct TunnelError {
    QString message;
    QString code;
    QString type;
    [[nodiscard]] core::Json toJson() const;
};

// The outcome of one message: the decoded answer or an error record.
struct TunnelResult {
    std::optional<core::Json> data;
    std::optional<TunnelError> error;

    static TunnelResult success(core::Json value) { return {std::move(value), std::nullopt}; }
    static TunnelResult failure(QString code, QString message, QString type) {
        return {std::nullopt, TunnelError{std::move(message), std::move(code), std::move(type)}};
    }
    [[nodiscard]] bool ok() const { return data.has_value(); }
};

// {"data": value} or {"error": record}.
[[nodiscard]] core::Json tunnelResultToMap(const TunnelResult& result);

// The protocol's byte scrambling; no key, only the byte count.
[[nodiscard]] QByteArray scrambleRequest(const QByteArray& bytes);
[[nodiscard]] QByteArray descrambleResponse(const QByteArray& bytes);
// The same over the answer's own bytes, with no second buffer.
void descrambleResponseInPlace(QByteArray& bytes);
// The server side of the same scheme (used by the test service and benchmarks).
[[nodiscard]] QByteArray scrambleResponse(const QByteArray& bytes);

// De-scrambles (in place when the bytes are not shared), checks strict UTF-8 ("6006") and
// parses JSON ("6007", its message holding the start of the answer). An answer of more
// values than the parser takes fails as a broken stream ("6003"), like one of too many bytes.
[[nodiscard]] TunnelResult decodeTunnelResult(QByteArray bytes);

// Answers above this size fail as a broken stream.
inline constexpr qsizetype kMaxTunnelAnswerBytes = qsizetype(64) * 1024 * 1024;
// How much of an answer that is not JSON its "6007" message keeps.
inline constexpr qsizetype kTunnelAnswerExcerptBytes = 4096;

}  // namespace kestro::service
