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

namespace kestro::testing {

// The same for the lifetime of one test case; the previous folders come back afterwards.
class ScopedDataDirectories {
public:
    explicit ScopedDataDirectories(const QString& root) {
        for (const char* variable : kVariables) previous_.append(qgetenv(variable));
        useDataDirectoriesBelow(root);
    }
    ~ScopedDataDirectories() {
        for (int i = 0; i < 3; ++i) qputenv(kVariables[i], previous_[i]);
    }
    ScopedDataDirectories(const ScopedDataDirectories&) = delete;
    ScopedDataDirectories& operator=(const ScopedDataDirectories&) = delete;

private:
    static constexpr const char* kVariables[3] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
    QList<QByteArray> previous_;
};

}  // namespace kestro::testing
