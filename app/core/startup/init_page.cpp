/*
 * Shows the splash page and takes the program from its first frame to the first screen. The page's
 * first show event starts runInitSequence, which prepares the VPN side, stored state and
 * certificate, then tries a pinned host or discovers one. Several paths then call loadInitData, of
 * which the first one wins; it loads user, nodes, plans and configuration and ends in
 * goToStartScreen. Tasks hold the page through a QPointer, since it may be destroyed during any
 * wait, and startupStage records how far the launch came.
 */
#include "app/core/startup/init_page.h"

#include "app/account/user_model.h"
#include "app/connection/node_controller.h"
#include "app/connection/node_list.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/app_error.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/error_report.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/language_follower.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/route_redirect.h"
#include "app/core/startup/app_root.h"
#include "app/core/startup/device_registration.h"
#include "app/core/startup/launch_actions.h"
#include "app/core/startup/reloads.h"
#include "app/core/startup/shared_models.h"
#include "app/core/startup/startup_values.h"
#include "app/engagement/bookmark_store.h"
#include "app/engagement/launch_engagement.h"
#include "app/membership/access_model.h"
#include "app/membership/check_in.h"
#include "app/platform/app_directories.h"
#include "app/service/api_client.h"
#include "app/service/host_discovery.h"
#include "app/service/host_state.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/future_asset_image.h"
#include "app/ui_kit/plain_text.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace kestro::core {

namespace {

// Held per execution context, so a background run has its own limits.
const ContextValue<InitLimits> initLimitSlot{};

// The number of refreshInitScreen calls that fills the bar; further calls leave it at 100%.
constexpr int kFullSteps = 10;
constexpr int kLogoHeight = 153;
constexpr int kBarHeight = 18;
constexpr int kMargin = 50;

// ISRG Root X2 (ECDSA P-384), for systems whose trust store predates it.
constexpr char kLegacyRootPem[] = R"(-----BEGIN CERTIFICATE-----
MIICGzCCAaGgAwIBAgIQQdKd0XLq7qeAwSxs6S+HUjAKBggqhkjOPQQDAzBPMQsw
CQYDVQQGEwJVUzEpMCcGA1UEChMgSW50ZXJuZXQgU2VjdXJpdHkgUmVzZWFyY2gg
R3JvdXAxFTATBgNVBAMTDElTUkcgUm9vdCBYMjAeFw0yMDA5MDQwMDAwMDBaFw00
MDA5MTcxNjAwMDBaME8xCzAJBgNVBAYTAlVTMSkwJwYDVQQKEyBJbnRlcm5ldCBT
ZWN1cml0eSBSZXNlYXJjaCBHcm91cDEVMBMGA1UEAxMMSVNSRyBSb290IFgyMHYw
EAYHKoZIzj0CAQYFK4EEACIDYgAEzZvVn4CDCuwJSvMWSj5cz3es3mcFDR0HttwW
+1qLFNvicWDEukWVEYmO6gbf9yoWHKS5xcUy4APgHoIYOIvXRdgKam7mAHf7AlF9
ItgKbppbd9/w+kHsOdx1ymgHDB/qo0IwQDAOBgNVHQ8BAf8EBAMCAQYwDwYDVR0T
AQH/BAUwAwEB/zAdBgNVHQ4EFgQUfEKWrt5LSDv6kviejM9ti6lyN5UwCgYIKoZI
zj0EAwMDaAAwZQIwe3lORlCEwkSHRhtFcP9Ymd70/aTSVaYgLXTWNLxBo1BfASdW
tL4ndQavEi51mI38AjEAi/V3bNTIZargCyzuFJ0nN6T5U6VR5CmD1/iQMVtCnwr1
/q4AaOeMSQ+2b1tbFfLn
-----END CERTIFICATE-----
)";

PreferenceStore* preferences() {
    return readyPreferenceStore();
}

