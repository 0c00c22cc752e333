#pragma once

#include <QString>

#include <sys/types.h>

namespace kestro::tunnel {

// Installs an installer package that a caller names: takes it only when it is a regular
// file of the caller's own (and so is its detached signature beside it, `package`.sig), no
// larger than the limit, copies it into a folder of the daemon's own and checks the copy
// against the pinned signing key. Blocking work, run off the serving thread.
class PackageInstaller {
public:
    struct Setup {
        QString packageDir;  // where the copies are made (a trusted folder)
        QString signingKey;  // the pinned public key (a trusted file)
        qint64 maxPackageBytes = 0;
    };
    explicit PackageInstaller(Setup setup) : setup_(std::move(setup)) {}

    // Empty when `package` was installed for the user `caller`; why it was not otherwise.
    [[nodiscard]] QString install(const QString& package, uid_t caller) const;

private:
    Setup setup_;
};

}  // namespace kestro::tunnel
