/*
 * Builds the interface's root widget and runs the privacy consent that leads to the start screen.
 * AppRoot stacks two full-size children, the router's pages below and an overlay above, and
 * answers a language change by sending one event down the widget tree, so routes and models
 * survive it. Consent is a chain of coroutines: showPrivacyConsent presents the dialog, then
 * onPrivacyConsentResult runs the hooks for an agreement and goes on to the start screen. Widgets
 * can be destroyed while these wait, so the page is tracked through a QPointer.
 */
#include "app/core/startup/app_root.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/app_error.h"
#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/language_follower.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/startup/launch_actions.h"
#include "app/core/startup/shared_models.h"
#include "app/engagement/bookmark_store.h"
#include "app/platform/app_links.h"
#include "app/platform/connectivity.h"
#include "app/platform/engine_host.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/confirm_dialog.h"
#include "app/ui_kit/html_paragraph.h"
#include "app/ui_kit/plain_text.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

namespace kestro::core {

namespace {

// The slot itself is const, but consentHooks() hands out a mutable reference to its content, which
// is how the entries get set.
const ContextValue<ConsentHooks> consentHookSlot;

// Null when no store is registered; each user in this file tests for that before calling it.
PreferenceStore* preferenceStore() { return services().find<PreferenceStore>(); }

QWidget* consentContent(const QString& text) {
    if (ui_kit::looksLikeHtml(text)) return new ui_kit::HtmlParagraph(text, Qt::black);
    auto* label = ui_kit::plainLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: black;"));
    return label;
}

}  // namespace

// An explicit colour also suppresses the theme's image. When an image is chosen the surface colour
// still goes with it, because paintEvent needs a fill if the image cannot be loaded.
BackgroundDecoration backgroundDecoration(const ui_kit::AppTheme& theme,
                                          std::optional<QColor> color) {
    if (color) return {std::nullopt, *color};
    if (auto image = theme.pageBackgroundImage()) return {image, theme.surfaceColor()};
    return {std::nullopt, theme.surfaceColor()};
}

AppRoot::AppRoot(std::unique_ptr<platform::AppLinks> links, QWidget* parent)
    : QWidget(parent),
      preferences_(preferenceStore()),
      translator_(&Translator::instance()),
      models_(&sharedModels()),
      content_(new QWidget(this)),
      overlay_(new QWidget(this)),
      links_(std::move(links)) {
    setObjectName(QStringLiteral("appRoot"));
    content_->setObjectName(QStringLiteral("rootNavigatorHost"));
    overlay_->setObjectName(QStringLiteral("overlayLayer"));
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    overlay_->setAttribute(Qt::WA_NoSystemBackground, true);
    // Installed while the layer is still empty: eventFilter learns of content only through child
    // events, so a widget added earlier would leave the layer transparent to the mouse.
    overlay_->installEventFilter(this);
    router_ = new AppRouter(content_, this);
    router_->setOverlay(overlay_);

    models_->bookmarks->loadBookmarks();
    // The platform's network watch loads its back-end on first use; loaded on a turn of its
    // own while the first screen stands, it does not hold up the building of the home page.
    QTimer::singleShot(0, this, [] { platform::connectivity(); });
    // Has to come before the listener starts, which dereferences links_. The member keeps the
    // service alive after the constructor returns.
    if (!links_) links_ = std::make_unique<platform::ChannelAppLinks>(nullptr);
    spawnGuarded(startDeepLinkListener(*links_, this));
    if (preferences_) {
        // The store is passed as a parameter, not captured: the lambda object dies at the end of
        // this statement, while parameters are kept in the coroutine's frame.
        spawnGuarded([](PreferenceStore* store) -> QCoro::Task<> {
            co_await store->setPreferenceBool(QStringLiteral("lastInterstitialAdOpened"), false);
        }(preferences_));
    }

    // Screens follow a language change; the router and the models stay.
    connect(translator_, &Translator::changed, this, &AppRoot::buildFrame);
    // The connection above covers later changes only, so the first frame is built by hand; this
    // takes frameBuilds_ from 0 to 1.
    buildFrame();
    router_->go(kInitLocation);
}

AppRoot::~AppRoot() = default;

// Creates no widgets. Title and locale are set before the event goes out, so whatever reacts to it
// already sees the new locale.
void AppRoot::buildFrame() {
    setWindowTitle(translator_->appDisplayName());
    setLocale(parseLocaleTag());
    ++frameBuilds_;
    // Every screen below re-translates itself (followLanguage); router and models stay.
    QEvent change(QEvent::LanguageChange);
    // Delivered synchronously, and QWidget passes a LanguageChange on to its children, so the tree
    // has handled it before frameRebuilt is emitted.
    QCoreApplication::sendEvent(this, &change);
    update();
    emit frameRebuilt();
}

void AppRoot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Looked up again at each paint, so the update() in buildFrame is enough to show a changed
    // theme background.
    const auto decoration = backgroundDecoration(ui_kit::currentTheme());
    if (decoration.image) {
        const QPixmap pixmap(ui_kit::assetResourcePath(*decoration.image));
        // An image that cannot be loaded gives a null pixmap and falls through to the plain fill
        // below.
        if (!pixmap.isNull()) {
            painter.drawPixmap(rect(), pixmap.scaled(size(), Qt::KeepAspectRatioByExpanding,
                                                     Qt::SmoothTransformation));
            return;
        }
    }
    painter.fillRect(rect(), decoration.color);
}

