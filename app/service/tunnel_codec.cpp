/*
 * Scrambles and restores message bytes and turns a received answer into a result record. The key
 * is derived from the byte count alone, so both directions work only on a complete message whose
 * length is unchanged. An answer is descrambled first, then checked as UTF-8, then parsed as JSON,
 * and the step that fails picks the error code.
 */
#include "app/service/tunnel_codec.h"

#include <QByteArrayView>

namespace kestro::service {

namespace {

// Keeps the count modulo 256: 300 bytes give 44, and 256 bytes give 0, which makes the XOR with
// the key change nothing.
char lowByteOfCount(qsizetype count) { return static_cast<char>(count & 0xff); }

// The start of a valid UTF-8 answer for an error text, cut before a whole character: the
// text goes on through masking, logs and analytics, which need not see megabytes.
QString answerExcerpt(const QByteArray& plain) {
    if (plain.size() <= kTunnelAnswerExcerptBytes) return QString::fromUtf8(plain);
    qsizetype cut = kTunnelAnswerExcerptBytes;
    // UTF-8 continuation bytes have the form 10xxxxxx. With a three-byte character at offsets 4095
    // to 4097, the byte at 4096 is a continuation, so the cut moves back to 4095 and the whole
    // character is left out. Indexing at the cut is in range because the text is longer than the
    // limit here.
    const auto isContinuation = [](char byte) { return (byte & 0xc0) == 0x80; };
    while (cut > 0 && isContinuation(plain[cut])) --cut;
    return QString::fromUtf8(plain.constData(), cut) +
           QStringLiteral("\u2026 (%1 bytes in all)").arg(plain.size());
}

}  // namespace

core::Json TunnelError::toJson() const {
    return core::Json{{"message", core::toStd(message)},
                      {"code", core::toStd(code)},
                      {"type", core::toStd(type)}};
}

core::Json tunnelResultToMap(const TunnelResult& result) {
    // Data wins over an error if both are set; a result with neither becomes a null "data".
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
    QByteArray out = bytes;
    descrambleResponseInPlace(out);
    return out;
}

void descrambleResponseInPlace(QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    const char key = lowByteOfCount(bytes.size());
    char* data = bytes.data();  // detaches only when the bytes are shared
    // Runs forward because each step needs the previous byte already restored. The first byte is
    // sent as it is and starts the chain. For three bytes the key is 3: 41 00 02 (hex) gives
    // 00^03^41 = 42, then 02^03^42 = 43, so 41 42 43.
    for (qsizetype i = 1; i < bytes.size(); ++i) {
        data[i] = static_cast<char>(data[i] ^ key ^ data[i - 1]);
    }
}

QByteArray scrambleResponse(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    QByteArray out(bytes.size(), Qt::Uninitialized);
    const char key = lowByteOfCount(bytes.size());
    const char* in = bytes.constData();
    char* dst = out.data();
    dst[0] = in[0];
    // Chains on the previous plain byte, read from the input and not from the output, which is
    // what the descrambling loop has at hand when it undoes this.
    for (qsizetype i = 1; i < bytes.size(); ++i) {
        dst[i] = static_cast<char>(in[i] ^ key ^ in[i - 1]);
    }
    return out;
}

TunnelResult decodeTunnelResult(QByteArray bytes) {
    descrambleResponseInPlace(bytes);
    if (!QByteArrayView(bytes).isValidUtf8()) {
        return TunnelResult::failure(tunnel_code::kUtf8,
                                     QStringLiteral("Invalid UTF-8 byte in the answer"),
                                     QStringLiteral("FormatException"));
    }
    auto parsed = core::parseJson(bytes);
    if (parsed) return TunnelResult::success(std::move(parsed).value());
    // Told apart from a syntax error, so an answer over the parser's limit carries no excerpt of
    // its text.
    if (parsed.error().code == core::json_code::kTooLarge) {
        return TunnelResult::failure(tunnel_code::kStream, parsed.error().message,
                                     QStringLiteral("StreamException"));
    }
    return TunnelResult::failure(
        tunnel_code::kJson, answerExcerpt(bytes) + QStringLiteral(" - ") + parsed.error().message,
        QStringLiteral("FormatException"));
}

}  // namespace kestro::service
