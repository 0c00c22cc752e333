/*
 * Keeps the tray icon, menu and tooltip in line with the connection hooks and the translations,
 * and turns tray clicks into window and quit actions. Start-up installs a short menu first;
 * buildTrayMenu later replaces it with one that has a status line, on a refresh, on new texts or
 * after showing or hiding the window. The work runs as coroutines that may outlast the controller,
 * so they hold a QPointer to it and test that after waiting. Tray failures are logged rather than
 * passed on to the caller.
 */
#include "app/ui_kit/tray_controller.h"

#include "app/core/base/app_error.h"
#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/platform/window_service.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/kit_environment.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace kestro::ui_kit {

namespace {

using core::spawnGuarded;
using platform::TrayMenuItem;

const core::ContextValue<std::shared_ptr<TrayController>> controllerSlot;

// Looks in the current language's texts alone. A key that is absent and one with an empty text
// both count as having no text, which lets callers choose another key or wording.
bool hasText(const QString& key) {
    const auto& translator = core::Translator::instance();
    return !translator.effectiveTexts().value(translator.language()).value(key).isEmpty();
}

// Needs a non-null pointer, as rethrowing a null one is undefined; callers test their stored
// failure first. Exceptions not derived from std::exception get the fixed text.
QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

TrayController::TrayController(std::unique_ptr<platform::TrayService> tray,
                               platform::WindowService* window, QObject* parent)
    : QObject(parent), tray_(std::move(tray)), window_(window) {
    // Set before anything can quit, and replaceable because the member is public; quitApp copies
    // it when it starts, so a later replacement does not affect a quit under way.
    exitProcess = [](int code) { QCoreApplication::exit(code); };
    // makeItem asks tray_ for an id, so the service passed in must not be null. The English labels
    // here hold until buildTrayMenu writes the translated ones.
    status_ =
        makeItem(TrayMenuItem::Kind::Normal, QStringLiteral("Status: Disconnected"), false, {});
    separator_ = makeItem(TrayMenuItem::Kind::Separator, QString(), false, {});
    // The actions capture this guarded pointer instead of the raw one, so an action started after
    // the controller is gone does nothing.
    QPointer<TrayController> self(this);
    show_ = makeItem(TrayMenuItem::Kind::Normal, QStringLiteral("Show"), true,
                     [self]() -> QCoro::Task<> {
                         if (self) co_await self->showMainWindow();
                     });
    hide_ = makeItem(TrayMenuItem::Kind::Normal, QStringLiteral("Hide"), true,
                     [self]() -> QCoro::Task<> {
                         if (self) co_await self->hideMainWindow();
                     });
    quit_ = makeItem(TrayMenuItem::Kind::Normal, QStringLiteral("Quit"), true,
                     [self]() -> QCoro::Task<> {
                         if (self) co_await self->quitApp();
                     });
}

TrayController::~TrayController() {
    // Runs while tray_ still exists, since members are destroyed after this body, so the service
    // is not left pointing at a dead listener.
    if (tray_ && tray_->hasListener()) tray_->setListener(nullptr);
}

TrayController::Item TrayController::makeItem(TrayMenuItem::Kind kind, const QString& label,
                                              bool enabled, std::function<QCoro::Task<>()> action) {
    Item item;
    // The id is given once and stays with the item while its label changes, so clicks can be
    // matched across menu rebuilds.
    item.item = TrayMenuItem{tray_->newItemId(), kind, label, enabled};
    item.action = std::move(action);
    return item;
}

void TrayController::logTrayError(const QString& error) {
    spawnGuarded(core::logToFile(QStringLiteral("Tray error: ") + error));
}

QCoro::Task<> TrayController::setMenu(std::vector<const Item*> items) {
    std::vector<TrayMenuItem> menu;
    std::vector<int> ids;
    for (const Item* item : items) {
        menu.push_back(item->item);
        ids.push_back(item->item.id);
    }
    co_await tray_->setContextMenu(std::move(menu));
    // Recorded after the service has accepted the menu: if setContextMenu throws, clicks are still
    // matched against the earlier list.
    currentMenu_ = std::move(ids);
}

QCoro::Task<> TrayController::setUpTray() {
    QPointer<TrayController> self(this);
    spawnGuarded(updateTrayIcon());
    std::exception_ptr failure;
    try {
        std::vector<const Item*> start = {&show_, &hide_, &separator_, &quit_};
        co_await setMenu(std::move(start));
        // The listener is attached once the start menu is in place, and a repeated start-up finds
        // it already set.
        if (self && !tray_->hasListener()) tray_->setListener(this);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) logTrayError(describe(failure));
}

QCoro::Task<> TrayController::updateTrayIcon() {
    QPointer<TrayController> self(this);
    std::exception_ptr failure;
    try {
        // The check mark needs a connection and a status of exactly 1; the path then ends in
        // "app_icon_check.png", otherwise in "app_icon.png".
        const bool verified = connection.connected() && connection.tunnelStatus() == 1;
        QString templ = QStringLiteral("assets/images/alias/{{source}}/app_icon");
        if (verified) templ += QStringLiteral("_check");
        templ += QStringLiteral(".png");
        const QString path = co_await brandAssetOrAppIcon(templ);
        if (self) co_await tray_->setIcon(path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) logTrayError(describe(failure));
}

QString TrayController::statusText() const {
    const auto& translator = core::Translator::instance();
    const int status = connection.tunnelStatus();
    // With a failure action of "disconnect", a connection whose status is still below 1 is shown
    // as disconnected. Without that action, connected with status 0 goes on to the unverified
    // texts below.
    const bool counted =
        connection.connected() && (!connection.failureActionDisconnects() || status >= 1);
    if (!counted) return translator.translate(QStringLiteral("tray_status_disconnected"));

    const QString region = connection.selectedRegion();
    // "US_east" gives the country "us"; a region without an underscore is its own country code, in
    // lower case.
    const QString country = region.section(QLatin1Char('_'), 0, 0).toLower();
    QString regionText;
    // The name is sought from the most exact source to the least: the node list by region, then by
    // country, then the translations in the same order, and at last the raw region code.
    for (const auto& code : {region, country}) {
        if (code.isEmpty()) continue;
        if (auto name = connection.regionName(code); name && !name->isEmpty()) {
            regionText = *name;
            break;
        }
    }
    if (regionText.isEmpty()) {
        for (const auto& code : {region, country}) {
            if (!code.isEmpty() && hasText(code)) {
                regionText = translator.translate(code);
                break;
            }
        }
    }
    if (regionText.isEmpty()) regionText = region;

    // Keys run from the most specific to the plainest, and the first with a text wins. Status 0
    // with checks running tries validating, unverified, connected; status 1 has connected alone.
    // The last key is used even without a text.
    QStringList keys;
    if (status < 1 && connection.internetChecksRunning()) {
        keys << QStringLiteral("tray_status_validating");
    }
    if (status < 1) keys << QStringLiteral("tray_status_internet_unverified");
    keys << QStringLiteral("tray_status_connected");
    core::TranslateOptions options;
    options.values = core::Json{{"region", regionText.toStdString()}};
    for (const auto& key : keys) {
        if (hasText(key)) return translator.translate(key, options);
    }
    return translator.translate(keys.last(), options);
}

QString TrayController::toolTipFor(const QString& status) const {
    const auto& translator = core::Translator::instance();
    const QString name = translator.appDisplayName();
    // Without a template the tooltip is built by hand: the name "App" and the status "Connected"
    // give "App ( Connected )".
    if (!hasText(QStringLiteral("tray_tooltip"))) {
        return name + QStringLiteral(" ( ") + status + QStringLiteral(" )");
    }
    core::TranslateOptions options;
    options.values =
        core::Json{{"app_name", name.toStdString()}, {"connection_status", status.toStdString()}};
    return translator.translate(QStringLiteral("tray_tooltip"), options);
}

QCoro::Task<> TrayController::buildTrayMenu() {
    // Without a router or its context widget the current menu is left as it stands.
    if (!core::AppRouter::current() || !core::AppRouter::current()->contextWidget()) co_return;
    QPointer<TrayController> self(this);
    std::exception_ptr failure;
    try {
        std::optional<QCoro::Task<bool>> visibleAnswer;
        // The visibility query is started before the labels are set and awaited after them. With
        // no window the answer stays false, and Hide is left out.
        if (window_) visibleAnswer.emplace(window_->isVisible());
        // Read once, so the menu line and the tooltip describe the same moment even if the
        // connection changes during the waits below.
        const QString status = statusText();
        const auto& translator = core::Translator::instance();
        status_.item.label = status;
        show_.item.label = translator.translate(QStringLiteral("tray_show"));
        hide_.item.label = translator.translate(QStringLiteral("tray_hide"));
        quit_.item.label = translator.translate(QStringLiteral("tray_quit"));
        bool visible = false;
        if (visibleAnswer) visible = co_await *visibleAnswer;
        if (!self) co_return;
        // A visible window gives status, separator, Show, Hide, separator, Quit. The one separator
        // item appears twice under the same id, which is harmless because it has no action.
        std::vector<const Item*> items = {&status_, &separator_, &show_};
        if (visible) items.push_back(&hide_);
        items.push_back(&separator_);
        items.push_back(&quit_);
        co_await setMenu(std::move(items));
        if (!self) co_return;
        co_await tray_->setToolTip(toolTipFor(status));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) logTrayError(describe(failure));
}

void TrayController::refreshTrayMenu() {
    // Icon and menu are refreshed as separate tasks, so a failure in one does not stop the other.
    spawnGuarded(updateTrayIcon());
    spawnGuarded(buildTrayMenu());
}

QCoro::Task<> TrayController::showMainWindow() {
    QPointer<TrayController> self(this);
    std::exception_ptr failure;
    try {
        if (window_) co_await window_->show();
        // The rebuild asks for the visibility again, so Hide comes and goes with the window.
        if (self) co_await buildTrayMenu();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) logTrayError(describe(failure));
}

QCoro::Task<> TrayController::hideMainWindow() {
    QPointer<TrayController> self(this);
    std::exception_ptr failure;
    try {
        if (window_) co_await window_->hide();
        if (self) co_await buildTrayMenu();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) logTrayError(describe(failure));
}

QCoro::Task<> TrayController::quitApp() {
    // The watchdog belongs to the application, so it fires even if this controller goes.
    auto exit = exitProcess;
    QTimer::singleShot(limits.quitWatchdog, QCoreApplication::instance(), [exit] { exit(0); });
    QPointer<TrayController> self(this);
    // Not awaited: the window can go away at once while the disconnect takes its time, and a
    // failure to hide is logged there without stopping the quit.
    spawnGuarded(hideMainWindow());
    std::exception_ptr failure;
    try {
        // The local copy keeps the function object and its captures alive through the wait, even
        // if connection is replaced or the controller goes meanwhile.
        auto disconnect = connection.disconnectVpn;
        co_await disconnect();
        if (self && window_) co_await window_->destroy();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) logTrayError(describe(failure));
        // A failed disconnect or destroy ends the process at once instead of waiting for the
        // watchdog. After success nothing here calls exit, and the watchdog stays armed.
        exit(0);
    }
}

QCoro::Task<> TrayController::setWindowTitle(const core::Translator& translator) {
    try {
        if (window_) co_await window_->setTitle(translator.appDisplayName());
    } catch (...) {
        // The title is cosmetic.
    }
}

const TrayController::Item* TrayController::itemWithId(int id) const {
    for (const Item* item : {&status_, &separator_, &show_, &hide_, &quit_}) {
        if (item->item.id != id) continue;
        const bool inMenu =
            std::find(currentMenu_.begin(), currentMenu_.end(), id) != currentMenu_.end();
        // A known id that is not in the installed menu is refused, so a late click on Hide does
        // nothing once a menu without it is in place.
        return inMenu ? item : nullptr;
    }
    return nullptr;
}

void TrayController::onTrayIconMouseDown() { spawnGuarded(showMainWindow()); }

void TrayController::onTrayIconRightMouseDown() {
    QPointer<TrayController> self(this);
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures would die with this temporary lambda at the first suspension.
    spawnGuarded([](QPointer<TrayController> self) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            if (self) co_await self->tray().popUpContextMenu();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && self) self->logTrayError(describe(failure));
    }(self));
}

