/*
 * Runs the update flow from the version check to the native install request. A check waits for a
 * mounted router context, may refresh the remote configuration, then compares the announced
 * version with the running one and shows a dialog. Accepting leads to the store link or to the
 * installer popup, whose coroutine calls the path, download and install functions defined here.
 * The "isUpdating" flag inside the remote configuration's update block keeps a second check from
 * starting, so a path that ends or restarts a check has to clear it first. Failures of the
 * download and install steps are raised as exceptions for the caller to turn into a message.
 */
#include "app/core/startup/update_check.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/service_registry.h"
#include "app/core/base/signal_or_gone.h"
#include "app/core/base/version_numbers.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/startup/update_popup.h"
#include "app/engagement/link_opener.h"
#include "app/platform/engine_host.h"
#include "app/service/delete_later.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/loading_guard.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/theme_images.h"
#include "engine/engine_context.h"
#include "engine/method_channel.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace kestro::core {

namespace {

const Logger updateCheckLog("UpdateCheck");

constexpr uint kUpdateIcon = ui_kit::icons::kSystemUpdateAltRounded;
constexpr int kUpdateIconSize = 40;
constexpr QRgb kNoUpdateTitleYellow = 0xFFFBC02D;  // yellow, shade 700
const QString kInstallerName = QStringLiteral("kestro_mac.pkg");
const QString kUpdateEvent = QStringLiteral("in_app_update");
const QString kUpdateLinkEventType = QStringLiteral("launch_url_update");

// A missing or null entry gives an empty string, and a value that is not a string is given as its
// JSON text, so the number 3 reads as "3".
QString updateInfoText(const char* key) {
    const Json& info = RemoteConfig::current().updateInfo;
    const auto found = info.find(key);
    if (found == info.end() || found->is_null()) return {};
    if (found->is_string()) return fromStd(found->get<std::string>());
    return fromStd(found->dump());
}

// The flag sits in the shared update block beside the announced version, and assigning creates the
// key when it is absent.
void setUpdating(bool updating) { RemoteConfig::current().updateInfo["isUpdating"] = updating; }

// Only a JSON boolean true counts; a missing key or another type, such as the string "true", reads
// as not updating.
bool isUpdating() {
    const Json& info = RemoteConfig::current().updateInfo;
    const auto found = info.find("isUpdating");
    return found != info.end() && found->is_boolean() && found->get<bool>();
}

// Asked again after each long wait, because the router or its widget can go away while a coroutine
// is suspended.
bool contextMounted() {
    auto* router = AppRouter::current();
    return router && router->contextWidget();
}

// Tests before it sleeps, so a mounted context costs no delay. With the default limits it gives up
// after 60 waits of 500 ms, about 30 seconds, and the result is read afresh at the end.
QCoro::Task<bool> waitForContext(const UpdateLimits& limits) {
    for (int tries = 0; !contextMounted() && tries < limits.contextTries; ++tries) {
        co_await sleepFor(limits.contextWait);
    }
    co_return contextMounted();
}

// What one check found, gathered before the dialog opens so that the later steps do not read the
// configuration again.
struct UpdateOffer {
    QString version;
    QString message;
    QString downloadLink;
    bool forced = false;
};

// Takes the offer by reference, so the caller must keep it alive until the awaited dialog ends.
// Without a router the result is empty, which the next step treats like a refusal.
QCoro::Task<std::optional<bool>> showUpdateDialog(const UpdateOffer& offer) {
    auto* router = AppRouter::current();
    if (!router) co_return std::nullopt;
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::MaterialIcons::label(kUpdateIcon, kUpdateIconSize,
                                                ui_kit::currentTheme().accentColor());
    options.title = Translator::instance().translate(QStringLiteral("update_title"));
    options.message = offer.message;
    options.buttonLabel = Translator::instance().translate(QStringLiteral("update_button"));
    options.textAlign = Qt::AlignLeft;
    // A forced offer shuts off both the barrier click and the back action; an optional one can be
    // left either way.
    auto shown =
        ui_kit::showAppDialog(router->rootNavigator(), std::move(options),
                              {.barrierDismissible = !offer.forced, .backCloses = !offer.forced});
    co_return co_await shown;
}

// Reached from manual checks alone; an automatic check that finds nothing ends without a word.
QCoro::Task<> showNoUpdateDialog() {
    auto* router = AppRouter::current();
    if (!router) co_return;
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::alertIcon();
    options.title = Translator::instance().translate(QStringLiteral("no_update_title"));
    options.titleColor = QColor::fromRgba(kNoUpdateTitleYellow);
    auto shown = ui_kit::showAppDialog(router->rootNavigator(), std::move(options));
    co_await shown;
}

QCoro::Task<> showInstallerPopup(QString downloadLink) {
    auto* router = AppRouter::current();
    if (!router) co_return;
    // The waiting time for the web download button is read from the shared limits here, when the
    // popup is built.
    auto* popup = new UpdatePopup(Translator::instance().translate(QStringLiteral("update_title")),
                                  std::move(downloadLink), updateLimits().webDownloadAfter);
    // Neither the barrier nor back closes the popup. Its own dismiss button does, and that appears
    // once the installation has failed.
    auto presented = ui_kit::DialogOverlay::present(
        router->rootNavigator(), popup, {.barrierDismissible = false, .backCloses = false});
    co_await presented;
}

QCoro::Task<> openStoreLink(QString link) {
    engagement::OpenLinkOptions options;
    options.eventType = kUpdateLinkEventType;
    auto opening = engagement::openLink(std::move(link), std::move(options));
    co_await opening;
}

// What follows the update dialog's close with result `chosen`.
QCoro::Task<> afterUpdateDialog(std::optional<bool> chosen, UpdateOffer offer,
                                UpdateCheckOptions options) {
    // Must come before the follow-up checks below, since checkForUpdate returns at once while the
    // flag is set.
    setUpdating(false);
    // The repeat keeps the policy and the manual flag but always refreshes, so a changed
    // announcement can end a forced loop.
    const UpdateCheckOptions again{options.channelPolicy, true, options.manual};
    // An empty result and false both count as not accepted, which matters only for a forced offer:
    // it is then checked again and so shown again.
    if (chosen == true) {
        if (isStoreChannelBuild()) {
            co_await openStoreLink(offer.downloadLink);
            // Spawned rather than awaited, so that this check can finish instead of holding each
            // repeat of a forced offer nested inside it.
            if (offer.forced) spawnGuarded(checkForUpdate(again));
        } else {
            co_await showInstallerPopup(offer.downloadLink);
            if (offer.forced) spawnGuarded(checkForUpdate(again));
        }
        // Logged after the store link or popup step has ended, and left out when the service is
        // not ready at that moment.
        if (services().isReadyNow<AnalyticsService>()) {
            services().find<AnalyticsService>()->logAnalyticsEvent(kUpdateEvent);
        }
    } else if (offer.forced) {
        spawnGuarded(checkForUpdate(again));
    }
}

// Keeps the loading dialog of the check, and hides it on every way out.
struct UpdateLoading {
    // Held on the heap because the spawned loading dialog is given the plain pointer.
    std::unique_ptr<ui_kit::LoadingGuard> guard = std::make_unique<ui_kit::LoadingGuard>();
    // Runs on early returns and on exceptions too. The normal path has already hidden the dialog
    // by then, so hiding happens twice on the same guard.
    ~UpdateLoading() { ui_kit::hideLoading(*guard); }
};

QCoro::Task<> runUpdateCheck(UpdateCheckOptions options) {
    // One copy serves the whole check, so changing the shared limits midway does not alter its
    // waits.
    const UpdateLimits limits = updateLimits();
    auto waiting = waitForContext(limits);
    const bool mounted = co_await waiting;
    UpdateLoading loading;
    if (options.manual && mounted) {
        // Spawned so that the check goes on while the loading dialog is up.
        spawnGuarded([](ui_kit::LoadingGuard* guard) -> QCoro::Task<> {
            auto* router = AppRouter::current();
            if (!router) co_return;
            auto shown = ui_kit::showLoading(*guard, router->rootNavigator());
            co_await shown;
        }(loading.guard.get()));
    }
    if (options.refresh) {
        FetchConfigOptions fetch;
        fetch.maxAge = limits.configMaxAge;
        auto fetching = fetchRemoteConfig(fetch);
        // A failed refresh is logged and not fatal: the comparison below goes on with the update
        // block already held.
        if (const auto failure = co_await fetching) {
            updateCheckLog.warning(
                QStringLiteral("configuration refresh failed; the last update "
                               "block is used"));
        }
    }
    // Mode and version are read after the refresh, otherwise the check would judge the old
    // announcement.
    const QString mode = updateMode(options.channelPolicy);
    const QString version = announcedVersion(RemoteConfig::current().updateInfo, options.manual);
    // Covers both a context that never came within the wait and one lost during the refresh; no
    // dialog can be shown without it.
    if (!contextMounted()) {
        setUpdating(false);
        co_return;
    }
    const QString current = appVersion();
    const bool offered = mode == QLatin1String("check") || mode == QLatin1String("force");
    // Both conditions are needed. A newer version under another mode falls through, and a manual
    // check then reports that there is no update.
    if (isNewerVersion(version, current) && offered) {
        UpdateOffer offer;
        offer.version = version;
        TranslateOptions text;
        text.values =
            Json{{"new_version", toStd(version)}, {"message", toStd(updateInfoText("message"))}};
        offer.message = Translator::instance().translate(QStringLiteral("has_update"), text);
        // An absent force version becomes "0". With 1.2.0 running and mode "force", a force
        // version of 1.3.0 makes the offer forced, while 1.1.0 or "0" leaves it optional.
        QString forceVersion = updateInfoText("force_version");
        if (forceVersion.isEmpty()) forceVersion = QStringLiteral("0");
        offer.forced = isNewerVersion(forceVersion, current) && mode == QLatin1String("force");
        offer.downloadLink =
            updateDownloadLink(updateInfoText("url"), Translator::instance().language(), version);
        // Only automatic checks pause here, 300 ms by default; someone who asked for the check
        // gets the answer at once.
        if (!options.manual) co_await sleepFor(limits.automaticDelay);
        // The loading dialog has to go before the update dialog opens, as the guard's own clean-up
        // would come only when the whole check ends.
        ui_kit::hideLoading(*loading.guard);
        // The pause above may have outlived the context, so it is tested once more before the
        // dialog.
        if (!contextMounted()) {
            setUpdating(false);
            co_return;
        }
        auto dialog = showUpdateDialog(offer);
        const std::optional<bool> chosen = co_await dialog;
        // The offer may be moved only now, since the dialog coroutine held a reference to it until
        // it ended.
        auto after = afterUpdateDialog(chosen, std::move(offer), options);
        co_await after;
        // Returns without touching the flag: it was cleared right after the dialog, and a
        // follow-up check may have set it again.
        co_return;
    }
    if (options.manual) {
        ui_kit::hideLoading(*loading.guard);
        auto dialog = showNoUpdateDialog();
        co_await dialog;
    }
    setUpdating(false);
}

}  // namespace

