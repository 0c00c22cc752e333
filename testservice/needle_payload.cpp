/*
 * Builds the encrypted host-list text: the hosts are joined with "|", encrypted, and put in Base64
 * between two encoded markers.
 */
#include "testservice/needle_payload.h"

#include "app/core/base/secure_store.h"

namespace kestro::testservice {

namespace {

QString base64Of(const QByteArray& bytes, QByteArray::Base64Options options = {}) {
    return QString::fromLatin1(bytes.toBase64(options));
}

}  // namespace

QString needleCiphertext(const QStringList& hosts, const QByteArray& iv) {
    const QByteArray key = QByteArray::fromBase64(core::storeKeyText().toLatin1());
    const QByteArray cipher = core::aes256Ctr(key, iv, hosts.join(QLatin1Char('|')).toUtf8());
    // Encoded separately, a 16-byte IV fills exactly 24 characters, so the ciphertext starts at a
    // fixed place.
    return base64Of(iv) + base64Of(cipher);
}

QString needlePayload(const QStringList& hosts, const QByteArray& iv) {
    const auto omit = QByteArray::OmitTrailingEquals;
    return base64Of("qvnneedle", omit) + needleCiphertext(hosts, iv) + base64Of("/qvnneedle", omit);
}

}  // namespace kestro::testservice