// A missing store or a missing value counts as not agreed, so the consent screen is shown in
// doubt.
bool privacyAgreed() {
    auto* store = preferences();
    return store && store->getPreferenceBool(kPrivacyPolicyAgreedKey).value_or(false);
}

// The returned function may outlive the page: once the page is gone, the QPointer is null and the
// call does nothing.
std::function<void()> refresherOf(QPointer<InitPage> page) {
    return [page] {
        if (page) page->refreshInitScreen();
    };
}

QCoro::Task<std::optional<QString>> logoPath() {
    auto path = ui_kit::brandAssetOrAppIcon(QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png"));
    co_return co_await path;
}

QWidget* buildSplashBody(QProgressBar*& progress, QLabel*& percentage, QLabel*& status) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(kMargin, 0, kMargin, kMargin);

    auto* logo = new ui_kit::FutureAssetImage(logoPath(), {}, std::nullopt, QSize(0, kLogoHeight));
    logo->setObjectName(QStringLiteral("initLogo"));
    logo->setFixedHeight(kLogoHeight);

    auto* bar = new QWidget;
    auto* stack = new QGridLayout(bar);
    stack->setContentsMargins(0, 0, 0, 0);
    progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("initProgress"));
    // The range matches rebuild, which multiplies the fraction by 1000; change both together.
    progress->setRange(0, 1000);
    progress->setTextVisible(false);
    progress->setFixedHeight(kBarHeight);
    progress->setStyleSheet(QStringLiteral(
        "QProgressBar { background: transparent; border: none; border-radius: 10px; }"
        "QProgressBar::chunk { background: %1; border-radius: 10px; }")
                                .arg(ui_kit::currentTheme().accentColor().name()));
    percentage = ui_kit::plainLabel();
    percentage->setObjectName(QStringLiteral("initPercentage"));
    percentage->setAlignment(Qt::AlignCenter);
    // Bar and percentage share one grid cell, so the text lies over the bar.
    stack->addWidget(progress, 0, 0);
    stack->addWidget(percentage, 0, 0);

    status = ui_kit::plainLabel();
    status->setObjectName(QStringLiteral("initStatus"));
    status->setAlignment(Qt::AlignCenter);
    status->setWordWrap(true);
    status->hide();

    auto* loading = new ui_kit::FutureAssetImage(
        ui_kit::brandAsset(QStringLiteral("assets/images/themes/{{theme}}/loading.png")));
    loading->setObjectName(QStringLiteral("initLoadingImage"));

    // One stretch before each part and one after the last spread the parts evenly over the height.
    for (QWidget* part : {static_cast<QWidget*>(logo), bar, static_cast<QWidget*>(status),
                          static_cast<QWidget*>(loading)}) {
        column->addStretch(1);
        column->addWidget(part);
    }
    column->addStretch(1);
    return body;
}

ui_kit::AppPageOptions splashOptions() {
    ui_kit::AppPageOptions options;
    options.hideBar = true;
    options.showBack = false;
    return options;
}

// A remaining time under a second or no traffic left (no user counts as both).
bool nothingLeftToUse(const account::UserModel& user) {
    // Either condition is enough. The traffic test compares the displayed text, so it depends on
    // remainingTrafficText writing exactly "0 B" for nothing left.
    return user.remainingPlanTime() < std::chrono::seconds(1) ||
           connection::remainingTrafficText(&user) == QLatin1String("0 B");
}

QCoro::Task<> applyStoredServerConfig(QCoro::Task<> hostLists) {
    // The read starts here while the host lists passed in are already loading. The stored
    // configuration is applied only after the lists have finished, whichever of the two is ready
    // first.
    auto read = secureStoreReadJson(QStringLiteral("serverConfig"));
    const std::optional<Json> stored = co_await read;
    co_await hostLists;
    if (stored && stored->is_object()) {
        auto applied = applyRemoteConfig(*stored);
        co_await applied;
    }
}

