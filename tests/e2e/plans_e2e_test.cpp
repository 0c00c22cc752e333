#include "app/account/user_model.h"
#include "app/core/base/secure_store.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/route_redirect.h"
#include "app/core/startup/app_root.h"
#include "app/core/startup/shared_models.h"
#include "app/membership/access_model.h"
#include "app/membership/pages/check_in_card.h"
#include "app/membership/pages/my_plans_page.h"
#include "app/membership/pages/plan_access_row.h"
#include "app/membership/pages/plan_tile.h"
#include "app/membership/plan_access.h"
#include "app/membership/store_model.h"
#include "app/platform/secure_storage.h"
#include "engine/engine_context.h"
#include "engine/engine_view.h"
#include "engine/messenger.h"
#include "engine/plugin_registry.h"
#include "host/app_library.h"
#include "host/host_profile.h"
#include "host/host_strings.h"
#include "host/main_window.h"
#include "tests/host/helper_daemon_fixture.h"
#include "tests/support/data_directories.h"
#include "tests/support/loopback_profile.h"
#include "tests/support/run_task.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace kestro {
namespace {

using namespace std::chrono_literals;

// The host program with the application library and the test service in this process.
class PlansEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        service.configContent().config.insert(QStringLiteral("en"), R"({"checkin_status":"on"})");
        ASSERT_TRUE(service.start()) << service.error().toStdString();
        auto profile = testing::loopbackProfile(service);
        profile["packet_tunnel"] = true;
        const QString profilePath = home.filePath(QStringLiteral("profile.json"));
        QFile file(profilePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(profile.dump()));
        file.close();
        qputenv("KESTRO_PROFILE", profilePath.toUtf8());

        core::setSecureStorage(std::make_shared<platform::MemorySecureStorage>());
        window = std::make_unique<host::MainWindow>();
        QString profileError;
        const auto hostProfile = host::HostProfile::read(&profileError);
        ASSERT_TRUE(hostProfile) << profileError.toStdString();
        window->awake(&messenger, &plugins, *hostProfile, host::HostStrings());
        library =
            std::make_unique<host::AppLibrary>(testing::binDir() + QStringLiteral("/libApp.so"));
        QString error;
        ASSERT_TRUE(library->load(&error)) << error.toStdString();
        context.messenger = &messenger;
        context.view = window->engineView();
        context.plugins = &plugins;
        window->engineView()->runEntry([this] { library->run(&context); });
        window->show();
        ASSERT_TRUE(reachFirstScreen());
    }

    // Agrees to the consent question and waits for the home screen.
    bool reachFirstScreen() {
        return testing::spinUntil(
            [this] {
                for (auto* dialog : window->findChildren<core::PrivacyConsentDialog*>()) {
                    for (auto* button : dialog->findChildren<QAbstractButton*>()) {
                        if (button->isVisible() &&
                            button->objectName() == QLatin1String("confirm_delete_button")) {
                            button->click();
                        }
                    }
                }
                auto* router = core::AppRouter::current();
                return router && core::appInitialized().hasFired() &&
                       router->currentRouteName() == QLatin1String("home");
            },
            30s);
    }

    template <typename T>
    QList<T*> shown(const char* name = nullptr) const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<T*> out;
        const auto all =
            name ? window->findChildren<T*>(QLatin1String(name)) : window->findChildren<T*>();
        for (auto* widget : all) {
            if (widget->isVisibleTo(window.get())) out << widget;
        }
        return out;
    }
    QStringList dialogTitles() const {
        QStringList out;
        for (auto* label : shown<QLabel>("dialogTitle")) out << label->text();
        for (auto* label : shown<QLabel>("confirmTitle")) out << label->text();
        return out;
    }
    membership::PlanAccessRow* row(const QString& oid) const {
        for (auto* row : shown<membership::PlanAccessRow>()) {
            if (row->access()->oid == oid) return row;
        }
        return nullptr;
    }
    void clickShown(const char* name) {
        QPushButton* button = nullptr;
        ASSERT_TRUE(testing::spinUntil([&] {
            const auto buttons = shown<QPushButton>(name);
            button = buttons.isEmpty() ? nullptr : buttons.last();
            return button != nullptr;
        })) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QTemporaryDir home;
    testing::ScopedDataDirectories folders{home.path()};
    testservice::TestService service;
    engine::Messenger messenger;
    engine::PluginRegistry plugins;
    engine::EngineContext context;
    std::unique_ptr<host::MainWindow> window;
    std::unique_ptr<host::AppLibrary> library;
};

