#include "app/platform/preferences_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace kestro::platform {

namespace {

// The file's object; an absent file is empty; none when it cannot be read or parsed.
std::optional<core::Json> readFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) return core::Json::object();
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    auto parsed = core::parseJsonObject(file.readAll());
    if (!parsed) return std::nullopt;
    return parsed;
}

bool writeFile(const QString& path, const core::Json& values) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(core::dumpJsonIndented(values).toUtf8());
    return file.commit();
}

}  // namespace

std::unique_ptr<JsonPreferencesFile> JsonPreferencesFile::open(const QString& path,
                                                               PreferencesFileLimits limits) {
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath())) return nullptr;
    auto values = readFile(path);
    if (!values) return nullptr;
    std::unique_ptr<JsonPreferencesFile> store(new JsonPreferencesFile(path, limits));
    store->values_ = std::move(*values);
    return store;
}

std::optional<core::Json> JsonPreferencesFile::value(const QString& key) const {
    const auto it = values_.find(core::toStd(key));
    if (it == values_.end()) return std::nullopt;
    return *it;
}

QStringList JsonPreferencesFile::keys() const {
    QStringList keys;
    for (const auto& [key, value] : values_.items()) keys << core::fromStd(key);
    return keys;
}

bool JsonPreferencesFile::setValue(const QString& key, const core::Json& value) {
    return change(key, value);
}

bool JsonPreferencesFile::remove(const QString& key) { return change(key, std::nullopt); }

bool JsonPreferencesFile::reload() {
    auto values = readFile(path_);
    if (!values) return false;
    values_ = std::move(*values);
    return true;
}

bool JsonPreferencesFile::change(const QString& key, const std::optional<core::Json>& value) {
    QLockFile lock(path_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(std::chrono::seconds(30));
    if (!lock.tryLock(limits_.lock)) return false;
    // Another context may have written since our last read: change only this key.
    auto current = readFile(path_);
    if (!current) return false;  // a damaged file is never overwritten
    if (value) {
        (*current)[core::toStd(key)] = *value;
    } else {
        current->erase(core::toStd(key));
    }
    if (!writeFile(path_, *current)) return false;
    values_ = std::move(*current);
    return true;
}

QString preferencesFilePath() {
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (directory.isEmpty()) return {};
    return directory + QStringLiteral("/preferences.json");
}

}  // namespace kestro::platform
