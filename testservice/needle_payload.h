#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestro::testservice {

// A host list as a host-list page carries it: between the two markers, the Base64 of the
// IV followed by the Base64 of the unpadded AES-CTR ciphertext under the store key.
[[nodiscard]] QString needlePayload(const QStringList& hosts,
                                    const QByteArray& iv = QByteArray(16, '\x07'));
// Only the encrypted text, without the markers.
[[nodiscard]] QString needleCiphertext(const QStringList& hosts,
                                       const QByteArray& iv = QByteArray(16, '\x07'));

}  // namespace kestro::testservice