// One object shared by the process and handed out by reference, so a change affects waits that
// read it afterwards.
UpdateLimits& updateLimits() {
    static UpdateLimits limits;
    return limits;
}

// The mode is "force" without a look at the configuration when the policy is off or the channel is
// the default one. Otherwise the configured text is returned as it stands.
QString updateMode(bool channelPolicy) {
    if (!channelPolicy || distributionChannel() == kDefaultDistributionChannel) {
        return QStringLiteral("force");
    }
    return RemoteConfig::current().text("update_all_channel");
}

// A manual check prefers "manual_check_version" and falls back to "version" when that is missing,
// null or empty. With "version" 1.4 and an empty manual entry, both kinds of check get 1.4.
QString announcedVersion(const Json& updateInfo, bool manual) {
    const auto text = [&](const char* key) -> QString {
        const auto found = updateInfo.find(key);
        if (found == updateInfo.end() || found->is_null()) return {};
        return found->is_string() ? fromStd(found->get<std::string>()) : fromStd(found->dump());
    };
    QString version = manual ? text("manual_check_version") : text("version");
    if (version.isEmpty()) version = text("version");
    return version.isEmpty() ? QStringLiteral("0") : version;
}

// For language "de" and version 1.4, "app/manifest.plist" becomes "app/manifest_de.plist?v=1.4". A
// link that already has a query gets "&v=1.4" instead, and one without "manifest" is not
// localised.
QString updateDownloadLink(const QString& link, const QString& language, const QString& version) {
    QString localized = link;
    if (language != QLatin1String("en") && localized.contains(QLatin1String("manifest"))) {
        localized.replace(QStringLiteral("manifest"), QStringLiteral("manifest_") + language);
    }
    localized += localized.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    return localized + QStringLiteral("v=") + version;
}

