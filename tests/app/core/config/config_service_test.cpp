/*
 * Runs the remote configuration and translation code against a local HTTPS test service, so that
 * real requests, replies and JSON pass through it. HttpConfigPorts replaces the in-memory
 * apiRequest of its base with network calls and keeps the rest of the fake state. The fixture
 * starts the service, adds its routes and installs the ports before a test calls fetch(). Tests
 * then steer the served content through content_ and check the resulting RemoteConfig, the
 * recorded port state and the service's hit counts.
 */
#include "app/core/base/language_values.h"
#include "app/core/base/signal_or_gone.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "tests/app/core/config/fake_config_ports.h"
#include "tests/support/run_task.h"
#include "testservice/config_routes.h"
#include "testservice/test_service.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using kestro::testing::runTask;
using kestro::testing::spinUntil;
using testing::FakeConfigPorts;
using testservice::ConfigContent;
using testservice::HttpAnswer;
using testservice::TestService;

// Ports whose requests reach the test service over HTTPS, trusting only its CA: a REST POST
// with the language in the body, or a legacy GET with it in the query.
class HttpConfigPorts : public FakeConfigPorts {
public:
    explicit HttpConfigPorts(QUrl base) : base_(std::move(base)) {
        // setCaCertificates replaces the list copied from the default configuration instead of
        // adding to it. With VerifyPeer a certificate that does not chain to the test CA ends the
        // handshake, and the request then carries no HTTP status.
        tls_ = QSslConfiguration::defaultConfiguration();
        tls_.setCaCertificates(QSslCertificate::fromPath(TestService::caCertificatePath()));
        tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
    }

    // Read anew on each request, so one ports object can serve both forms within a test.
    bool legacy = false;

    QCoro::Task<Json> apiRequest(ConfigApiCall call) override {
        calls.push_back(call);
        // The language goes into a copy, so the entry in calls keeps the parameters exactly as the
        // caller passed them.
        Json params = call.params;
        params["lang"] = toStd(currentLanguage.get());
        QNetworkReply* reply = nullptr;
        if (legacy) {
            QUrl url = base_.resolved(QUrl(call.legacyPath));
            // Starts from the query already in the path: for "/light/dispatch/v2?cmd=const" the
            // cmd item stays and the parameters are appended to it. Starting from an empty query
            // would lose cmd at setQuery.
            QUrlQuery query(url);
            for (const auto& [key, value] : params.items()) {
                query.addQueryItem(fromStd(key), jsonText(value));
            }
            url.setQuery(query);
            reply = network_.get(request(url));
        } else {
            QNetworkRequest post = request(base_.resolved(QUrl(call.restPath)));
            post.setHeader(QNetworkRequest::ContentTypeHeader,
                           QByteArrayLiteral("application/json"));
            reply = network_.post(post, dumpJson(params).toUtf8());
        }
        // finished is emitted once, so a reply that is already done must skip the wait.
        if (!reply->isFinished()) {
            auto finishing =
                signalOrGone(reply, &QNetworkReply::finished, std::chrono::seconds(10));
            co_await finishing;
        }
        // Without an HTTP response the attribute is an invalid QVariant and toInt gives 0, which
        // interpret() reports as error code 0.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        // The status and body are copied out first; deleteLater then frees the reply once control
        // is back in the event loop.
        reply->deleteLater();
        co_return interpret(status, body);
    }

private:
    QNetworkRequest request(const QUrl& url) const {
        QNetworkRequest request(url);
        request.setSslConfiguration(tls_);
        return request;
    }

    // Turns a reply into the JSON form that callers of apiRequest expect. Success needs both
    // status 200 and a body that is a JSON object; anything else becomes
    // {"error":{"code":status,"message":"request failed"}}. A 503 gives code 503, and a 200 whose
    // body is an array gives an error with code 200.
    static Json interpret(int status, const QByteArray& body) {
        auto parsed = parseJson(body);
        if (status == 200 && parsed && parsed->is_object()) return std::move(parsed).value();
        Json error = Json::object();
        error["code"] = status;
        error["message"] = "request failed";
        Json result = Json::object();
        result["error"] = error;
        return result;
    }

    QUrl base_;
    QSslConfiguration tls_;
    QNetworkAccessManager network_;
};

