#pragma once

#include <QByteArrayView>
#include <QString>

namespace kestro::tunnel {

// Whether `package` carries a valid detached signature `signature` made with the private
// half of the PEM public key `keyPem`. An error text when it does not.
[[nodiscard]] QString verifyPackageSignature(QByteArrayView package, QByteArrayView signature,
                                             QByteArrayView keyPem);

}  // namespace kestro::tunnel
