/*
 * Runs device registration against a test service and checks what it leaves behind: the body sent,
 * the "version" preference and the recorded first_open events. A table test covers the choice of
 * registration type by itself. The fixture's cases then put a version in the store, register once
 * and read the results back. The stored version has to be set before registering, since the type
 * is worked out by comparing it with the running version and build.
 */
#include "app/core/base/analytics_service.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/startup/device_registration.h"
#include "app/core/startup/register_services.h"
#include "app/platform/secure_storage.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"
#include "tests/support/run_task.h"
#include "testservice/test_service.h"

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using kestro::testing::runTask;
using testservice::HttpAnswer;
using testservice::TestService;

const QString kPath = QStringLiteral("/api/v3/device/register");

TEST(RegistrationType, FollowsTheStoredVersionAndBuild) {
    struct Case {
        std::optional<QString> stored;
        const char* version;
        const char* build;
        std::optional<QString> expected;
    };
    // An empty result means neither new nor update. Version and build both count: "2.0.9+7" is an
    // update on its version although the build is equal, and "2.1.0+6" on its build although the
    // version is equal.
    const std::vector<Case> cases = {
        {std::nullopt, "2.1.0", "7", QStringLiteral("new")},
        {QStringLiteral("2.0.9+7"), "2.1.0", "7", QStringLiteral("update")},
        {QStringLiteral("2.1.0+6"), "2.1.0", "7", QStringLiteral("update")},
        {QStringLiteral("2.1.0"), "2.1.0", "7", std::nullopt},      // no stored build
        {QStringLiteral("2.1.0+7"), "2.1.0", "7", std::nullopt},    // unchanged
        {QStringLiteral("2.1.0+8"), "2.1.0", "7", std::nullopt},    // lower build
        {QStringLiteral("2.1.0+x"), "2.1.0", "7", std::nullopt},    // unreadable build
        {QStringLiteral("3.0.0+9"), "2.1.0", "9", std::nullopt},    // downgrade
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(registrationType(c.stored, QString::fromLatin1(c.version),
                                   QString::fromLatin1(c.build)),
                  c.expected);
    }
}

// The registry of a context of its own, its client pointed at the test service.
class DeviceRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        // The profile names the test service's CA file, so it must be set before the root
        // certificates are installed from it.
        setDeploymentProfile(DeploymentProfile(
            Json{{"root_certificates", {TestService::caCertificatePath().toStdString()}}}));
        service::installProfileRootCertificates();
        setSecureStorage(std::make_shared<platform::MemorySecureStorage>());
        // The lambda holds its own shared pointer to the log, so the log stays alive for the
        // backend even after the fixture's pointer is gone.
        setAnalyticsBackendMaker([log = log_](const CloudAppOptions&) {
            return std::make_unique<RecordingAnalyticsBackend>(log);
        });
        ASSERT_TRUE(runTask(registerServices()));
        store_ = readyPreferenceStore();
        ASSERT_NE(store_, nullptr);
        // With no stored version, each case begins as a first start unless it calls store().
        ASSERT_TRUE(runTask(store_->removePreference(QStringLiteral("version"))));

        ASSERT_TRUE(service_.start()) << qPrintable(service_.error());
        const QString host = service_.baseUrl().toString();
        // Stands in for host discovery: the test service is the single listed host, chosen and
        // marked valid by hand.
        service::currentHostList() = {host};
        service::setChosenHost(host);
        service::setValidHost(true);
        current_ = appVersion() + QLatin1Char('+') + appBuildNumber();
    }

    void store(const QString& version) {
        ASSERT_TRUE(runTask(store_->setPreference(QStringLiteral("version"), version)));
    }
    std::optional<QString> stored() const {
        return store_->getPreferenceString(QStringLiteral("version"));
    }
    // Also has to pass for a 500 or 404 answer, so a refusal shows in the stored version, not
    // here.
    void registerNow() { ASSERT_TRUE(runTask(registerDevice())); }

    // Gives null JSON both when nothing was sent and when the body does not parse. A null value
    // contains no "type" either, so a missing type means something only beside a hit count or a
    // changed stored version.
    Json lastBody() const {
        const auto requests = service_.requests();
        if (requests.isEmpty()) return nullptr;
        auto parsed = parseJson(requests.back().body);
        return parsed ? *parsed : Json();
    }
    std::vector<QString> registrationEvents() const {
        std::vector<QString> names;
        for (const auto& event : log_->events) {
            if (event.name.startsWith(QLatin1String("first_open"))) names.push_back(event.name);
        }
        return names;
    }

    // The scope refers to the context, so it is declared after it and destroyed before it. Both
    // exist before SetUp registers the services.
    ExecutionContext context_{QStringLiteral("registration-test")};
    ExecutionContext::Scope scope_{context_};
    std::shared_ptr<RecordingAnalyticsBackend::Log> log_ =
        std::make_shared<RecordingAnalyticsBackend::Log>();
    TestService service_;
    PreferenceStore* store_ = nullptr;
    QString current_;
};