QCoro::Task<> markLaunchTimes() {
    if (!preferences()) co_return;
    // Shared: the store is used after the first write, when its context may be gone.
    const auto store = services().share<PreferenceStore>();
    const QString now = utcTimestampText(QDateTime::currentDateTimeUtc());
    auto launched = store->setPreference(QStringLiteral("appLaunchTime"), now);
    co_await launched;
    // The install time is written once and kept on later launches; resetChannelAndSource reads it
    // to judge the age of the installation. The event is tied to the same condition, so it goes
    // out only when no install time was stored.
    if (!store->hasPreference(QStringLiteral("appInstallTime"))) {
        auto installed = store->setPreference(QStringLiteral("appInstallTime"), now);
        co_await installed;
        logRegisteredAnalyticsEvent(QStringLiteral("first_open_custom"));
    }
}

// The pinned host of an administrator: probed first; when it answers it is used and kept.
QCoro::Task<> checkPinnedHost(QPointer<InitPage> page, QString pinned) {
    service::updateTestHubFlag(pinned);
    if (page) page->update();
    auto discovery = service::HostDiscovery::current();
    auto probe = discovery->probeHost(pinned);
    const service::ProbeResult result = co_await probe;
    // An answer counts only as an object with a "mark" entry. Otherwise the host is not marked
    // valid here, and runInitSequence goes on to normal discovery.
    if (!result || !result->is_object() || !result->contains("mark")) co_return;
    service::setChosenHost(pinned);
    service::setValidHost(true);
    service::updateTestHubFlag();
    spawnGuarded(loadInitData(page));
    // Passed to discovery in place of data loading: when discovery claims a host, the pinned one
    // is put back. The coroutine reads `pinned` from its closure and never suspends, so it does
    // not depend on how long the closure lives; a wait added before those reads would change that.
    std::function<QCoro::Task<>()> keepPinned = [pinned]() -> QCoro::Task<> {
        service::setChosenHost(pinned);
        service::updateTestHubFlag();
        co_return;
    };
    // The discovery object is a parameter, so the coroutine frame shares ownership of it until the
    // spawned run ends.
    auto run = [](std::shared_ptr<service::HostDiscovery> discovery,
                  std::function<QCoro::Task<>()> onClaim) -> QCoro::Task<> {
        co_await discovery->discoverHosts(std::move(onClaim), {}, true);
    };
    spawnGuarded(run(discovery, std::move(keepPinned)));
}

QCoro::Task<> forgetPinnedHost() {
    co_await removeReadyPreference(QStringLiteral("host"));
    co_await removeReadyPreference(QStringLiteral("app"));
    if (brandKey() != kDefaultBrandKey) setBrandKey(kDefaultBrandKey);  // the theme follows
}

QCoro::Task<> discoverFirstHost(QPointer<InitPage> page) {
    // Both callbacks and the last line of this function call loadInitData. Its gate on the page
    // lets the first call through, so data is loaded once, and failures reach the start screen
    // only when the failure callback came first.
    std::function<QCoro::Task<>()> onClaim = [page] { return loadInitData(page); };
    service::HostDiscovery::FailuresCallback onFailures = [page](const std::vector<Json>& failures) {
        spawnGuarded(loadInitData(page, failures));
    };
    std::exception_ptr failure;
    try {
        auto discovery = service::HostDiscovery::current();
        auto run = discovery->discoverHosts(std::move(onClaim), std::move(onFailures));
        const service::HostOutcome outcome = co_await run;
        // Applies when the own TCP kind is preferred but another kind was chosen. Without a
        // fastest host the choice stands, and a Kept outcome is not touched.
        if (outcome != service::HostOutcome::Kept && service::preferOwnTcp() &&
            service::chosenHostKind() != service::kOwnTcpKind) {
            if (auto fastest = service::fastestQvnHost()) service::setChosenHost(*fastest);
        }
    } catch (...) {
        // A coroutine cannot wait inside a catch handler, so the exception is carried out and
        // reported below. Loading is still tried afterwards.
        failure = std::current_exception();
    }
    if (failure) co_await reportError(failure, QStringLiteral("error_app_init"));
    // Logo fetches started before a host was known could not reach a server.
    if (!service::chosenHost().isEmpty()) sharedModels().bookmarks->refetchMissingLogos();
    co_await loadInitData(page);
}

