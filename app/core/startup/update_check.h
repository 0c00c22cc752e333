#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kestro::core {

using std::chrono::milliseconds;

// The waits of the update flow, in one place so tests can shorten them.
struct UpdateLimits {
    int contextTries = 60;
    milliseconds contextWait{500};
    milliseconds configMaxAge{60000};
    milliseconds automaticDelay{300};
    milliseconds webDownloadAfter{30000};
    milliseconds downloadIdle{60000};  // a download that stalls this long fails
    milliseconds nativeInstall{45000};
};
[[nodiscard]] UpdateLimits& updateLimits();

struct UpdateCheckOptions {
    bool channelPolicy = true;
    bool refresh = true;
    bool manual = true;
};

// Offers a newer announced version: the update dialog (forced or optional), then the store
// link or the installer popup. One check at a time ("isUpdating" of the update block).
QCoro::Task<> checkForUpdate(UpdateCheckOptions options = {});

// "check", "force" or anything else (no offer): the default channel always forces.
[[nodiscard]] QString updateMode(bool channelPolicy);
// The announced version of a manual or an automatic check; "0" when none is announced.
[[nodiscard]] QString announcedVersion(const Json& updateInfo, bool manual);
// The announced link for `language` ("manifest" becomes "manifest_<language>" except in
// English) with "v=" and the version appended.
[[nodiscard]] QString updateDownloadLink(const QString& link, const QString& language,
                                         const QString& version);
// The detached signature's address: the link's path with ".sig" appended.
[[nodiscard]] QString signatureLink(const QString& link);

// The installer's place: "kestro_mac.pkg" inside a new owner-only folder of unpredictable
// name in the temporary directory. Raises when the folder cannot be made.
[[nodiscard]] QString prepareInstallerPath();

using DownloadProgress = std::function<void(qint64 received, qint64 total)>;
// Downloads the installer (https only) to `path` and its signature beside it (".sig"),
// reporting the installer's progress. Raises "Failed to download installer: " and the error.
QCoro::Task<> downloadInstaller(QString link, QString path, DownloadProgress progress);
// Hands the installer to the native side ("inAppUpdate" on the update channel). Raises
// "Failed to install application: " and the error.
QCoro::Task<> requestNativeInstall(QString path);

// The end of an account deletion: a check without refresh or manual flag when one was
// interrupted by it.
void resumeUpdateCheckAfterDeletion();

}  // namespace kestro::core