void TrayController::onTrayMenuItemClick(int id) {
    const Item* item = itemWithId(id);
    // The status line and the separator have no action, so clicks on them end here, as do unknown
    // ids.
    if (item && item->action) spawnGuarded(item->action());
}

// The slot keeps ownership; the raw pointer is valid while a shared owner remains.
TrayController* trayController() { return controllerSlot.get().get(); }

void installTrayController(std::shared_ptr<TrayController> controller) {
    controllerSlot.set(std::move(controller));
}

QCoro::Task<> setUpTray(platform::WindowService* window, TrayConnection connection) {
    // A controller installed beforehand is kept, and just its window and connection are replaced
    // below.
    if (!trayController()) {
        installTrayController(
            std::make_shared<TrayController>(platform::makeTrayService(), window));
    }
    // This shared copy keeps the controller alive until the await at the end finishes, even if
    // another one is installed meanwhile.
    std::shared_ptr<TrayController> controller = controllerSlot.get();
    controller->setWindow(window);
    // Must come before setUpTray(), whose icon update reads these hooks.
    controller->connection = std::move(connection);
    QPointer<TrayController> weak(controller.get());
    // The hook holds a weak pointer, so the environment does not keep the controller alive and a
    // call after its end does nothing.
    kitEnvironment().refreshTrayMenu = [weak] {
        if (weak) weak->refreshTrayMenu();
    };
    auto& translator = core::Translator::instance();
    // Start-up may run again in the same context; wire the title and menu updates once.
    if (!controller->property("textsWired").toBool()) {
        controller->setProperty("textsWired", true);
        // With the controller as context object, Qt drops the connection when the controller is
        // destroyed.
        QObject::connect(&translator, &core::Translator::textsRefreshed, controller.get(),
                         [weak, &translator] {
                             if (!weak) return;
                             spawnGuarded(weak->setWindowTitle(translator));
                             spawnGuarded(weak->buildTrayMenu());
                         });
    }
    spawnGuarded(controller->setWindowTitle(translator));
    co_await controller->setUpTray();
}

}  // namespace kestro::ui_kit