// Started once the configuration fetch completed: the launch ad, once the ad catalogue is
// not being fetched any more.
QCoro::Task<> showLaunchAdWhenReady() {
    if (!privacyAgreed()) co_return;
    const InitLimits bounds = initLimitSlot.get();
    for (int poll = 0; poll < bounds.launchAdPolls; ++poll) {
        auto client = services().share<service::ApiClient>();  // shared: used after waits
        if (!client) break;
        const auto& inFlight = client->freshness().inFlight;
        // Waits for an "ads" entry that is present and false. A missing entry means the fetch has
        // not been noted yet, so polling goes on. When the polls run out, the ad is tried all the
        // same.
        if (inFlight.contains(QStringLiteral("ads")) && !inFlight.value(QStringLiteral("ads"))) break;
        co_await sleepFor(bounds.launchAdPoll);
    }
    logRegisteredAnalyticsEvent(QStringLiteral("app_launch_custom"));
    co_await engagement::showInterstitialAd(QStringLiteral("launch"));
}

QCoro::Task<> fetchConfigThenLaunchAd() {
    auto fetch = fetchRemoteConfig({.timeLimit = initLimitSlot.get().initialData});
    co_await fetch;
    // Spawned, so that whoever waits for the configuration does not also wait for the ad.
    spawnGuarded(showLaunchAdWhenReady());
}

QCoro::Task<> refreshSignedInUser(account::UserModel* user) {
    account::UserStatusOptions options;
    options.timeLimit = initLimitSlot.get().initialData;
    options.showErrors = false;
    // The callback keeps the bare pointer, so the user model has to outlive the refresh.
    options.onSuccess = [user](const account::UserAccount&) {
        spawnGuarded(membership::refreshCheckInStatus(*user));
    };
    options.onError = signOutWhenRefused(
        user, QStringLiteral("User failed to get user status, user is not logged in"));
    auto refresh = account::refreshUserStatus(*user, std::move(options));
    co_await refresh;
}

QCoro::Task<> applyRoutingDefault() {
    auto* vpn = connection::vpnController();
    if (!vpn) co_return;
    const auto& config = RemoteConfig::current();
    // Only a user without a stored choice gets the configured default. The comparison ignores
    // case: "Split" selects split routing, and any other text, even an empty one, selects global
    // mode.
    if (!connection::hasRoutingChoice(*vpn) && config.contains("default_routing_mode")) {
        const bool global =
            config.text("default_routing_mode").toLower() != QLatin1String("split");
        auto storing = connection::setGlobalMode(*vpn, global);
        co_await storing;
        // The controller is looked up again because it may have gone away while the mode was being
        // stored.
        auto* still = connection::vpnController();
        if (!still) co_return;
        // Started, not awaited: the first screen does not wait on the host's answers.
        spawnGuarded(connection::applyRoutingMode(*still));
    } else if (connection::usesHelperTool()) {
        // With a choice already made, or no default configured, the mode is applied at start only
        // where the helper tool is in use.
        spawnGuarded(connection::applyRoutingMode(*vpn));
    }
}

