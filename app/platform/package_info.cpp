#include "app/platform/package_info.h"

namespace kestro::platform {

QCoro::Task<PackageInfo> readPackageInfo() {
    co_return PackageInfo{QStringLiteral(KESTRO_APP_NAME), QStringLiteral(KESTRO_APP_VERSION),
                          QStringLiteral(KESTRO_BUILD_NUMBER),
                          QStringLiteral(KESTRO_BUNDLE_IDENTIFIER),
                          // The host program is made in the same build, from the same version.
                          QStringLiteral(KESTRO_APP_VERSION), QStringLiteral(KESTRO_BUILD_NUMBER)};
}

}  // namespace kestro::platform
