#pragma once

#include <QDir>
#include <QString>

namespace kestro::testing {

// Points the XDG data, config and cache folders below `root`, so that preferences, stored
// entries and logs start empty there.
inline void useDataDirectoriesBelow(const QString& root) {
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString path = root + QLatin1Char('/') + QString::fromLatin1(variable).toLower();
        QDir().mkpath(path);
        qputenv(variable, path.toUtf8());
    }
}

}  // namespace kestro::testing