QCoro::Task<> loadInitDataSteps(QPointer<InitPage> page, std::vector<Json> failures) {
    logDebug(QStringLiteral("Load init data from ") + service::chosenHost());
    // No null check is needed yet: loadInitData has just tested the page and nothing has suspended
    // since. After the first wait each use must test it again.
    page->refreshInitScreen();

    const SharedModels& models = sharedModels();
    auto& translator = Translator::instance();
    const InitLimits bounds = initLimitSlot.get();

    // Tasks start running when they are created, so this list collects work already under way;
    // whenAll below only waits for it to end.
    std::vector<QCoro::Task<>> waitList;
    waitList.push_back(fetchConfigThenLaunchAd());
    spawnGuarded(translator.loadTranslationsAndPosterBackgrounds({}, bounds.initialData));

    logDebug(QStringLiteral("Check if user really login"));
    account::UserModel* user = models.user;
    // Awaited before the plan time and the second login test are read, because the refresh can
    // change the user or sign them out. Moving it into the wait list would let both work with old
    // values.
    if (user->isLoggedInAndValid()) co_await refreshSignedInUser(user);
    logDebug(QStringLiteral("Get user status completed"));

    if (page) page->refreshInitScreen();
    spawnGuarded(registerDevice());
    const bool hasPlanTime = user->remainingPlanTime() > std::chrono::milliseconds(0);
    spawnGuarded(
        connection::refreshNodeList(*models.nodes, hasPlanTime, false, bounds.initialData));

    // Tested again after the refresh: a user signed out by it loads no plans, and a running VPN
    // connection is ended instead.
    if (user->isLoggedInAndValid()) {
        waitList.push_back(
            membership::loadMyPlans(user->user()->token, *models.access, bounds.initialData));
    } else if (auto* vpn = connection::vpnController()) {
        spawnGuarded(connection::disconnectVpn(*vpn));
    }

    logDebug(QStringLiteral("Waiting all requests to host to be completed"));
    co_await whenAll(std::move(waitList));
    logDebug(QStringLiteral("All requests to host is completed"));
    if (page) page->refreshInitScreen();

    auto routing = applyRoutingDefault();
    co_await routing;
    logDebug(QStringLiteral("Set tunnel global mode state"));
    if (page) page->refreshInitScreen();

    co_await goToStartScreen(page, std::move(failures));
}

QCoro::Task<> askNotificationPermission() {
    std::exception_ptr failure;
    bool finished = false;
    try {
        // False means the time ran out and an exception means the dialog failed. Both are only
        // reported, so the launch goes on without an answer.
        finished = co_await withTimeout(engagement::showNotificationPermissionDialog(),
                                        initLimitSlot.get().notificationPermission);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await reportError(failure);
    } else if (!finished) {
        co_await reportError(QStringLiteral("notification permission: no answer in time"), {});
    }
}

void fireAppInitialized() {
    // Checked first because the signal may already have been fired on another path.
    if (!appInitialized().hasFired()) appInitialized().fire();
}

// The first screen through the launch-action dispatcher, else home.
QCoro::Task<> openFirstScreen() {
    QString link = initialLaunchLink();
    // Only "/" and links accepted by isUniversalLink reach the dispatcher; anything else is
    // replaced by "/", which opens the normal start.
    if (link != QLatin1String("/") && !isUniversalLink(link)) {
        logDebug(QStringLiteral("launch link ignored: not an opening link of ours"));
        link = QStringLiteral("/");
    }
    logDebug(QStringLiteral("Go to screen ") + link);
    std::exception_ptr failure;
    try {
        auto dispatch = handleLaunchAction(link, true);
        co_await dispatch;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    co_await reportError(failure);
    try {
        if (auto* router = AppRouter::current()) {
            router->goNamed(QStringLiteral("home"), QVariantMap{{QStringLiteral("initialized"), true}});
        }
    } catch (...) {
        // The rethrow skips the same two steps in goToStartScreen, so they are done here to
        // release whoever waits for the signal. The error then travels up to loadInitData, which
        // shows it on the page.
        startupStage.set(34.0);
        fireAppInitialized();
        throw;
    }
}

QCoro::Task<> deleteObsoleteBrandFile() {
    try {
        const QString directory = platform::applicationSupportDirectory();
        if (directory.isEmpty()) co_return;
        const auto path = obsoleteBrandFilePath(directory, brandKey());
        if (!path) {
            logDebug(QStringLiteral("no obsolete file for the brand key %1").arg(brandKey()));
            co_return;
        }
        // Runs only for a key that obsoleteBrandFilePath accepted, so an odd brand key deletes
        // nothing.
        co_await deleteFileWithRetry(*path);
    } catch (...) {
        // an obsolete file left behind harms nobody
    }
}

}  // namespace

