#include "app/service/needle_page.h"

#include "app/core/base/deployment_profile.h"
#include "app/service/api_client.h"
#include "tests/app/service/service_fixture.h"
#include "tests/support/run_task.h"
#include "testservice/needle_payload.h"
#include "testservice/test_service.h"

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

using testing::runTask;
using testservice::needleCiphertext;
using testservice::needlePayload;

const QStringList kHosts = {QStringLiteral("https://a.example:8443"),
                            QStringLiteral("tcp://b.example:637")};
// An IV whose Base64 holds "/" and "+", so that escapes of both are exercised.
const QByteArray kSlashIv = QByteArray::fromHex("fbefbeffffffffffffffffffffffffff");

QString escaped(QString text) {
    return text.replace(QLatin1Char('/'), QStringLiteral("\\u002F"))
        .replace(QLatin1Char('+'), QStringLiteral("\\u002b"));
}

// Breaks the text with markup and whitespace every few characters.
QString interrupted(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); i += 7) {
        out += text.mid(i, 7) + (i % 2 ? QStringLiteral("<br/>\n ") : QStringLiteral("</span> <b>"));
    }
    return out;
}

TEST(NeedleHostsFromText, ReadsPayloadsWhateverTheSiteAddedAroundThem) {
    const QString open = needleOpeningMarker();
    const QString close = needleClosingMarker();
    const QString cipher = needleCiphertext(kHosts, kSlashIv);
    ASSERT_TRUE(cipher.contains(QLatin1Char('/')) && cipher.contains(QLatin1Char('+')));
    struct Case {
        const char* name;
        QString page;
        QStringList want;
    };
    const Case cases[] = {
        {"clean", QStringLiteral("<p>x</p>") + needlePayload(kHosts) + QStringLiteral("<p>y</p>"),
         kHosts},
        {"tags and line breaks", open + interrupted(cipher) + close, kHosts},
        {"\\u escapes", QStringLiteral("{\"t\":\"") + open + escaped(cipher) + close + "\"}", kHosts},
        {"character references", open + QString(cipher).replace(QLatin1Char('+'), "&#43;") + close,
         kHosts},
        {"closing marker with its padding", open + cipher + close + QStringLiteral("=="), kHosts},
        {"overlapping payloads",
         needlePayload({kHosts[1], QStringLiteral("https://c.example")}) + " text " +
             needlePayload(kHosts),
         {kHosts[1], QStringLiteral("https://c.example"), kHosts[0]}},
        {"empty pieces", needlePayload({QStringLiteral("|https://d.example||")}),
         {QStringLiteral("https://d.example")}},
        {"no markers", cipher, {}},
        {"undecryptable payload", open + QStringLiteral("!!notbase64!!") + close, {}},
        {"opening marker only", open + cipher, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(needleHostsFromText(c.page), c.want);
    }
}

TEST(NeedleMarkers, AreTheBase64OfTheMarkerTexts) {
    EXPECT_EQ(needleOpeningMarker(), QStringLiteral("cXZubmVlZGxl"));
    EXPECT_EQ(needleClosingMarker(), QStringLiteral("L3F2bm5lZWRsZQ"));
}

class NeedlePageTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_TRUE(service.start()) << service.error().toStdString();
        core::setDeploymentProfile(core::DeploymentProfile(
            core::Json{{"root_certificates",
                        {core::toStd(testservice::TestService::caCertificatePath())}}}));
        installProfileRootCertificates();
    }
    void TearDown() override {
        core::setDeploymentProfile(core::DeploymentProfile());
        ServiceTest::TearDown();
    }
    QString pageUrl(const QString& path) const { return service.baseUrl().toString() + path; }

    testservice::TestService service;
};

TEST_F(NeedlePageTest, FetchesAPageAndFindsItsHosts) {
    service.route("GET", QStringLiteral("/notes/hubs"), [](const testservice::HttpRequest&) {
        return testservice::HttpAnswer{
            200, ("<html><body><div>" + needlePayload(kHosts) + "</div></body></html>").toUtf8(),
            {{"Content-Type", "text/html; charset=utf-8"}}};
    });
    const auto hosts = runTask(fetchNeedlePage(client, pageUrl(QStringLiteral("/notes/hubs"))));
    ASSERT_TRUE(hosts);
    EXPECT_EQ(*hosts, kHosts);
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_FALSE(service.requests()[0].query.hasQueryItem(QStringLiteral("sign")));
}

TEST_F(NeedlePageTest, FailuresYieldNoHosts) {
    service.route("GET", QStringLiteral("/gone"), [](const testservice::HttpRequest&) {
        return testservice::HttpAnswer{404, needlePayload(kHosts).toUtf8()};
    });
    service.route("GET", QStringLiteral("/slow"), [](const testservice::HttpRequest&) {
        return testservice::HttpAnswer{200, needlePayload(kHosts).toUtf8(), {},
                                       std::chrono::milliseconds(2000)};
    });
    const auto gone = runTask(fetchNeedlePage(client, pageUrl(QStringLiteral("/gone"))));
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->isEmpty());
    const auto slow = runTask(fetchNeedlePage(client, pageUrl(QStringLiteral("/slow")),
                                              std::chrono::milliseconds(200)));
    ASSERT_TRUE(slow);
    EXPECT_TRUE(slow->isEmpty());
}

}  // namespace
}  // namespace kestro::service
