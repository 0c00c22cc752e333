#pragma once

#include <QString>

namespace kestro::tunnel {

// Whether `package` carries a valid detached signature `signature` made with the private
// half of the PEM public key in `keyFile`. An error text when it does not.
[[nodiscard]] QString verifyPackageSignature(const QString& package, const QString& signature,
                                             const QString& keyFile);

}  // namespace kestro::tunnel