// The key becomes a file name, so it may hold only letters, digits, "_" and "-". In the directory
// "/data/app" the key "blue" gives "/data/app/blue.json", while "../blue" gives none.
std::optional<QString> obsoleteBrandFilePath(const QString& directory, const QString& key) {
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    // The files of our own that sit in the application-support directory under a ".json" name.
    static const QStringList ownNames = {QStringLiteral("secure_store"),
                                         QStringLiteral("preferences")};
    if (directory.isEmpty() || !plainName.match(key).hasMatch()) return std::nullopt;
    // Case is ignored because "Preferences.json" and "preferences.json" are the same file on some
    // file systems, and deleting it would lose stored settings.
    if (ownNames.contains(key, Qt::CaseInsensitive)) return std::nullopt;
    return QDir(directory).filePath(key + QStringLiteral(".json"));
}

// The consent screen takes the host failures as variants; failuresFromVariants turns them back.
// Both keep the order of the list.
QVariantList failuresAsVariants(const std::vector<Json>& failures) {
    QVariantList list;
    for (const Json& failure : failures) list << jsonToVariant(failure);
    return list;
}

std::vector<Json> failuresFromVariants(const QVariantList& list) {
    std::vector<Json> failures;
    for (const QVariant& failure : list) failures.push_back(variantToJson(failure));
    return failures;
}

// Returns a reference, so a change made here holds for later steps in the same context; a step
// that already copied the limits keeps its copy.
InitLimits& initLimits() { return initLimitSlot.ref(); }

// Qt gives milliseconds, and the added "000" fills the fraction up to six digits. A time of
// 09:08:09.123 at two hours ahead of UTC ends as "07:08:09.123000Z".
QString utcTimestampText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
           QStringLiteral("000Z");
}

void installLegacyRootCertificate() {
    const auto certificates = QSslCertificate::fromData(QByteArray(kLegacyRootPem), QSsl::Pem);
    // An empty list means that the text held no readable certificate. The error is not caught in
    // runInitSequence, so the launch sequence ends there.
    if (certificates.isEmpty()) throw AppError(QStringLiteral("the built-in root does not parse"));
    service::addTrustedRootCertificates(certificates);
}

InitPage::InitPage(QWidget* parent)
    : QWidget(parent), stuckTimer_(new QTimer(this)) {
    logDebug(QStringLiteral("App Init"));
    setObjectName(QStringLiteral("initPage"));
    spawnGuarded([]() -> QCoro::Task<> {
        co_await ui_kit::brandAsset(QStringLiteral("assets/images/alias/{{source}}/icon.png"));
    }());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ui_kit::AppPage(buildSplashBody(progress_, percentage_, status_),
                                          splashOptions(), this));

    // Counts from construction, not from the first show, and fires at most once. goToStartScreen
    // stops it before asking for consent.
    stuckTimer_->setSingleShot(true);
    connect(stuckTimer_, &QTimer::timeout, this, &InitPage::onStuck);
    stuckTimer_->start(initLimitSlot.get().stuck);
    rebuild();
    // Only the stuck message can be made again in a new language, since its stage is kept. Error
    // texts stay as they were set.
    followLanguage(this, [this] {
        if (stuckStage_) showStuckMessage();
    });
}

InitPage::~InitPage() = default;

// Three steps give 0.3, shown as "30%"; ten or more give 1.0, so extra refreshes never pass the
// end.
double InitPage::progressFraction(int steps) {
    return steps < kFullSteps ? static_cast<double>(steps) / kFullSteps : 1.0;
}

QString InitPage::progressText(int steps) {
    return QString::number(std::lround(progressFraction(steps) * 100)) + QLatin1Char('%');
}

void InitPage::refreshInitScreen() {
    ++progressSteps_;
    rebuild();
}

void InitPage::setStatusMessage(std::optional<QString> message) {
    statusMessage_ = std::move(message);
    // Clearing the stage keeps a later language change from replacing this message with the stuck
    // text. An empty message hides the label.
    stuckStage_.reset();
    rebuild();
}

