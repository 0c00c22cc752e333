#pragma once

#include "app/account/account_timings.h"
#include "app/account/forced_logout.h"
#include "app/account/pages/devices_page.h"
#include "app/account/pages/login_page.h"
#include "app/core/routing/page_presence.h"
#include "app/core/base/device_facts.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/route_hooks.h"
#include "app/core/routing/route_redirect.h"
#include "app/core/routing/route_table.h"
#include "app/membership/access_model.h"
#include "app/ui_kit/dialog_overlay.h"
#include "tests/app/account/account_service_fixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QTest>

namespace kestro::account {

// The account screens in a window of their own with the router, against the test service.
// "home", "code" and "recoverUsername" are plain stand-ins that record their arguments.
class AccountPagesTest : public AccountServiceTest {
protected:
    // The base class goes first, and the routes are registered before goNamed("home"), which
    // already needs a factory. The factories read model_ when a page is opened, not when they are
    // registered.
    void SetUp() override {
        AccountServiceTest::SetUp();
        core::deviceId.set(QStringLiteral("this-device"));
        window_.resize(420, 720);
        router_ = new core::AppRouter(&window_, &window_);
        core::appInitialized().fire();
        core::routeHooks().isLoggedInAndValid = [this] {
            return model_ && model_->isLoggedInAndValid();
        };
        for (const char* name : {"home", "code", "recoverUsername", "qrLoginScanner"}) {
            // Each factory captures its own copy of the name, so every entry in opened_ carries
            // the route that was really opened.
            const QString route = QString::fromLatin1(name);
            core::registerRouteScreen(route, [this, route](const QVariantMap& arguments) {
                // Records one entry for each page built, not for each time a page becomes visible
                // again. SetUp itself causes the first entry, "home".
                opened_.append({route, arguments});
                auto* page = new QWidget;
                page->setObjectName(route + QStringLiteral("Screen"));
                return page;
            });
        }
        core::registerRouteScreen(QStringLiteral("login"), [this](const QVariantMap& arguments) {
            return new LoginPage({model_.get(), &access_, nullptr}, arguments);
        });
        core::registerRouteScreen(QStringLiteral("unbind"), [this](const QVariantMap& arguments) {
            return new DevicesPage(model_.get(), arguments);
        });
        accountHooks().forceLogout = [this](const QString&) {
            return forceLogout(*model_, router_->contextWidget());
        };
        router_->goNamed(QStringLiteral("home"));
        window_.show();
    }
    // Pages hold a plain pointer to the model, so those still waiting for deletion are destroyed
    // before the base class tears down.
    void TearDown() override {
        flushDeletes();
        AccountServiceTest::TearDown();
    }

    static void flushDeletes() {
        // Runs pending deleteLater() calls now instead of waiting for an event loop to reach them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The widget of the topmost page of the shell (dialogs left out).
    [[nodiscard]] QWidget* topPage() const {
        auto* shell = router_->shellNavigator();
        return shell && shell->currentRoute() ? shell->currentRoute()->widget() : nullptr;
    }
    template <typename T>
    [[nodiscard]] T* top() const {
        // Null when the top page is of another type, so a test can use this to check which screen
        // it reached.
        return qobject_cast<T*>(topPage());
    }
    // The dialogs open on the root navigator, oldest first.
    [[nodiscard]] QList<ui_kit::DialogOverlay*> dialogs() const {
        // Closed overlays can linger as children of the window until their deferred deletion runs.
        flushDeletes();
        QList<ui_kit::DialogOverlay*> open;
        for (auto* overlay : window_.findChildren<ui_kit::DialogOverlay*>()) {
            // An overlay may still exist while its route has already ended, for example during
            // closing. Counting only active routes makes dialogs().isEmpty() mean that nothing is
            // open to the user.
            if (overlay->route() && overlay->route()->isActive()) open << overlay;
        }
        return open;
    }
    // The title of a dialog, empty when it has none.
    [[nodiscard]] static QString titleOf(const ui_kit::DialogOverlay* dialog) {
        auto* title = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"));
        return title ? title->text() : QString();
    }
    // Clicks a dialog's button by object name.
    static void press(ui_kit::DialogOverlay* dialog, const char* name) {
        auto* button = dialog->findChild<QAbstractButton*>(QLatin1String(name));
        // Ends only this helper; the calling test goes on after the recorded failure.
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    [[nodiscard]] QString routeName() const { return router_->currentRouteName(); }
    static QString text(const char* key) {
        return core::Translator::instance().translate(QString::fromLatin1(key));
    }

    QWidget window_;
    core::AppRouter* router_ = nullptr;
    membership::AccessModel access_;
    QList<QPair<QString, QVariantMap>> opened_;
};

}  // namespace kestro::account
