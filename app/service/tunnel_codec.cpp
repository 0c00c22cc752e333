#include "app/service/tunnel_codec.h"

#include <QStringDecoder>

namespace kestro::service {

namespace {

char lowByteOfCount(qsizetype count) {
    return static_cast<char>(count & 0xff);
}

}  // namespace

core::Json TunnelError::toJson() const {
    return core::Json{{"message", core::toStd(message)},
                      {"code", core::toStd(code)},
                      {"type", core::toStd(type)}};
}

core::Json tunnelResultToMap(const TunnelResult& result) {
    if (result.data) return core::Json{{"data", *result.data}};
    if (result.error) return core::Json{{"error", result.error->toJson()}};
    return core::Json{{"data", nullptr}};
}

QByteArray scrambleRequest(const QByteArray& bytes) {
    QByteArray out(bytes.size(), Qt::Uninitialized);
    const char key = lowByteOfCount(bytes.size());
    const char* in = bytes.constData();
    char* dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) dst[i] = static_cast<char>(in[i] ^ key);
    return out;
}

QByteArray descrambleResponse(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    QByteArray out(bytes.size(), Qt::Uninitialized);
    const char key = lowByteOfCount(bytes.size());
    const char* in = bytes.constData();
    char* dst = out.data();
    dst[0] = in[0];
    for (qsizetype i = 1; i < bytes.size(); ++i) {
        dst[i] = static_cast<char>(in[i] ^ key ^ dst[i - 1]);
    }
    return out;
}

QByteArray scrambleResponse(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    QByteArray out(bytes.size(), Qt::Uninitialized);
    const char key = lowByteOfCount(bytes.size());
    const char* in = bytes.constData();
    char* dst = out.data();
    dst[0] = in[0];
    for (qsizetype i = 1; i < bytes.size(); ++i) {
        dst[i] = static_cast<char>(in[i] ^ key ^ in[i - 1]);
    }
    return out;
}

TunnelResult decodeTunnelResult(const QByteArray& bytes) {
    const QByteArray plain = descrambleResponse(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(plain);
    if (decoder.hasError()) {
        return TunnelResult::failure(tunnel_code::kUtf8,
                                     QStringLiteral("Invalid UTF-8 byte in the answer"),
                                     QStringLiteral("FormatException"));
    }
    auto parsed = core::parseJson(plain);
    if (!parsed) {
        return TunnelResult::failure(tunnel_code::kJson,
                                     text + QStringLiteral(" - ") + parsed.error().message,
                                     QStringLiteral("FormatException"));
    }
    return TunnelResult::success(std::move(parsed).value());
}

}  // namespace kestro::service