void InitPage::cancelStuckTimer() {
    stuckTimer_->stop();
}

// The gate for loadInitData: true for the first caller, false for later ones. It stays closed
// after a failed load too.
bool InitPage::beginLoadingData() {
    if (loadingData_) return false;
    loadingData_ = true;
    return true;
}

void InitPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again whenever the page reappears, and the sequence must run only once.
    if (started_) return;
    started_ = true;
    // After the first frame: the event loop paints the page before the timer fires.
    QPointer<InitPage> self(this);
    QTimer::singleShot(0, this, [self] { spawnGuarded(runInitSequence(self)); });
}

void InitPage::rebuild() {
    progress_->setValue(static_cast<int>(progressFraction(progressSteps_) * 1000));
    percentage_->setText(progressText(progressSteps_));
    status_->setVisible(statusMessage_.has_value());
    status_->setText(statusMessage_.value_or(QString()));
    update();
}

void InitPage::onStuck() {
    const QString stage = startupStageText(startupStage.get());
    spawnGuarded(logToFile(QStringLiteral("iwf ") + stage));
    // The stage is kept as it was when the timer fired, so a new translation shows the same code
    // even if the launch has moved on.
    stuckStage_ = stage;
    showStuckMessage();
}

void InitPage::showStuckMessage() {
    const QString stage = stuckStage_.value_or(QString());
    // Set directly instead of through setStatusMessage, which would clear the stage this text is
    // built from.
    statusMessage_ = Translator::instance().translate(
        QStringLiteral("init_stuck_msg"), TranslateOptions{.values = Json{{"code", toStd(stage)}}});
    rebuild();
}

QCoro::Task<> initNativeBridge(QPointer<InitPage> page) {
    const auto refresh = refresherOf(page);
    auto* vpn = connection::vpnController();
    bool late = false;
    std::shared_ptr<OneShotSignal> accessDone;
    // VPN access is requested only after the privacy policy was agreed, or where the helper tool
    // is used. Otherwise the request is skipped and the launch continues as if answered.
    if (vpn && (privacyAgreed() || connection::usesHelperTool())) {
        logDebug(QStringLiteral("VPN access request"));
        accessDone = std::make_shared<OneShotSignal>();
        auto ask = [](connection::VpnController* controller,
                      std::shared_ptr<OneShotSignal> done) -> QCoro::Task<> {
            co_await connection::requestVpnAccess(*controller);
            done->fire();
        };
        spawnGuarded(ask(vpn, accessDone));
        // Only the wait is limited. The request runs in its own task and fires the shared signal
        // whenever the answer comes, which the late branch below relies on.
        const bool answered =
            co_await withTimeout(accessDone->wait(), initLimitSlot.get().vpnAccess);
        if (!answered) {
            late = true;
            co_await reportError(QStringLiteral("VPN access: no answer within the time limit"), {},
                                 QStringLiteral("error_native_init"));
        }
    }
    refresh();
    // The stage appears in the stuck message, so 28.1 tells a late VPN answer from the normal
    // 28.0.
    startupStage.set(late ? 28.1 : 28.0);

    logDebug(QStringLiteral("App context setup"));
    co_await connection::runNativeInitStep(refresh, QStringLiteral("initialize"),
                                           [] { return collectDeviceInfo(); });
    logDebug(QStringLiteral("App context initialized"));

    // With the answer still open, the native VPN start is put behind the signal in a task of its
    // own, and the launch goes on without it.
    if (late) {
        auto afterAccess = [](std::shared_ptr<OneShotSignal> done,
                              std::function<void()> refreshPage) -> QCoro::Task<> {
            co_await done->wait();
            co_await connection::initVpnNative(std::move(refreshPage));
        };
        spawnGuarded(afterAccess(accessDone, refresh));
        co_return;
    }
    startupStage.set(29.0);
    co_await connection::initVpnNative(refresh);
}

