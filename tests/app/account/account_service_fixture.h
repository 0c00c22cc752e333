#pragma once

#include "app/core/base/deployment_profile.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"
#include "tests/app/account/account_fixture.h"
#include "testservice/api_signature.h"
#include "testservice/test_service.h"

namespace kestro::account {

// The account state against the test service on 127.0.0.1, its host chosen.
class AccountServiceTest : public AccountTest {
protected:
    static testservice::TestServiceOptions signedServiceOptions() {
        testservice::TestServiceOptions options;
        options.signing = testservice::testSigningValues();
        return options;
    }

    void SetUp() override {
        core::setDeploymentProfile(core::DeploymentProfile(core::Json{
            {"root_certificates", {testservice::TestService::caCertificatePath().toStdString()}}}));
        service::installProfileRootCertificates();
        ASSERT_TRUE(service_.start()) << qPrintable(service_.error());
        const QString host = service_.baseUrl().toString();
        service::serverApiVersion.set(QStringLiteral("3"));
        service::currentHostList() = {host};
        service::setChosenHost(host);
        service::setValidHost(true);
        client().setSigning(testservice::testSigningValues());
        model_ = restoredModel();
    }
    void TearDown() override {
        // Calls still on their way end against this test's service: one left over would
        // otherwise fail against a closed port while a later test runs and report there.
        const std::weak_ptr<service::ApiClient> held = client().weak_from_this();
        (void)testing::spinUntil([&] { return held.use_count() <= 1; });
        core::setDeploymentProfile(core::DeploymentProfile());
    }

    [[nodiscard]] bool inFlight() {
        return client().freshness().inFlight.value(QStringLiteral("user_status"));
    }
    // The JSON bodies (or query pairs) the service received on `path`, in order.
    [[nodiscard]] std::vector<core::Json> bodiesOf(const QString& path) const {
        std::vector<core::Json> bodies;
        for (const auto& request : service_.requests()) {
            if (request.path != path) continue;
            auto parsed = core::parseJson(request.body);
            bodies.push_back(parsed ? *parsed : core::Json());
        }
        return bodies;
    }

    testservice::TestService service_{signedServiceOptions()};
    std::unique_ptr<UserModel> model_;
};

}  // namespace kestro::account