// No layout manages the two children, so both are fitted here; without this they would keep their
// old size when the window changes.
void AppRoot::resizeEvent(QResizeEvent* event) {
    content_->setGeometry(rect());
    overlay_->setGeometry(rect());
    overlay_->raise();
    QWidget::resizeEvent(event);
}

bool AppRoot::eventFilter(QObject* watched, QEvent* event) {
    // The layer takes input only while something is drawn on it.
    if (watched == overlay_ &&
        (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)) {
        // Counted afresh instead of inferred from the event type: with two widgets on the layer,
        // removing one leaves it non-empty and it must go on taking input.
        const bool empty =
            overlay_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
        overlay_->setAttribute(Qt::WA_TransparentForMouseEvents, empty);
        overlay_->raise();
    }
    return QWidget::eventFilter(watched, event);
}

ConsentHooks& consentHooks() { return consentHookSlot.ref(); }

// A missing store or a flag that was never written counts as not agreed.
bool isPrivacyPolicyAgreed() {
    auto* store = preferenceStore();
    return store && store->getPreferenceBool(kPrivacyPolicyAgreedKey).value_or(false);
}

PrivacyConsentDialog::PrivacyConsentDialog(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("privacyConsentDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Built anew when its texts change (a new language, texts from the server); a change of
    // anything else leaves it as it is. The dialog's result goes through its overlay either way.
    followLanguage(this, [this, layout, shown = QStringList()]() mutable {
        auto& translator = Translator::instance();
        QStringList texts{translator.translate(QStringLiteral("privacy_policy_title")),
                          translator.translate(QStringLiteral("privacy_policy_contents")),
                          translator.translate(QStringLiteral("privacy_policy_agree"))};
        auto* old = findChild<ui_kit::ConfirmDialog*>(QString(), Qt::FindDirectChildrenOnly);
        // The existing dialog is checked too, so the first run builds one whatever the texts are.
        // After that, equal texts leave the open dialog untouched.
        if (old && texts == shown) return;
        shown = texts;
        if (old) {
            old->hide();
            // Detached at once because deleteLater keeps the object until a later event loop turn,
            // and until then findChild would still return the old dialog.
            old->setParent(nullptr);
            old->deleteLater();
        }
        ui_kit::ConfirmDialogOptions options;
        options.title = texts[0];
        options.content = {consentContent(texts[1])};
        options.confirmLabel = texts[2];
        options.showCancel = false;
        layout->addWidget(new ui_kit::ConfirmDialog(std::move(options), this));
    });
}

QCoro::Task<> showPrivacyConsent(QWidget* page, QVariantList failures) {
    logDebug(QStringLiteral("Display privacy policy"));
    QPointer<QWidget> alive(page);
    // Remembered before waiting, because afterwards a null QPointer alone could mean either a
    // destroyed page or a call made without one.
    const bool hadPage = page != nullptr;
    AppRouter* router = AppRouter::current();
    if (!router) {
        // No interface to ask in (it is being torn down): going on would only ask again.
        logDebug(QStringLiteral("privacy consent: no router, nothing to ask"));
        co_return;
    }
    ui_kit::DialogPresentation presentation;
    presentation.barrierDismissible = false;
    presentation.backCloses = false;
    auto answer = co_await ui_kit::DialogOverlay::present(router->rootNavigator(),
                                                          new PrivacyConsentDialog, presentation);
    std::optional<bool> result;
    // An answer that is not a bool is treated like no answer. With no answer, a page that still
    // exists, or a call that had none, goes on with an empty result.
    if (answer && answer->typeId() == QMetaType::Bool) result = answer->toBool();
    // Closed without an answer while its page went: torn down, not declined.
    if (!result && hadPage && !alive) co_return;
    co_await onPrivacyConsentResult(result, alive, std::move(failures));
}

QCoro::Task<> onPrivacyConsentResult(std::optional<bool> result, QWidget* page,
                                     QVariantList failures) {
    QPointer<QWidget> alive(page);
    // False for an empty result as well as for a refusal; both skip straight to the start screen.
    if (result == true) {
        if (auto* analytics = services().find<AnalyticsService>()) {
            analytics->logAnalyticsEvent(QStringLiteral("app_launch_custom"));
        }
        // A copy, so the callables stay alive in this frame while their coroutines are suspended,
        // even if an entry is replaced meanwhile.
        const ConsentHooks hooks = consentHooks();
        // Awaited on its own, so the consent flag is not written until the ad's task has ended.
        co_await hooks.showLaunchAd();

        std::vector<QCoro::Task<>> actions;
        actions.push_back([]() -> QCoro::Task<> {
            auto* store = preferenceStore();
            bool stored = false;
            if (store) stored = co_await store->setPreferenceBool(kPrivacyPolicyAgreedKey, true);
            // A missing store ends up here as well as a failed write, since stored starts out
            // false.
            if (!stored) {
                throw AppError(QStringLiteral("privacy consent could not be stored"));
            }
        }());
        // QCoro tasks start when called, so these overlap and whenAll only waits for them: three
        // tasks normally, two when the helper tool is in use.
        if (!hooks.usesHelperTool()) actions.push_back(hooks.requestVpnAccess());
        actions.push_back(hooks.initNotifications());
        co_await whenAll(std::move(actions));
    }
    auto goToStartScreen = consentHooks().goToStartScreen;
    // If the page was destroyed during the steps above, the hook receives null instead of a
    // dangling pointer.
    co_await goToStartScreen(alive, std::move(failures));
}

}  // namespace kestro::core