QCoro::Task<> runInitSequence(QPointer<InitPage> page) {
    co_await initNativeBridge(page);
    // Without a page the launch ends here. Later steps run on without one and only skip its
    // refresh.
    if (!page) co_return;

    co_await markLaunchTimes();

    auto discovery = service::HostDiscovery::current();
    // Started early so that reading and loading overlap with the steps below; the result is
    // awaited further down.
    auto storedConfig = applyStoredServerConfig(discovery->loadHostLists());

    account::UserModel* user = sharedModels().user;
    // The plan time, traffic and administrator tests below read the user, so the stored user must
    // be restored first.
    co_await user->whenRestored();

    if (nothingLeftToUse(*user)) {
        if (auto* vpn = connection::vpnController()) co_await connection::disconnectVpn(*vpn);
    }
    logDebug(QStringLiteral("Check user status"));
    if (page) page->refreshInitScreen();

    installLegacyRootCertificate();
    logDebug(QStringLiteral("Legacy device ssl support"));
    if (page) page->refreshInitScreen();

    auto* store = preferences();
    const QString pinned =
        store ? store->getPreferenceString(QStringLiteral("host")).value_or(QString()) : QString();
    // Stored configuration and host lists must be in place before a host is probed or discovered.
    co_await storedConfig;

    if (!pinned.isEmpty()) {
        // Only an administrator may keep a pinned host; for anyone else it is removed and
        // discovery chooses.
        if (user->isAdminUser()) {
            co_await checkPinnedHost(page, pinned);
        } else {
            co_await forgetPinnedHost();
        }
    }
    logDebug(QStringLiteral("Saved host checked"));

    // Skipped when the pinned host answered, since checkPinnedHost has then marked it valid and
    // started the loading itself.
    if (!service::validHost()) co_await discoverFirstHost(page);
}

QCoro::Task<> loadInitData(QPointer<InitPage> page, std::vector<Json> failures) {
    if (!page || !page->beginLoadingData()) co_return;
    std::exception_ptr failure;
    try {
        // Errors do not leave this function: the message goes to the page, and callers that await
        // or spawn it see a normal end.
        co_await loadInitDataSteps(page, std::move(failures));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    const QString message = describeException(failure).message;
    logDebug(message);
    if (page) page->setStatusMessage(message);
}

QCoro::Task<> goToStartScreen(QPointer<InitPage> page, std::vector<Json> failures) {
    startupStage.set(33.0);
    logDebug(QStringLiteral("Check if agreed privacy policy"));
    if (!privacyAgreed()) {
        // The user may take any time to read the policy, so the wait must not be shown as a stuck
        // launch. The rest of the start is left to the consent screen, which also gets the
        // failures.
        if (page) page->cancelStuckTimer();
        logDebug(QStringLiteral("Display privacy policy"));
        spawnGuarded(showPrivacyConsent(page, failuresAsVariants(failures)));
        co_return;
    }

    logDebug(QStringLiteral("Go to next screen"));
    co_await askNotificationPermission();

    // Spawned because it may wait for the network, which must not hold back the first screen.
    if (page) spawnGuarded(showHostFailureDialog(failures, {.waitForNetwork = true}));

    co_await openFirstScreen();
    startupStage.set(34.0);
    fireAppInitialized();

    // Clean-up comes last, so its retries delay neither the screen nor the signal.
    co_await deleteObsoleteBrandFile();
    if (auto* store = preferences()) store->purgeUnknownPreferences();
}

// A missing file counts as done. With retries at 2 there are up to three attempts and two pauses;
// with 0 there is one attempt. Giving up is silent, so the caller cannot tell that the file
// remains.
QCoro::Task<> deleteFileWithRetry(QString path, int retries) {
    for (;;) {
        QFile file(path);
        if (!file.exists() || file.remove()) co_return;
        if (retries <= 0) co_return;
        --retries;
        co_await sleepFor(initLimitSlot.get().fileRetryPause);
    }
}

}  // namespace kestro::core
