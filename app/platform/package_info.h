#pragma once

#include <QCoroTask>
#include <QString>

namespace kestro::platform {

// What the package says about itself.
struct PackageInfo {
    QString appName;
    QString version;
    QString buildNumber;
    QString packageName;  // the bundle identifier
    // The native host program's version and build number. Host and library are made in one
    // build here, so they match the two above unless a package says otherwise.
    QString nativeVersion{};
    QString nativeBuildNumber{};
};

// The package-information plug-in: the values this build was made with.
QCoro::Task<PackageInfo> readPackageInfo();

}  // namespace kestro::platform
