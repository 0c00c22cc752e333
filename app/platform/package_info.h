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
};

// The package-information plug-in: the values this build was made with.
QCoro::Task<PackageInfo> readPackageInfo();

}  // namespace kestro::platform