// Works on the path alone so that a query stays behind it: "app/kit.pkg?v=2" becomes
// "app/kit.pkg.sig?v=2". Plain appending would have put the suffix into the version.
QString signatureLink(const QString& link) {
    QUrl url(link);
    url.setPath(url.path() + QStringLiteral(".sig"));
    return url.toString(QUrl::FullyEncoded);
}

QString prepareInstallerPath() {
    const QString temporary = QDir::tempPath();
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The 64-bit number from the system generator is written in base 36, which keeps the
        // folder name short.
        const QString name = QStringLiteral("kestro-update-") +
                             QString::number(QRandomGenerator::system()->generate64(), 36);
        const QString folder = temporary + QLatin1Char('/') + name;
        // mkdir with 0700 fails when the name exists: nobody else can have prepared it.
        if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) == 0) {
            return folder + QLatin1Char('/') + kInstallerName;
        }
        // Only a name that is already taken is worth another try, up to eight in all; another
        // error, such as a full disk, would just repeat.
        if (errno != EEXIST) break;
    }
    throw std::runtime_error("the installer folder could not be made");
}

namespace {

// One https download into `path`, written atomically; an error text, empty on success.
QCoro::Task<QString> downloadFile(QString link, QString path, DownloadProgress progress,
                                  milliseconds idle) {
    // The scheme is tested before anything is opened, so a refused link leaves no file behind.
    const QUrl url(link);
    if (!url.isValid() || url.scheme() != QLatin1String("https")) {
        co_return QStringLiteral("not an https address");
    }
    // Declared before the reply, so that the reply, destroyed in reverse order, is let go first.
    std::unique_ptr<QNetworkAccessManager, service::DeleteLater> manager(new QNetworkAccessManager);
    QNetworkRequest request(url);
    // Limits the time without any transfer, not the whole download: a slow one goes on as long as
    // bytes keep arriving.
    request.setTransferTimeout(static_cast<int>(idle.count()));
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply, service::DeleteLater> reply(manager->get(request));
    // Shared with the readyRead handler, which may hold it as long as the connection lives. An
    // early return drops it uncommitted, and QSaveFile then discards the partial data.
    auto file = std::make_shared<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly)) co_return file->errorString();
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    auto writeFailed = std::make_shared<bool>(false);
    QNetworkReply* raw = reply.get();
    // Writing each chunk as it arrives keeps the installer out of memory. A write error is only
    // noted here and ends the download at the check after the transfer.
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, file, writeFailed] {
        if (file->write(raw->readAll()) < 0) *writeFailed = true;
    });
    if (progress) QObject::connect(raw, &QNetworkReply::downloadProgress, raw, progress);
    // A reply that has already finished sends no further signal, so it must not be waited for.
    if (!raw->isFinished()) {
        // The idle limit ends the transfer; this one only keeps a lost signal from hanging.
        auto finishing = core::signalOrGone(raw, &QNetworkReply::finished, std::chrono::hours(24));
        co_await finishing;
    }
    if (raw->error() != QNetworkReply::NoError) co_return raw->errorString();
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Stricter than the network error test: a 204, for instance, is no network error but brings no
    // installer.
    if (status != 200) co_return QStringLiteral("HTTP status %1").arg(status);
    // Picks up bytes that arrived after the last readyRead and reports an earlier failed write as
    // well.
    if (file->write(raw->readAll()) < 0 || *writeFailed) co_return file->errorString();
    // The data takes its final name here, so `path` never holds a half-written download.
    if (!file->commit()) co_return file->errorString();
    co_return QString();
}

}  // namespace

