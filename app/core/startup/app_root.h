#pragma once

#include "app/core/base/hook.h"
#include "app/platform/app_links.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace kestro::ui_kit {
class AppTheme;
}

namespace kestro::core {

class AppRouter;
class PreferenceStore;
struct SharedModels;
class Translator;

// A box's fill: an image covering it, else a colour.
struct BackgroundDecoration {
    std::optional<QString> image;
    QColor color;
};
// The given colour, else the theme's page background image, else its surface colour.
[[nodiscard]] BackgroundDecoration backgroundDecoration(const ui_kit::AppTheme& theme,
                                                        std::optional<QColor> color = std::nullopt);

// The root view: it owns the router, holds the shared models and the overlay layer, and
// follows the Translator's language without losing either.
class AppRoot : public QWidget {
    Q_OBJECT
public:
    // `links`: the app-links service (null: none).
    explicit AppRoot(std::unique_ptr<platform::AppLinks> links = nullptr,
                     QWidget* parent = nullptr);
    ~AppRoot() override;

    [[nodiscard]] AppRouter& router() const { return *router_; }
    [[nodiscard]] Translator& translator() const { return *translator_; }
    // The models every screen shares, made with the root.
    [[nodiscard]] const SharedModels& models() const { return *models_; }
    // Full-screen ads, tours and toasts draw here, above every route.
    [[nodiscard]] QWidget* overlayLayer() const { return overlay_; }
    [[nodiscard]] int frameBuilds() const { return frameBuilds_; }

signals:
    void frameRebuilt();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFrame();

    PreferenceStore* preferences_;
    Translator* translator_;
    const SharedModels* models_;
    QWidget* content_;
    QWidget* overlay_;
    AppRouter* router_;
    std::unique_ptr<platform::AppLinks> links_;
    int frameBuilds_ = 0;
};

// What consent needs of the subsystems around it; the composition root sets each entry.
struct ConsentHooks {
    // The interstitial ad of the place "launch".
    std::function<QCoro::Task<>()> showLaunchAd =
        unsetHook("ConsentHooks.showLaunchAd", []() -> QCoro::Task<> { co_return; });
    std::function<QCoro::Task<>()> requestVpnAccess =
        unsetHook("ConsentHooks.requestVpnAccess", []() -> QCoro::Task<> { co_return; });
    std::function<bool()> usesHelperTool =
        unsetHook("ConsentHooks.usesHelperTool", [] { return false; });
    // Notifications set up with the consent flag forced.
    std::function<QCoro::Task<>()> initNotifications =
        unsetHook("ConsentHooks.initNotifications", []() -> QCoro::Task<> { co_return; });
    // The start screen of the "/init" page, with its host failures.
    std::function<QCoro::Task<>(QWidget* page, QVariantList failures)> goToStartScreen = unsetHook(
        "ConsentHooks.goToStartScreen", [](QWidget*, QVariantList) -> QCoro::Task<> { co_return; });

    // Every hook by name, for the wiring check.
    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        visit("showLaunchAd", &ConsentHooks::showLaunchAd);
        visit("requestVpnAccess", &ConsentHooks::requestVpnAccess);
        visit("usesHelperTool", &ConsentHooks::usesHelperTool);
        visit("initNotifications", &ConsentHooks::initNotifications);
        visit("goToStartScreen", &ConsentHooks::goToStartScreen);
    }
};
static_assert(listsEveryHook<ConsentHooks>());
[[nodiscard]] ConsentHooks& consentHooks();

// The preference that records the user's consent to the privacy policy.
inline const QString kPrivacyPolicyAgreedKey = QStringLiteral("privacyPolicyAgreed");
[[nodiscard]] bool isPrivacyPolicyAgreed();

// The consent question: one agree button, no way around it.
class PrivacyConsentDialog : public QWidget {
    Q_OBJECT
public:
    explicit PrivacyConsentDialog(QWidget* parent = nullptr);
};

// Shows the dialog in the page's context and hands its result on; without a router, or
// when the dialog went without an answer together with its page, it ends there.
QCoro::Task<> showPrivacyConsent(QWidget* page, QVariantList failures);
// Agreement stores the flag, asks for VPN access (unless the helper tool asked at start) and
// sets up notifications together; every result then goes on to the start screen.
QCoro::Task<> onPrivacyConsentResult(std::optional<bool> result, QWidget* page,
                                     QVariantList failures);

}  // namespace kestro::core