class ConfigFromService : public ::testing::Test {
protected:
    // Declared before scope_, because members are built in this order and destroyed in reverse:
    // the scope needs a living context at both ends.
    ExecutionContext context_{QStringLiteral("test")};
    ExecutionContext::Scope scope_{context_};
    TestService service_;
    std::shared_ptr<ConfigContent> content_ = std::make_shared<ConfigContent>();
    std::shared_ptr<HttpConfigPorts> ports_;

    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // service that did not start.
        ASSERT_TRUE(service_.start()) << service_.error().toStdString();
        testservice::addConfigRoutes(service_.api(), service_.legacy(), content_);
        ports_ = std::make_shared<HttpConfigPorts>(service_.baseUrl());
        setConfigPorts(ports_);
        currentLanguage.set("en");
        // The interval appears only in the English content; the first test expects it back as the
        // number 20.
        content_->config["en"] = R"({"greeting":"hello","config_update_interval":"20"})";
        content_->config["zh_hans"] = R"({"greeting":"你好"})";
        content_->update = R"({"version":"9.9"})";
        content_->lastModified = R"({"config":1700000000000})";
    }

    // Two layers of optional are folded into one: the outer is empty when the task did not finish,
    // the inner when the fetch gave no error. A hang becomes the error "hung", so comparing with
    // nullopt fails for it too.
    std::optional<Error> fetch(FetchConfigOptions options = {}) {
        auto outcome = runTask(fetchRemoteConfig(std::move(options)));
        EXPECT_TRUE(outcome) << "fetchRemoteConfig hung";
        return outcome ? *outcome : std::optional<Error>(Error{"hung", "hung"});
    }
};

TEST_F(ConfigFromService, FetchesAppliesAndStoresBothForms) {
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "rest");
        ports_->legacy = legacy;
        // Dropping the fetch times makes the second round send its own request, and dropping the
        // stored entry means the last check sees what this round wrote.
        ports_->fetched.clear();
        ports_->secureEntries.clear();
        ASSERT_EQ(fetch(), std::nullopt);
        const auto& config = RemoteConfig::current();
        EXPECT_EQ(config.text("greeting"), "hello");
        EXPECT_EQ(config.updateInfo["version"], "9.9");
        EXPECT_EQ(config.refreshIntervalMinutes, 20);
        ASSERT_FALSE(ports_->mergedMarks.empty());
        EXPECT_EQ(ports_->mergedMarks.back().first, (Json{{"config", 1700000000000}}));
        EXPECT_TRUE(ports_->secureEntries.value("serverConfig").contains("hello"));
    }
    // One hit on each path shows that each round used its own form and sent a single request.
    EXPECT_EQ(service_.hits("/api/v3/configurations"), 1);
    EXPECT_EQ(service_.hits("/light/dispatch/v2"), 1);
}

TEST_F(ConfigFromService, RefusedRequestFallsBackToTheStoredAnswer) {
    ASSERT_EQ(fetch(), std::nullopt);
    content_->failWith = 503;
    content_->config["en"] = R"({"greeting":"changed"})";
    // With no fetch time on record needsRefresh answers true, so the request is sent and meets the
    // 503.
    ports_->fetched.clear();
    ports_->hostAnswered = false;  // no host has answered yet: the stored answer serves
    ASSERT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(RemoteConfig::current().text("greeting"), "hello");

    // markFetched did nothing while hostAnswered was false, so this fetch is due as well. Now that
    // a host has answered, the stored answer no longer stands in and the failure is returned.
    ports_->hostAnswered = true;
    const auto error = fetch();
    ASSERT_TRUE(error);
    EXPECT_EQ(ports_->apiVersion, "3");
}

TEST_F(ConfigFromService, LanguageChangedDuringTheRequest) {
    // The first request gets this queued answer after 300 ms, which leaves time to switch the
    // language while it is pending. The repeated request is served from content_.
    service_.queue("/api/v3/configurations",
                   HttpAnswer{200,
                              R"({"data":{"status":"ok","config":{"greeting":"hello"}}})",
                              {},
                              std::chrono::milliseconds(300)});
    auto task = fetchRemoteConfig();
    // The language may change only after the request has reached the service; changed earlier, the
    // first request would already ask for zh_hans.
    ASSERT_TRUE(spinUntil([&] { return service_.hits("/api/v3/configurations") == 1; }));
    currentLanguage.set("zh_hans");
    auto outcome = runTask(std::move(task));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, std::nullopt);
    EXPECT_EQ(RemoteConfig::current().text("greeting"), "你好");
    EXPECT_EQ(RemoteConfig::current().text("currentLang"), "zh_hans");
    // The second hit is the repeat in the new language; the English answer does not remain as the
    // result.
    EXPECT_EQ(service_.hits("/api/v3/configurations"), 2);
}

TEST_F(ConfigFromService, ServerTextsOfTheLanguage) {
    // The served table has one key. The second check below shows that a key it lacks still gets a
    // Chinese text.
    content_->translations["zh_hans"] = R"({"app_crash_error":"服务器错误"})";
    Translator translator(LanguageStart{QStringLiteral("zh_hans"), QStringLiteral("en_US")});
    ASSERT_TRUE(runTask(translator.loadTranslationsAndPosterBackgrounds()));
    EXPECT_EQ(translator.translate("app_crash_error"), "服务器错误");
    EXPECT_EQ(translator.translate("app_crash_title"), "出错了！！！");
}

}  // namespace
}  // namespace kestro::core