TEST_F(DeviceRegistration, FirstStartRegistersAsNewStoresTheVersionAndLogs) {
    registerNow();
    ASSERT_EQ(service_.hits(kPath), 1);
    const Json body = lastBody();
    EXPECT_EQ(body.value("type", ""), "new");
    EXPECT_EQ(fromStd(body.value("bundleId", "")), bundleIdentifier());
    for (const char* signal : {"ds1", "ds2", "ds3", "ds4"}) EXPECT_FALSE(body.contains(signal));
    EXPECT_EQ(stored(), current_);
    EXPECT_EQ(registrationEvents(), std::vector<QString>{"first_open_hub_connected_new"});
}

TEST_F(DeviceRegistration, HigherBuildRegistersAsUpdate) {
    // The version is equal, so only the build can make this an update; the running build must be
    // above 0.
    store(appVersion() + QStringLiteral("+0"));
    registerNow();
    EXPECT_EQ(lastBody().value("type", ""), "update");
    EXPECT_EQ(stored(), current_);
    EXPECT_EQ(registrationEvents(), std::vector<QString>{"first_open_hub_connected_update"});
}

TEST_F(DeviceRegistration, UnchangedVersionSendsNoTypeAndStoresAndLogsNothing) {
    store(current_);
    registerNow();
    // The request still goes out when nothing changed; only its type is left out.
    ASSERT_EQ(service_.hits(kPath), 1);
    EXPECT_FALSE(lastBody().contains("type"));
    EXPECT_EQ(stored(), current_);
    EXPECT_TRUE(registrationEvents().empty());
}

TEST_F(DeviceRegistration, DowngradeStoresTheVersionWithoutAnEvent) {
    // Far above the running version, so no type results, yet the accepted answer replaces it with
    // the lower running version.
    store(QStringLiteral("999.0.0+1"));
    registerNow();
    EXPECT_FALSE(lastBody().contains("type"));
    EXPECT_EQ(stored(), current_);
    EXPECT_TRUE(registrationEvents().empty());
}

TEST_F(DeviceRegistration, FailedOrMalformedAnswerLeavesTheStoredVersion) {
    const std::vector<HttpAnswer> answers = {
        HttpAnswer{500, R"({"message":"down"})"},
        HttpAnswer{404, R"({"message":"no such path"})"},
    };
    for (const auto& answer : answers) {
        // Would count as an update, so an accepted answer would replace it and log an event. It is
        // stored anew for each answer.
        store(QStringLiteral("0.0.1+1"));
        service_.queue(kPath, answer);
        registerNow();
        EXPECT_EQ(stored(), QStringLiteral("0.0.1+1"));
    }
    // One hit for each answer: a failed registration is not sent again within the same call.
    EXPECT_EQ(service_.hits(kPath), 2);
    EXPECT_TRUE(registrationEvents().empty());
}

TEST_F(DeviceRegistration, ProposedDeviceIdIsNeverAdopted) {
    const QString own = deviceId.get();
    service_.queue(kPath, HttpAnswer{200, R"({"data":{"status":"ok","device":"other-device.1"}})"});
    registerNow();
    // The stored version shows that the answer was accepted, so the unchanged id below is not just
    // the result of a failed registration.
    EXPECT_EQ(stored(), current_);
    EXPECT_EQ(deviceId.get(), own);
}

}  // namespace
}  // namespace kestro::core
