#pragma once

#include "app/account/account_hooks.h"
#include "app/account/user_model.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/config/config_ports.h"
#include "app/core/config/translator.h"
#include "app/service/api_client.h"
#include "app/service/config_port_road.h"
#include "app/service/host_state.h"
#include "tests/app/account/account_fixture.h"
#include "testservice/api_signature.h"
#include "testservice/test_service.h"

#include <QLocale>

namespace kestro::membership {

using core::Json;
using testing::runTask;

// The account test's context with the test service on 127.0.0.1 as the chosen host, the
// bundled texts, a signed-in user (the test service's account "tester", uid 1001) and hooks
// that record the forced sign-outs.
class MembershipTest : public account::AccountTest {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        core::setDeploymentProfile(core::DeploymentProfile(Json{
            {"root_certificates", {testservice::TestService::caCertificatePath().toStdString()}}}));
        service::installProfileRootCertificates();
        ASSERT_TRUE(service_.start()) << qPrintable(service_.error());
        const QString host = service_.baseUrl().toString();
        service::serverApiVersion.set(QStringLiteral("3"));
        service::currentHostList() = {host};
        service::setChosenHost(host);
        service::setValidHost(true);
        client().setSigning(testservice::testSigningValues());
        ASSERT_TRUE(runTask(core::Translator::instance().builtInTextsLoaded()));
        token_ =
            service_.accounts().issueToken(QStringLiteral("tester"), QStringLiteral("test-device"));
        ASSERT_FALSE(token_.isEmpty());
        model_ = restoredModel();
        model_->setUser(signedInUser());
        auto& hooks = account::accountHooks();
        hooks.viewUserModel = [this] { return model_.get(); };
        hooks.forceLogout = [this](const QString& message) {
            forcedLogouts_.append(message);
            return hasNavigator_;
        };
    }
    void TearDown() override {
        core::configPortHooks() = core::ConfigPortHooks();
        core::setDeploymentProfile(core::DeploymentProfile());
        QLocale::setDefault(QLocale::c());
    }

    // The test service's account with its sign-in token, the oid of its first sample
    // entitlement and 1 GiB left.
    account::UserAccount signedInUser() const {
        auto user = validUser(QStringLiteral("1001"));
        user.token = token_;
        user.oid = QStringLiteral("1001-1");
        user.flow = 1073741824.0;
        return user;
    }

    // Serves `texts` (a JSON object) as the server's English texts and loads them through the
    // service road, as the application does once a host has answered.
    void loadServerTexts(const Json& texts) {
        core::configPortHooks() = service::configPortRoad();
        service_.configContent().translations.insert(QStringLiteral("en"),
                                                     core::dumpJson(texts).toUtf8());
        ASSERT_TRUE(runTask(core::Translator::instance().loadTranslationsAndPosterBackgrounds()));
    }

    testservice::TestService service_{serviceOptions()};
    QString token_;
    std::unique_ptr<account::UserModel> model_;
    QStringList forcedLogouts_;
    bool hasNavigator_ = true;

private:
    static testservice::TestServiceOptions serviceOptions() {
        testservice::TestServiceOptions options;
        options.signing = testservice::testSigningValues();
        return options;
    }
};

}  // namespace kestro::membership