TEST_F(PlansEndToEnd, SwitchesPlansChecksInAndEmptiesBothModelsOnSignOut) {
    const auto& models = core::sharedModels();
    // Signed in with a token the service issued, as the sign-in's status refresh and plan
    // load do.
    const QString token =
        service.accounts().issueToken(QStringLiteral("tester"), QStringLiteral("e2e-device"));
    ASSERT_FALSE(token.isEmpty());
    account::UserStatusOptions signIn;
    signIn.token = token;
    signIn.withDevices = true;
    ASSERT_TRUE(testing::runTask(account::refreshUserStatus(*models.user, signIn)));
    ASSERT_TRUE(models.user->isLoggedInAndValid());
    ASSERT_TRUE(testing::runTask(membership::loadMyPlans(token, *models.access)));
    ASSERT_EQ(models.access->enabledAccesses().size(), 2u);
    ASSERT_TRUE(testing::runTask(membership::loadStorePlans(*models.store, QString(), token)));
    ASSERT_FALSE(models.store->vipPlans().empty());

    // "myPlans": the other enabled plan becomes the current one.
    core::AppRouter::current()->push(QStringLiteral("/myPlans"));
    ASSERT_TRUE(testing::spinUntil([&] { return row(QStringLiteral("1001-2")) != nullptr; }));
    EXPECT_EQ(row(QStringLiteral("1001-1"))->kind(), membership::PlanAccessRowKind::Current);
    QTest::mouseClick(row(QStringLiteral("1001-2")), Qt::LeftButton);
    ASSERT_TRUE(
        testing::spinUntil([&] { return dialogTitles().contains("Switch to this plan?"); }));
    clickShown("confirm_delete_button");
    ASSERT_TRUE(testing::spinUntil([&] { return dialogTitles().contains("Plan switched"); }))
        << dialogTitles().join(',').toStdString();
    clickShown("popup_dismiss_button");
    ASSERT_TRUE(testing::spinUntil([&] {
        auto* current = row(QStringLiteral("1001-2"));
        return current && current->kind() == membership::PlanAccessRowKind::Current &&
               current->marked() && dialogTitles().isEmpty();
    }));
    EXPECT_EQ(row(QStringLiteral("1001-1"))->kind(), membership::PlanAccessRowKind::Enabled);
    EXPECT_EQ(models.user->user()->oid, "1001-2");

    // The home screen does not place the check-in tile yet: the tile on its own, with the
    // app's own hooks, shows its dialogs on the root navigator.
    core::AppRouter::current()->pop();
    membership::CheckInCard card(models.user);
    card.show();
    QTest::mouseClick(card.tile(), Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] { return dialogTitles().contains("Checked in"); }))
        << dialogTitles().join(',').toStdString();
    QStringList paragraphs;
    for (auto* label : shown<QLabel>("dialogParagraph")) paragraphs << label->text();
    EXPECT_EQ(paragraphs, (QStringList{"You have checked in 1 of 3 times today."}));
    EXPECT_EQ(card.tile()->valueText(), QStringLiteral("1/3"));
    clickShown("popup_dismiss_button");

    // Sign-out empties both models.
    ASSERT_TRUE(testing::runTask(account::logout(*models.user)));
    EXPECT_FALSE(models.user->user());
    EXPECT_TRUE(models.access->enabledAccesses().empty());
    EXPECT_TRUE(models.access->disabledAccesses().empty());
    EXPECT_TRUE(models.store->vipPlans().empty());
    EXPECT_TRUE(models.store->pointsPlans().empty());
}

}  // namespace
}  // namespace kestro
