/*
 * Shows a diagnostics panel with app, device and network facts, a form that changes the host and
 * brand key, and host and page lists with test buttons. rebuild() reads the shown facts afresh
 * after state changes, on a language change and on a timer while probes run. Probes, discovery,
 * VPN and configuration calls go through ports_. A change runs from applyBrainChange to a probe or
 * a discovery run, whose success callback starts applyBrainSettings. These coroutines can outlive
 * the widget, so they watch it through a QPointer and copy what they need without it.
 */
#include "app/service/pages/brain_panel.h"

#include "app/account/input_validators.h"
#include "app/account/user_model.h"
#include "app/connection/node_controller.h"
#include "app/connection/node_list.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/async.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/language_values.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/membership/access_model.h"
#include "app/membership/check_in.h"
#include "app/platform/clipboard.h"
#include "app/platform/package_info.h"
#include "app/service/api_client.h"
#include "app/service/brain_values.h"
#include "app/service/freshness_marks.h"
#include "app/service/needle_page.h"
#include "app/service/pages/diagnostic_widgets.h"
#include "app/service/pages/view_presence.h"
#include "app/service/public_ip.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/circular_spinner.h"
#include "app/ui_kit/clipboard_copy.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QCryptographicHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::service {

namespace {

constexpr uint kBrainCopyIcon = ui_kit::icons::kContentCopy;
constexpr uint kBrainCheckIcon = ui_kit::icons::kCheckCircle;
constexpr uint kBrainErrorIcon = ui_kit::icons::kError;
constexpr uint kBrainTestIcon = ui_kit::icons::kPlayArrow;
constexpr int kBrainLabelWidth = 150;
constexpr int kBrainSpinnerSize = 16;
constexpr QRgb kBrainRed = 0xFFF44336;
constexpr QRgb kBrainGreen = 0xFF4CAF50;

QString brainText(const char* key, const char* fallback = nullptr) {
    return core::Translator::instance().translate(
        QString::fromLatin1(key), fallback ? QString::fromUtf8(fallback) : QString());
}

// Gives 32 lower-case hexadecimal digits, computed over the UTF-8 bytes of the text.
QString brainMd5(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Takes milliseconds since the Unix epoch and shows them in the machine's local time.
QString brainTime(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A key without an entry is its own name: "ds2" gives "OAID", while "ds9" would stay "ds9".
QString brainSignalName(const QString& key) {
    static const QMap<QString, QString> names{
        {QStringLiteral("ds1"), QStringLiteral("DRM ID")},
        {QStringLiteral("ds2"), QStringLiteral("OAID")},
        {QStringLiteral("ds3"), QStringLiteral("App Set ID")},
        {QStringLiteral("ds4"), QStringLiteral("HW Signature")}};
    return names.value(key, key);
}

// A string is shown without the quotes that dump() would add; other values appear as JSON, so 42
// gives 42 and a nested object its compact text.
QString brainJsonText(const core::Json& value) {
    return value.is_string() ? core::fromStd(value.get<std::string>())
                             : core::fromStd(value.dump());
}

// Returns the text at error.message and an empty string for every other shape. runHostTest and
// applyOverrideHost take the empty string to mean that there is no message to show.
QString brainErrorMessage(const core::Json& result) {
    if (!result.is_object() || !result.contains("error") || !result["error"].is_object()) return {};
    const auto& error = result["error"];
    const auto found = error.find("message");
    return found != error.end() && found->is_string() ? core::fromStd(found->get<std::string>())
                                                      : QString();
}

// A record's status is 0 while its probe runs, above 0 after success and below 0 after failure,
// which is how addHostLists draws it. A host without a record counts as not running.
bool brainProbeRunning(const QString& host) {
    const ProbeRecord* record = probeRecord(host);
    return record && record->status == 0;
}

bool brainAnyProbeRunning() {
    for (const auto& entry : hostState().probeRecords) {
        if (entry.second.status == 0) return true;
    }
    return false;
}

QCoro::Task<> brainWaitForIpInfo() {
    auto* vpn = connection::vpnController();
    if (!vpn) co_return;
    auto waiting = connection::awaitVpnControllerTasks(*vpn, std::chrono::seconds(5));
    co_await waiting;
}

QCoro::Task<std::optional<QString>> brainTunnelVersion() {
    auto* vpn = connection::vpnController();
    if (!vpn) co_return std::nullopt;
    auto asking = connection::getTunnelVersion(*vpn);
    co_return co_await asking;
}

// Without a client the result is an empty list, the same as for a page that yields no hosts.
QCoro::Task<QStringList> brainFetchNeedlePage(QString page) {
    auto client = core::services().share<ApiClient>();  // shared: used after waits
    if (!client) co_return QStringList();
    auto fetching = fetchNeedlePage(*client, std::move(page));
    co_return co_await fetching;
}

QCoro::Task<> brainDisconnect() {
    auto* vpn = connection::vpnController();
    if (!vpn) co_return;
    auto stopping = connection::disconnectVpn(*vpn);
    co_await stopping;
}

QCoro::Task<std::optional<core::Error>> brainFetchConfig() {
    auto fetching = core::fetchRemoteConfig({});
    co_return co_await fetching;
}

QCoro::Task<> brainLoadTranslations() {
    auto loading = core::Translator::instance().loadTranslationsAndPosterBackgrounds();
    co_await loading;
}

// The pinned host (preference "host"): written, or removed without one.
QCoro::Task<> brainStorePinnedHost(std::optional<QString> host) {
    // Without a ready store the coroutine ends quietly: nothing is written and the caller gets no
    // error.
    auto* store = core::readyPreferenceStore();
    if (!store) co_return;
    if (host) {
        auto writing = store->setPreference(QStringLiteral("host"), *host);
        co_await writing;
    } else {
        auto removing = store->removePreference(QStringLiteral("host"));
        co_await removing;
    }
}

// After a change: the home route with the root navigator popped back to its first route,
// then the success message once a navigator is there to show it.
QCoro::Task<> brainShowChangeSuccess(QPointer<QWidget> context, BrainPanelLimits limits) {
    // The route is opened only while the panel that serves as context still exists. The router is
    // looked up again after the wait, because the one found before it may be gone by then.
    if (auto* router = core::AppRouter::current(); router && router->shellNavigator() && context) {
        auto opening = core::openRoute(QStringLiteral("home"), context);
        co_await opening;
        if (auto* again = core::AppRouter::current()) again->rootNavigator().popToFirst();
    }
    // A bounded wait: with 10 polls 200 ms apart it would give up after about 2 seconds and show
    // no message. The options, icon widget included, are made only once a navigator exists to take
    // them.
    for (int poll = 0; poll < limits.navigatorPolls; ++poll) {
        if (core::Navigator* navigator = dialogNavigator()) {
            ui_kit::AppDialogOptions options;
            options.icon =
                ui_kit::MaterialIcons::label(kBrainCheckIcon, 48, QColor::fromRgba(kBrainGreen));
            options.title = brainText("brain_change_success_title");
            options.message = brainText("brain_change_success_msg");
            auto shown = ui_kit::showAppDialog(*navigator, std::move(options));
            co_await shown;
            co_return;
        }
        co_await core::sleepFor(limits.navigatorPoll);
    }
}

}  // namespace

// Each port looks up its object when it is called and captures nothing, so a set of ports can be
// copied into a coroutine and used after the panel has closed.
BrainPorts defaultBrainPorts(const BrainPanelModels&) {
    BrainPorts ports;
    ports.probeHost = [](QString host, std::function<void(const core::Json&)> onResult) {
        return HostDiscovery::current()->probeHost(std::move(host), std::move(onResult));
    };
    ports.discoverHosts = [](std::function<QCoro::Task<>()> onClaim,
                             HostDiscovery::FailuresCallback onFailures, bool pinned) {
        return HostDiscovery::current()->discoverHosts(std::move(onClaim), std::move(onFailures),
                                                       pinned);
    };
    ports.fetchNeedlePage = [](QString page) { return brainFetchNeedlePage(std::move(page)); };
    ports.tunnelVersion = [] { return brainTunnelVersion(); };
    ports.disconnectVpn = [] { return brainDisconnect(); };
    ports.clearApiFreshness = [] {
        if (auto client = core::services().share<ApiClient>()) clearApiFreshness(*client);
    };
    ports.fetchRemoteConfig = [] { return brainFetchConfig(); };
    // The options are made at the moment of the call. applyBrainSettings calls this after the
    // brand key has changed, so they are built with the new key in place.
    ports.registerSecureStore = [] {
        core::services().registerInstance(
            std::make_unique<core::SecureStoreOptions>(core::makeSecureStoreOptions()));
    };
    ports.loadTranslations = [] { return brainLoadTranslations(); };
    ports.awaitIpInfo = [] { return brainWaitForIpInfo(); };
    return ports;
}

BrainPanel::BrainPanel(BrainPanelModels models, std::shared_ptr<platform::Clipboard> clipboard,
                       std::optional<BrainPorts> ports, BrainPanelLimits limits, QWidget* parent)
    : QWidget(parent),
      models_(models),
      clipboard_(clipboard ? std::move(clipboard) : std::make_shared<platform::QtClipboard>()),
      ports_(ports ? std::move(*ports) : defaultBrainPorts(models)),
      limits_(limits),
      urlField_(new QLineEdit),
      needleField_(new QLineEdit),
      brandField_(new QLineEdit) {
    setObjectName(QStringLiteral("brain_panel"));
    urlField_->setObjectName(QStringLiteral("brain_url_field"));
    urlField_->setText(chosenHost());
    urlField_->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    needleField_->setObjectName(QStringLiteral("needle_url_field"));
    needleField_->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    brandField_->setObjectName(QStringLiteral("brain_app_field"));
    brandField_->setText(core::brandKey());
    brandField_->setPlaceholderText(core::kDefaultBrandKey);
    connect(urlField_, &QLineEdit::returnPressed, brandField_,
            [this] { brandField_->setFocus(Qt::OtherFocusReason); });
    connect(brandField_, &QLineEdit::returnPressed, this,
            [this] { core::spawnGuarded(applyBrainChange()); });
    connect(needleField_, &QLineEdit::returnPressed, this,
            [this] { core::spawnGuarded(runNeedleTest()); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    form_ = new QWidget(this);
    needleBox_ = new QWidget(this);
    // Must run before rebuild(), which sets texts on the labels, buttons and spinners created
    // here.
    buildForm();
    // The form and the needle test go in at places 0 and 1. The first rebuild() then inserts the
    // information at 0, which moves the form to 1, and the lists at 2, which moves the needle test
    // to 3.
    layout->addWidget(form_);
    layout->addWidget(needleBox_);
    connect(&core::Translator::instance(), &core::Translator::changed, this, &BrainPanel::rebuild);
    rebuild();
    onOpened();
}

BrainPanel::~BrainPanel() {
    // The timer is a child and is freed only by the base class destructor, so it is stopped here
    // while the panel's own members still exist.
    if (refreshTimer_) refreshTimer_->stop();
}

// Without a router the panel counts as not shown. Coroutines ask this after a wait, before they
// rebuild or open a dialog.
bool BrainPanel::stillShown() const { return core::AppRouter::current() ? viewShown(this) : false; }

bool BrainPanel::refreshTimerActive() const { return refreshTimer_ && refreshTimer_->isActive(); }

void BrainPanel::onOpened() {
    startBrainRefreshTimer();
    QPointer<BrainPanel> self(this);
    // The panel comes in as a parameter, not as a capture: a parameter is copied into the
    // coroutine frame, while a capture would live in the lambda object, which is gone once
    // onOpened returns. The task runs at once up to its first wait, so the panel is still there
    // when the port is called.
    auto version = [](QPointer<BrainPanel> panel) -> QCoro::Task<> {
        auto asking = panel->ports_.tunnelVersion();
        const auto answer = co_await asking;
        if (!panel) co_return;
        panel->state_.coreVersion = answer;
        // Set for an empty answer too, so the flag says that the question was answered, not that a
        // version is known.
        panel->state_.coreVersionArrived = true;
        panel->rebuild();
    };
    core::spawnGuarded(version(self));
    auto ipInfo = [](QPointer<BrainPanel> panel) -> QCoro::Task<> {
        auto lookup = PublicIpLookup::current();
        // A copy on purpose: the facts are read again after the wait, and a reference would show
        // the new values on both sides of the comparison.
        const IpFacts before = lookup->facts();
        const QString stateBefore = ipInfoState(*lookup);
        auto waiting = panel->ports_.awaitIpInfo();
        co_await waiting;
        // The panel may have been closed or left during the wait. The comparison below then avoids
        // a rebuild when nothing that the wait could bring has changed.
        if (!panel || !panel->stillShown()) co_return;
        const IpFacts& after = lookup->facts();
        if (after.publicIp != before.publicIp || after.ispKeyword != before.ispKeyword ||
            after.ipAt != before.ipAt || ipInfoState(*lookup) != stateBefore) {
            panel->rebuild();
        }
    };
    // This port may be empty, in which case the facts are shown as they were at opening.
    if (ports_.awaitIpInfo) core::spawnGuarded(ipInfo(self));
}

void BrainPanel::startBrainRefreshTimer() {
    // A running timer is left alone, as starting it again would push its next tick further away.
    if (refreshTimerActive()) return;
    if (!refreshTimer_) {
        refreshTimer_ = new QTimer(this);
        refreshTimer_->setObjectName(QStringLiteral("brain_refresh_timer"));
        connect(refreshTimer_, &QTimer::timeout, this, [this] {
            // The tick that finds no probe running stops the timer but still rebuilds, so the last
            // results replace their spinners. A panel opened with no probe running gets one such
            // tick.
            if (!brainAnyProbeRunning()) refreshTimer_->stop();
            if (stillShown()) rebuild();
        });
    }
    refreshTimer_->start(limits_.refresh);
}

void BrainPanel::copy(const QString& text) {
    core::spawnGuarded(ui_kit::copyToClipboard(*clipboard_, this, text));
}

void BrainPanel::showDialog(ui_kit::AppDialogOptions options) {
    core::Navigator* navigator = stillShown() ? dialogNavigator() : nullptr;
    // The icon and content widgets have no parent yet and would pass to the dialog. With no dialog
    // to take them, they are deleted here, so callers may hand over fresh widgets without checking
    // first.
    if (!navigator) {
        delete options.icon;
        for (QWidget* content : options.customContent) delete content;
        return;
    }
    auto showing = [](core::Navigator* nav, ui_kit::AppDialogOptions dialog) -> QCoro::Task<> {
        auto shown = ui_kit::showAppDialog(*nav, std::move(dialog));
        co_await shown;
    };
    core::spawnGuarded(showing(navigator, std::move(options)));
}

void BrainPanel::showErrorDialog(const QString& title, const QString& message) {
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::currentTheme().errorImage(nullptr);
    options.title = title;
    options.message = message;
    showDialog(std::move(options));
}

void BrainPanel::showHostChangeFailedDialog(const QString& messageKey,
                                            const std::vector<core::Json>& failures) {
    QStringList messages;
    for (const auto& failure : failures) messages.push_back(brainErrorMessage(failure));
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::currentTheme().errorImage(nullptr);
    options.title = brainText("brain_change_failed_title");
    // The key is used only when there are no failures. Otherwise each failure gives one paragraph
    // in the order received, an empty one where it carries no message, and the key is ignored.
    if (messages.isEmpty()) {
        options.message = core::Translator::instance().translate(messageKey);
    } else {
        options.paragraphs = messages;
    }
    showDialog(std::move(options));
}

void BrainPanel::setBusy(bool busy) {
    state_.busy = busy;
    rebuild();
}

void BrainPanel::setNeedleRunning(bool running) {
    state_.needleRunning = running;
    // A test from the field also counts as busy, which keeps applyBrainChange from starting
    // meanwhile; updateForm tells the two cases apart so that only one spinner shows.
    state_.busy = running;
    rebuild();
}

// The layout: the information, the change form, the host lists, then the needle test. The
// information and the lists are made again on every build; the form and the needle test keep
// their widgets, so a field being typed in keeps its focus.
void BrainPanel::rebuild() {
    // A probe may have been started since the timer stopped. Without the timer its row would keep
    // the spinner until some other event caused a rebuild.
    if (brainAnyProbeRunning() && !refreshTimerActive()) startBrainRefreshTimer();
    auto* outer = static_cast<QVBoxLayout*>(layout());
    const auto replace = [this, outer](QWidget*& slot, int index, auto build) {
        auto* fresh = new QWidget(this);
        auto* column = new QVBoxLayout(fresh);
        column->setContentsMargins(16, 4, 16, 4);
        column->setSpacing(4);
        // Set before build runs, because infoSection and addHostLists use section_ as the parent
        // of the widgets they create.
        section_ = fresh;
        build(column);
        if (slot) {
            outer->removeWidget(slot);
            slot->hide();
            // Deleted later, not now: the rebuild can come from a click on a button inside this
            // very section, as when runNeedleTest is started from a row, and that button is still
            // handling its signal.
            slot->deleteLater();
        }
        // Taking out the old section moved the ones below it up by one, so the same index puts the
        // new section exactly where the old one was.
        outer->insertWidget(index, fresh);
        slot = fresh;
    };
    replace(infoBox_, 0, [this](QVBoxLayout* column) { infoSection(column); });
    updateForm();
    replace(listsBox_, 2, [this](QVBoxLayout* column) { addHostLists(column); });
    updateNeedleTest();
}

// Creates the lasting widgets without their texts. updateForm and updateNeedleTest fill these in
// on every rebuild, which is how a language change reaches them.
void BrainPanel::buildForm() {
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(16, 12, 16, 4);
    column->setSpacing(4);
    formTitle_ = ui_kit::plainLabel(form_);
    formTitle_->setAlignment(Qt::AlignCenter);
    formTitle_->setFont(ui_kit::appFont(18, QFont::Bold));
    column->addWidget(formTitle_);
    urlLabel_ = ui_kit::plainLabel(form_);
    column->addWidget(urlLabel_);
    // The fields were created without a parent; adding them to a layout of form_ gives them one,
    // so they are freed with the panel.
    column->addWidget(urlField_);
    brandLabel_ = ui_kit::plainLabel(form_);
    column->addWidget(brandLabel_);
    column->addWidget(brandField_);
    auto* changeRow = new QHBoxLayout;
    changeButton_ = new QPushButton(form_);
    changeButton_->setObjectName(QStringLiteral("change_brain_settings"));
    connect(changeButton_, &QPushButton::clicked, this,
            [this] { core::spawnGuarded(applyBrainChange()); });
    changeRow->addWidget(changeButton_, 1);
    changeSpinner_ = new ui_kit::CircularSpinner(kBrainSpinnerSize, 2,
                                                 ui_kit::currentTheme().accentColor(), form_);
    changeSpinner_->setObjectName(QStringLiteral("change_progress"));
    changeRow->addWidget(changeSpinner_);
    column->addLayout(changeRow);

    auto* needle = new QVBoxLayout(needleBox_);
    needle->setContentsMargins(16, 4, 16, 16);
    needle->setSpacing(4);
    needleHeader_ = ui_kit::plainLabel(needleBox_);
    needleHeader_->setFont(ui_kit::appFont(16, QFont::Bold));
    needle->addWidget(needleHeader_);
    needleLabel_ = ui_kit::plainLabel(needleBox_);
    needle->addWidget(needleLabel_);
    needle->addWidget(needleField_);
    auto* needleRow = new QHBoxLayout;
    needleButton_ = new QPushButton(needleBox_);
    needleButton_->setObjectName(QStringLiteral("get_needle_domain"));
    connect(needleButton_, &QPushButton::clicked, this,
            [this] { core::spawnGuarded(runNeedleTest()); });
    needleRow->addWidget(needleButton_, 1);
    needleSpinner_ = new ui_kit::CircularSpinner(kBrainSpinnerSize, 2,
                                                 ui_kit::currentTheme().accentColor(), needleBox_);
    needleSpinner_->setObjectName(QStringLiteral("needle_progress"));
    needleRow->addWidget(needleSpinner_);
    needle->addLayout(needleRow);
    needle->addStretch(1);
}

void BrainPanel::updateForm() {
    formTitle_->setText(brainText("setting_brain"));
    urlLabel_->setText(brainText("brain_url"));
    const QStringList& hosts = currentHostList();
    // The first current host appears only as a hint. The typed text is not touched, so a rebuild
    // during typing loses nothing; an empty field makes applyBrainChange run discovery, not take
    // the hint.
    urlField_->setPlaceholderText(hosts.isEmpty() ? QString() : hosts.first());
    urlField_->setAccessibleName(brainText("brain_url"));
    brandLabel_->setText(brainText("brain_app"));
    brandField_->setAccessibleName(brainText("brain_app"));
    changeButton_->setText(brainText("brain_change"));
    // While a needle test runs, busy is set as well, but the spinner beside that test's button
    // shows it.
    changeSpinner_->setVisible(state_.busy && !state_.needleRunning);
}

void BrainPanel::updateNeedleTest() {
    needleHeader_->setText(brainText("needle_test", "Needle Test"));
    needleLabel_->setText(brainText("needle_url", "Url"));
    needleField_->setAccessibleName(brainText("needle_url", "Url"));
    needleButton_->setText(brainText("get_needle_domain", "Get Needle Domain"));
    needleSpinner_->setVisible(state_.needleRunning);
}

void BrainPanel::addInfoHeader(QVBoxLayout* column, const char* key, const char* fallback) {
    auto* header = ui_kit::plainLabel(brainText(key, fallback), section_);
    header->setFont(ui_kit::appFont(16, QFont::Bold));
    column->addSpacing(8);
    column->addWidget(header);
}

void BrainPanel::addInfoRow(QVBoxLayout* column, const QString& label, const QString& value) {
    auto* row = new QWidget(section_);
    row->setObjectName(QStringLiteral("brain_row_") + label);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* name = ui_kit::plainLabel(label, row);
    name->setFont(ui_kit::appFont(13, QFont::Bold));
    name->setFixedWidth(kBrainLabelWidth);
    name->setWordWrap(true);
    auto* text = ui_kit::plainLabel(value, row);
    text->setObjectName(QStringLiteral("value"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setWordWrap(true);
    const auto& theme = ui_kit::currentTheme();
    auto* copyButton = glyphButton(kBrainCopyIcon, 16, theme.textColor(),
                                   brainText("copy_to_clipboard"), QStringLiteral("copy"), row);
    // The value is captured by copy, so the button copies the text that its row shows even if the
    // underlying fact has changed since.
    connect(copyButton, &QToolButton::clicked, this, [this, value] { copy(value); });
    line->addWidget(name);
    line->addWidget(text, 1);
    line->addWidget(copyButton);
    column->addWidget(row);
}

QWidget* BrainPanel::infoSection(QVBoxLayout* column) {
    addInfoHeader(column, "brain_app_info_header", "App");
    // "N/A" stands both for an answer that has not come yet and for a tunnel that gave no version.
    const QString core = state_.coreVersionArrived && state_.coreVersion ? *state_.coreVersion
                                                                         : QStringLiteral("N/A");
    addInfoRow(column, QStringLiteral("Core"), core);
    addInfoRow(column, QStringLiteral("Bundle ID"), core::bundleIdentifier());
    addInfoRow(column, QStringLiteral("Build Number"), core::appBuildNumber());
    // The native side's numbers only where they tell something the two above do not.
    auto& registry = core::services();
    if (registry.isReadyNow<platform::PackageInfo>()) {
        const auto* package = registry.find<platform::PackageInfo>();
        // With 1.4 on both sides no row is added; with 1.4 and 1.5 the native one gets its own.
        if (!package->nativeVersion.isEmpty() && package->nativeVersion != package->version)
            addInfoRow(column, QStringLiteral("Native Version"), package->nativeVersion);
        if (!package->nativeBuildNumber.isEmpty() &&
            package->nativeBuildNumber != package->buildNumber)
            addInfoRow(column, QStringLiteral("Native Build Number"), package->nativeBuildNumber);
    }
    addInfoRow(column, QStringLiteral("Default App"), core::kDefaultBrandKey);
    addInfoRow(column, QStringLiteral("App"), core::brandKey());
    addInfoRow(column, QStringLiteral("Channel"), core::distributionChannel());
    addInfoRow(column, QStringLiteral("Source"), core::distributionSource());

    addInfoHeader(column, "brain_device_identity_header", "Device Identity");
    addInfoRow(column, QStringLiteral("Device"), core::deviceId.get());
    const QString uuid = core::systemGuid.get();
    addInfoRow(column, QStringLiteral("Native Device UUID"), uuid);
    // The digest of an empty text looks like any other, so no digest row is shown without an
    // identifier.
    if (!uuid.isEmpty())
        addInfoRow(column, QStringLiteral("Native Device UUID md5"), brainMd5(uuid));
    // Each signal with a value gives two rows, for example "OAID" and "OAID md5 (ds2)"; empty ones
    // give none.
    const auto deviceSignals = deviceSignalParams();
    for (auto it = deviceSignals.begin(); it != deviceSignals.end(); ++it) {
        if (it.value().isEmpty()) continue;
        const QString name = brainSignalName(it.key());
        addInfoRow(column, name, it.value());
        addInfoRow(column, name + QStringLiteral(" md5 (") + it.key() + QLatin1Char(')'),
                   brainMd5(it.value()));
    }

    addInfoHeader(column, "brain_network_header", "Network");
    // lookup must stay in scope for the whole block, since facts is a reference into the object it
    // holds.
    auto lookup = PublicIpLookup::current();
    const IpFacts& facts = lookup->facts();
    // The controller of the given node model wins over the global one. If there is none, the row
    // stays with an empty value.
    auto* vpn = models_.nodes ? models_.nodes->vpnController() : connection::vpnController();
    addInfoRow(column, QStringLiteral("Network Type"), vpn ? vpn->lastConnectivityKey : QString());
    addInfoRow(column, QStringLiteral("IP"), facts.publicIp);
    addInfoRow(column, QStringLiteral("IP Source"),
               formatSourceWithAge(facts.ipSource, facts.ipAt));
    addInfoRow(column, QStringLiteral("IP Refresh"), ipInfoState(*lookup));
    addInfoRow(column, QStringLiteral("ISP"), facts.currentIsp);
    addInfoRow(column, QStringLiteral("ISP Keyword"), facts.ispKeyword);
    addInfoRow(column, QStringLiteral("ISP Source"),
               formatSourceWithAge(facts.ispSource, facts.ispAt));
    addInfoRow(column, QStringLiteral("Detected Country"),
               core::countryValues.get().detectedCountry);
    addInfoRow(column, QStringLiteral("Country Source"),
               formatSourceWithAge(facts.countrySource, facts.countryAt));

    // The attribution pairs the launch text on the clipboard gave at start.
    addInfoHeader(column, "clipboard_data", "Clipboard Data");
    const QMap<QString, QString> clipboardPairs = ports_.clipboardData();
    if (clipboardPairs.isEmpty()) {
        column->addWidget(
            ui_kit::plainLabel(brainText("clipboard_data_empty", "-- No Data --"), section_));
    }
    for (auto it = clipboardPairs.cbegin(); it != clipboardPairs.cend(); ++it) {
        addInfoRow(column, it.key(), it.value());
    }

    addInfoHeader(column, "app_device_info", "Device Info Plugin");
    const core::Json info = core::deviceInfoMap.get();
    // Anything but an object leaves the header without rows.
    if (info.is_object()) {
        for (const auto& [key, value] : info.items()) {
            addInfoRow(column, core::fromStd(key), brainJsonText(value));
        }
    }
    return section_;
}

// `test` chooses what the button starts, not whether there is one: true probes the host, false
// reads the address as a needle page. While `busy` is set, a spinner takes the button's place, so
// the row cannot start the same work twice.
void BrainPanel::addHostRow(QVBoxLayout* column, const QString& host, bool test, bool busy) {
    auto* row = new QWidget(section_);
    row->setObjectName(QStringLiteral("brain_host_") + host);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* text = ui_kit::plainLabel(host, row);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);
    const auto& theme = ui_kit::currentTheme();
    auto* copyButton = glyphButton(kBrainCopyIcon, 16, theme.textColor(),
                                   brainText("copy_to_clipboard"), QStringLiteral("copy"), row);
    connect(copyButton, &QToolButton::clicked, this, [this, host] { copy(host); });
    line->addWidget(text, 1);
    line->addWidget(copyButton);
    if (busy) {
        auto* spinner = new ui_kit::CircularSpinner(kBrainSpinnerSize, 2, theme.accentColor(), row);
        spinner->setObjectName(QStringLiteral("progress"));
        line->addWidget(spinner);
    } else {
        auto* action = glyphButton(kBrainTestIcon, 18, theme.accentColor(),
                                   brainText("brain_test", "Test"), QStringLiteral("test"), row);
        connect(action, &QToolButton::clicked, this, [this, host, test] {
            if (test) {
                core::spawnGuarded(runHostTest(host));
            } else {
                core::spawnGuarded(runNeedleTest(host));
            }
        });
        line->addWidget(action);
    }
    column->addWidget(row);
}

void BrainPanel::addNeedleRow(QVBoxLayout* column, const QString& page) {
    // runNeedleTest puts the address into pagesUnderTest and takes it out again, so a page that is
    // in both needle lists shows its spinner in both.
    addHostRow(column, page, false, state_.pagesUnderTest.contains(page));
}

void BrainPanel::addHostLists(QVBoxLayout* column) {
    const auto& theme = ui_kit::currentTheme();
    addInfoHeader(column, "domain_result", "Domain Result");
    for (const auto& [host, record] : hostState().probeRecords) {
        auto* row = new QWidget(section_);
        row->setObjectName(QStringLiteral("brain_record_") + host);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* text = ui_kit::plainLabel(host, row);
        text->setWordWrap(true);
        line->addWidget(text, 1);
        line->addWidget(ui_kit::plainLabel(brainTime(record.startMs), row));
        // The duration appears only once the probe has ended; until then the row has its start
        // time and a spinner.
        if (record.status != 0)
            line->addWidget(
                ui_kit::plainLabel(QString::number(record.durationMs) + QStringLiteral("ms"), row));
        if (record.status == 0) {
            line->addWidget(
                new ui_kit::CircularSpinner(kBrainSpinnerSize, 2, theme.accentColor(), row));
        } else {
            const bool good = record.status > 0;
            line->addWidget(ui_kit::MaterialIcons::label(
                good ? kBrainCheckIcon : kBrainErrorIcon, 18,
                QColor::fromRgba(good ? kBrainGreen : kBrainRed), row));
        }
        column->addWidget(row);
    }

    // The running state comes from the probe record of the host, not from the row that was
    // clicked, so a host found in several lists shows its spinner in all of them.
    const auto hostRows = [this, column](const QStringList& hosts) {
        for (const QString& host : hosts) addHostRow(column, host, true, brainProbeRunning(host));
    };
    addInfoHeader(column, "domain_list", "Domain List");
    hostRows(currentHostList());
    addInfoHeader(column, "needle_list", "Needle List");
    auto discovery = HostDiscovery::current();
    for (const QString& page : discovery->currentNeedleList()) addNeedleRow(column, page);

    addInfoHeader(column, "domain_list_channel_default", "Channel Default Domain List");
    const QString channel = core::distributionChannel();
    // The channel is passed as a value for the translated text and is also part of the fallback: a
    // channel "abc" would fall back to "Channel ==> abc".
    core::TranslateOptions channelText;
    channelText.values = core::Json{{"channel", core::toStd(channel)}};
    channelText.fallback = QStringLiteral("Channel ==> ") + channel;
    column->addWidget(ui_kit::plainLabel(
        core::Translator::instance().translate(QStringLiteral("app_channel"), channelText),
        section_));
    for (const auto& [name, hosts] : allChannelHubHosts()) {
        auto* sub = ui_kit::plainLabel(name, section_);
        sub->setObjectName(QStringLiteral("channelHeader"));
        sub->setFont(ui_kit::appFont(14, QFont::Bold));
        column->addWidget(sub);
        hostRows(hosts);
    }

    addInfoHeader(column, "domain_list_default", "Default Domain List");
    hostRows(builtInHubHosts());
    addInfoHeader(column, "needle_list_default", "Default Needle List");
    for (const QString& page : builtInNeedlePages()) addNeedleRow(column, page);
}

QCoro::Task<> BrainPanel::runHostTest(QString host) {
    QPointer<BrainPanel> self(this);
    // No result callback is given: unlike applyOverrideHost, this test does not adopt the host it
    // probes. The probe starts with this call, before it is awaited, so the rebuild below can
    // already show it.
    auto probing = ports_.probeHost(host, {});
    if (self) self->rebuild();  // the record of the probe now runs
    const ProbeResult result = co_await probing;
    if (!self || !self->stillShown()) co_return;
    self->rebuild();
    const QString message = result ? brainErrorMessage(*result) : QString();
    // Only a failure that carries a message opens a dialog. Every other result is visible only
    // through the icon and duration in the list of records.
    if (result && result->contains("error") && !message.isEmpty()) {
        self->showErrorDialog(host, message);
    }
}

// Has two modes. Without a page it reads the field and marks the whole panel as busy; with one it
// marks only that page, so tests of different pages can run side by side.
QCoro::Task<> BrainPanel::runNeedleTest(std::optional<QString> page) {
    // A test from the field holds back both modes until it ends, whereas tests from rows do not
    // set this flag.
    if (state_.needleRunning) co_return;
    QPointer<BrainPanel> self(this);
    QString address;
    if (!page) {
        address = needleField_->text().trimmed();
        setNeedleRunning(true);
    } else {
        address = *page;
        state_.pagesUnderTest.insert(address);
        rebuild();
    }
    // Undoes exactly the mark that this run has set. It must be called on each way out while the
    // panel exists, or the spinner would stay; once the panel is gone there is nothing to undo.
    const auto finish = [self, page, address] {
        if (!self) return;
        if (!page) {
            self->setNeedleRunning(false);
        } else {
            self->state_.pagesUnderTest.remove(address);
            self->rebuild();
        }
    };
    if (address.isEmpty()) {
        // The mark was set before the address was checked, so it has to be cleared on this exit
        // too.
        finish();
        showErrorDialog(brainText("needle_url_invalid_title", "Needle Test Failed"),
                        brainText("needle_url_invalid_msg", "Url is required"));
        co_return;
    }
    QStringList hosts;
    try {
        auto fetching = ports_.fetchNeedlePage(address);
        hosts = co_await fetching;
    } catch (...) {
        // The spinner is cleared first, then the exception goes on to whoever started the test.
        finish();
        throw;
    }
    // Checked before the list is made: that widget has no parent until showDialog either hands it
    // to a dialog or deletes it, so leaving between the two would leak it.
    if (!self) co_return;
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("needle_hosts"));
    auto* rows = new QVBoxLayout(list);
    for (const QString& host : hosts) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("brain_host_") + host);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(ui_kit::plainLabel(host, row), 1);
        auto* action = glyphButton(kBrainTestIcon, 18, ui_kit::currentTheme().accentColor(),
                                   brainText("brain_test", "Test"), QStringLiteral("test"), row);
        // The panel is the receiver, so the connection ends with it. The dialog does not belong to
        // the panel, and its buttons may still be there afterwards.
        connect(action, &QToolButton::clicked, self, [self, host] {
            if (self) core::spawnGuarded(self->runHostTest(host));
        });
        line->addWidget(action);
        rows->addWidget(row);
    }
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::MaterialIcons::label(kBrainCheckIcon, 48, QColor::fromRgba(kBrainGreen));
    options.title = address;
    options.customContent = {list};
    self->showDialog(std::move(options));
    finish();
}

QCoro::Task<> BrainPanel::applyBrainChange() {
    // The flag is tested and set with no wait in between, so a second click or Enter finds it set
    // and returns.
    if (state_.busy) co_return;
    QPointer<BrainPanel> self(this);
    setBusy(true);
    // Checked before any probe or discovery starts, so a rejected brand leaves the host and the
    // stored preferences as they were.
    if (account::hasInvalidInput(brandField_->text())) {
        setBusy(false);
        showErrorDialog(brainText("brain_app_invalid"), brainText("invalid_character"));
        co_return;
    }
    const QString host = urlField_->text().trimmed();
    std::exception_ptr failure;
    try {
        // An entered host is probed and adopted; an empty field means giving up the pinned host
        // and searching again.
        if (!host.isEmpty()) {
            auto overriding = applyOverrideHost(host);
            co_await overriding;
        } else {
            auto rediscovering = rediscoverHosts();
            co_await rediscovering;
        }
    } catch (...) {
        // Kept, not rethrown here, so that the busy state is cleared on success and failure alike
        // before the exception goes on.
        failure = std::current_exception();
    }
    if (self) self->setBusy(false);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> BrainPanel::applyOverrideHost(QString host) {
    QPointer<BrainPanel> self(this);
    // The callback below holds its own copy of the ports, because the discovery run it may start
    // has to work without the panel.
    auto ports = ports_;
    const auto onResult = [self, host, ports](const core::Json& result) {
        // A result with "mark" is what makes the host adopted. Without it nothing is changed, and
        // the error message, if there is one, is shown after the wait.
        if (!result.contains("mark")) return;
        // A host that is already the chosen one is not set and stored a second time.
        if (chosenHost() != host) {
            setChosenHost(host);
            core::spawnGuarded(brainStorePinnedHost(host));
        }
        setValidHost(true);
        updateTestHubFlag();
        // Spawned because this callback is no coroutine and cannot wait. The brand key and user
        // data are then renewed against the host just adopted.
        if (self) core::spawnGuarded(self->applyBrainSettings());
        // A host outside the known lists also starts a pinned discovery run. Its claim callback
        // sets the typed host again, so it is still the chosen one after a claim.
        if (!chosenHostListed()) {
            auto keepOverride = [host]() -> QCoro::Task<> {
                setChosenHost(host);
                updateTestHubFlag();
                co_return;
            };
            // Ports and claim are parameters, since captures of this temporary lambda would be
            // gone after the first wait. keepOverride may use its captured host because it never
            // waits.
            core::spawnGuarded(
                [](BrainPorts runPorts, std::function<QCoro::Task<>()> claim) -> QCoro::Task<> {
                    auto run = runPorts.discoverHosts(std::move(claim), {}, true);
                    co_await run;
                }(ports, keepOverride));
        }
    };
    auto probing = ports.probeHost(host, onResult);
    const ProbeResult result = co_await probing;
    if (!self) co_return;
    const QString message = result ? brainErrorMessage(*result) : QString();
    if (!message.isEmpty()) self->showHostChangeFailedDialog(message);
}

QCoro::Task<> BrainPanel::rediscoverHosts() {
    QPointer<BrainPanel> self(this);
    // Cleared before the run begins. While no host is valid, fetchNeedlePage also obeys the limit
    // it is given and not its default of 60 s.
    setValidHost(false);
    auto onClaim = [self]() -> QCoro::Task<> {
        // busy is cleared when applyBrainChange ends, so a claim that arrives after that no longer
        // touches the field or the preferences.
        if (!self || !self->state_.busy) co_return;
        // The field now shows the host that discovery chose. Its pinned preference is removed, as
        // that entry stands for a host the user typed.
        self->urlField_->setText(chosenHost());
        auto removing = brainStorePinnedHost(std::nullopt);
        co_await removing;
        if (self) core::spawnGuarded(self->applyBrainSettings());
    };
    auto onFailures = [self](const std::vector<core::Json>& failures) {
        if (self) self->showHostChangeFailedDialog(QString(), failures);
    };
    auto run = ports_.discoverHosts(onClaim, onFailures, false);
    co_await run;
}

// Works only on the models and ports passed in and never touches the panel, which may have closed
// by now.
QCoro::Task<> BrainPanel::reloadUserData(BrainPanelModels models, BrainPorts ports) {
    account::UserModel* user = models.user;
    std::vector<QCoro::Task<>> waitList;
    // The translations start loading here and go on beside the user requests below; whenAll
    // collects them at the end.
    auto translations = ports.loadTranslations();
    waitList.push_back(std::move(translations));
    if (user) {
        auto restoring = user->restoreStoredUser();
        co_await restoring;
        if (user->isLoggedInAndValid()) {
            account::UserStatusOptions status;
            status.onSuccess = [user](const account::UserAccount&) {
                core::spawnGuarded(membership::refreshCheckInStatus(*user));
            };
            status.onError = [user](const service::ApiException&) {
                // A failed refresh logs the user out only while a host is valid; with none, the
                // account is kept.
                if (validHost()) core::spawnGuarded(account::logout(*user));
            };
            auto refreshing = account::refreshUserStatus(*user, std::move(status));
            co_await refreshing;
        }
    }
    // Worked out after the refresh, which may have changed the account or logged it out.
    const bool signedIn = user && user->isLoggedInAndValid();
    if (models.nodes) {
        // The node list is renewed for signed-out users too, with hasPlanTime false. It is spawned
        // and not put in waitList, so this coroutine does not wait for it.
        const bool hasPlanTime = user && user->remainingPlanTime() > std::chrono::milliseconds(0);
        core::spawnGuarded(connection::refreshNodeList(*models.nodes, hasPlanTime));
    }
    if (signedIn && models.access) {
        waitList.push_back(membership::loadMyPlans(user->user()->token, *models.access));
    }
    auto routeTip = core::removeReadyPreference(QStringLiteral("hideRouteModeTip"));
    co_await routeTip;
    auto dnsTip = core::removeReadyPreference(QStringLiteral("hideDNSModeTip"));
    co_await dnsTip;
    auto waiting = core::whenAll(std::move(waitList));
    co_await waiting;
}

QCoro::Task<> BrainPanel::applyBrainSettings() {
    QPointer<BrainPanel> self(this);
    // Ports, models and limits are copied before the first wait, because the work goes on when the
    // panel closes and its members can no longer be read.
    auto ports = ports_;
    const BrainPanelModels models = models_;
    const BrainPanelLimits limits = limits_;
    const QString oldKey = core::brandKey();
    QString newKey = brandField_->text().trimmed();
    if (newKey.isEmpty()) {
        // An empty field means the default brand, and the field is filled in so that it shows what
        // is applied.
        newKey = core::kDefaultBrandKey;
        brandField_->setText(newKey);
    }
    std::exception_ptr failure;
    try {
        // setBrandKey wraps the change in the globals-change hooks and renews the theme.
        if (newKey != oldKey) core::setBrandKey(newKey);
        auto disconnecting = ports.disconnectVpn();
        co_await disconnecting;
        ports.clearApiFreshness();
        auto fetching = ports.fetchRemoteConfig();
        const auto configError = co_await fetching;
        // The fetch reports its failure as a value. Throwing it here sends it down the same
        // rollback path as an exception from any other step.
        if (configError) throw std::runtime_error(configError->message.toStdString());
        // Stored only after the fetch has succeeded, so a brand without a usable configuration
        // does not reach the preference.
        if (newKey != oldKey) {
            ports.registerSecureStore();
            if (auto* store = core::readyPreferenceStore()) {
                // The default brand is stored as the absence of "app", so switching back to it
                // removes the entry.
                if (newKey == core::kDefaultBrandKey) {
                    auto removing = store->removePreference(QStringLiteral("app"));
                    co_await removing;
                } else {
                    auto writing = store->setPreference(QStringLiteral("app"), newKey);
                    co_await writing;
                }
            }
        }
        // The change is made: what depends on it is reloaded also when the panel has closed.
        auto reloading = reloadUserData(models, ports);
        co_await reloading;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Compared with the key now in force, so the globals are not renewed a second time when
        // the brand never changed.
        if (core::brandKey() != oldKey) core::setBrandKey(oldKey);
        if (self) self->showHostChangeFailedDialog(QStringLiteral("brain_app_invalid"));
    }
    if (self) {
        self->setBusy(false);
        emit self->settingsApplied(!failure);
    }
    // Opening the home route may close the page that holds the panel: not tied to it.
    if (!failure) core::spawnGuarded(brainShowChangeSuccess(self ? self.data() : nullptr, limits));
}

}  // namespace kestro::service