// The signature is fetched only once the installer is complete, and without progress reports, so
// the ring does not start over. If it fails the whole call raises, though the installer is already
// in place.
QCoro::Task<> downloadInstaller(QString link, QString path, DownloadProgress progress) {
    const milliseconds idle = updateLimits().downloadIdle;
    auto installer = downloadFile(link, path, std::move(progress), idle);
    QString error = co_await installer;
    if (error.isEmpty()) {
        auto signature = downloadFile(signatureLink(link), path + QStringLiteral(".sig"), {}, idle);
        error = co_await signature;
    }
    if (!error.isEmpty()) {
        updateCheckLog.warning(QStringLiteral("Failed to download installer: ") + error);
        throw std::runtime_error(("Failed to download installer: " + error).toStdString());
    }
}

// Ends normally only on a success answer. A missing messenger, no answer within the limit (45
// seconds by default), a channel error and any other failure each get their own text and are
// raised together at the end.
QCoro::Task<> requestNativeInstall(QString path) {
    auto* messenger = platform::engineMessenger();
    QString error;
    if (!messenger) {
        error = QStringLiteral("Failed to install application no update channel");
    } else {
        engine::MethodChannel channel(QString::fromLatin1(engine::kUpdateChannel), messenger,
                                      engine::Side::App);
        auto call = withTimeout(channel.call(QStringLiteral("inAppUpdate"),
                                             QVariantMap{{QStringLiteral("installerPath"), path}}),
                                updateLimits().nativeInstall);
        const auto result = co_await call;
        if (!result) {
            error = QStringLiteral("Failed to install application no answer in time");
        } else if (result->isError()) {
            error = QStringLiteral("Error: ") + result->channelError().code +
                    QStringLiteral(", Message: ") + result->channelError().message;
        } else if (!result->isSuccess()) {
            error = QStringLiteral("Failed to install application ") + result->failure();
        }
    }
    if (!error.isEmpty()) {
        updateCheckLog.warning(QStringLiteral("Failed to install application: ") + error);
        throw std::runtime_error(("Failed to install application: " + error).toStdString());
    }
}

// The flag is set before the first suspension, so a second call made during the waits returns at
// once. An exception clears it before passing on, otherwise no later check could start.
QCoro::Task<> checkForUpdate(UpdateCheckOptions options) {
    if (isUpdating()) co_return;
    setUpdating(true);
    try {
        auto run = runUpdateCheck(options);
        co_await run;
    } catch (...) {
        setUpdating(false);
        throw;
    }
}

// Does nothing unless a check was marked as running. The flag is cleared first because the new
// check would otherwise stop at it; without a refresh it uses the update block in memory.
void resumeUpdateCheckAfterDeletion() {
    if (!isUpdating()) return;
    setUpdating(false);
    spawnGuarded(checkForUpdate({.channelPolicy = true, .refresh = false, .manual = false}));
}

}  // namespace kestro::core
