/*
 * Checks that host lists carried between two markers in page text are found, both by the plain
 * text reader and by the fetch that downloads a page first. The text tests build a page from known
 * hosts, disturb it with markup, escapes or sheer size, and compare the returned list with the
 * hosts that went in. The fetch tests run against a local test service, whose CA certificate has
 * to be installed through the deployment profile before a page is requested.
 */
#include "app/service/needle_page.h"

#include "app/core/base/deployment_profile.h"
#include "app/service/api_client.h"
#include "tests/app/service/service_fixture.h"
#include "tests/support/run_task.h"
#include "testservice/needle_payload.h"
#include "testservice/test_service.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace kestro::service {
namespace {

using testing::runTask;
using testservice::needleCiphertext;
using testservice::needlePayload;

const QStringList kHosts = {QStringLiteral("https://a.example:8443"),
                            QStringLiteral("tcp://b.example:637")};
// An IV whose Base64 holds "/" and "+", so that escapes of both are exercised.
const QByteArray kSlashIv = QByteArray::fromHex("fbefbeffffffffffffffffffffffffff");

// One escape has an upper case hex digit and the other a lower case one, so the reader has to
// accept both. The argument is a copy, which replace changes in place.
QString escaped(QString text) {
    return text.replace(QLatin1Char('/'), QStringLiteral("\\u002F"))
        .replace(QLatin1Char('+'), QStringLiteral("\\u002b"));
}

// Breaks the text with markup and whitespace every few characters.
QString interrupted(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); i += 7) {
        // The step of 7 makes i even and odd in turn: i = 0 adds the span text, i = 7 the line
        // break, i = 14 the span text again. The last chunk gets markup too, so a closing marker
        // put after it follows a tag.
        out += text.mid(i, 7) + (i % 2 ? QStringLiteral("<br/>\n ") : QStringLiteral("</span> <b>"));
    }
    return out;
}

TEST(NeedleHostsFromText, ReadsPayloadsWhateverTheSiteAddedAroundThem) {
    const QString open = needleOpeningMarker();
    const QString close = needleClosingMarker();
    const QString cipher = needleCiphertext(kHosts, kSlashIv);
    // Without both characters in the cipher, the escape and character reference cases would
    // replace nothing and pass without testing anything.
    ASSERT_TRUE(cipher.contains(QLatin1Char('/')) && cipher.contains(QLatin1Char('+')));
    struct Case {
        const char* name;
        QString page;
        QStringList want;
    };
    // The wanted lists also fix the order: hosts come in order of first appearance and a repeat is
    // dropped. In the overlapping case the payloads hold b, c and then a, b, which gives b, c, a.
    // Text without a complete pair of markers, or with a payload that can't be decrypted, gives an
    // empty list.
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

// Pages that sites or an attacker can make large: each must be read in one linear pass.
TEST(NeedleHostsFromText, ReadsLargeHostilePagesInOnePass) {
    const QString open = needleOpeningMarker();
    const QString close = needleClosingMarker();
    const QString cipher = needleCiphertext(kHosts);
    QStringList manyHosts;
    for (int i = 0; i < 50'000; ++i) manyHosts << QStringLiteral("https://h%1.example").arg(i);
    struct Case {
        const char* name;
        QString page;
        QStringList want;
    };
    // The sizes come from the repeats: 5 characters times 100,000 plus 9 times 60,000 is 1,040,000
    // characters of tags, and 12 times 90,000 is 1,080,000 of markers. The last case lists each of
    // its 50,000 hosts twice, so dropping repeats must not search the whole result for each host.
    const Case cases[] = {
        {"a megabyte of unclosed tags inside the payload",
         open + cipher.left(10) + QStringLiteral("<div>").repeated(100'000) + cipher.mid(10) +
             QStringLiteral("<span><b>").repeated(60'000) + close,
         kHosts},
        {"a megabyte of opening markers", open.repeated(90'000) + cipher, {}},
        {"a payload of fifty thousand hosts", needlePayload(manyHosts + manyHosts), manyHosts},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(needleHostsFromText(c.page), c.want);
    }
}

TEST(NeedleHostsFromText, RefusesAPageOverTheLimitWhole) {
    const QString payload = needlePayload(kHosts);
    // The filler brings the page to exactly kMaxNeedlePageLength, which is still read. One more
    // space refuses it, although the payload stands complete at the start.
    const QString filler = QString(kMaxNeedlePageLength - payload.size(), u' ');
    EXPECT_EQ(needleHostsFromText(payload + filler), kHosts);
    EXPECT_TRUE(needleHostsFromText(payload + filler + u' ').isEmpty());
}

// The markup of a payload is only text to drop: nothing it names is opened.
TEST(NeedleHostsFromText, OpensNoFileThatThePayloadMarkupNames) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sheet = dir.filePath(QStringLiteral("page.css"));
    const QString image = dir.filePath(QStringLiteral("logo.png"));
    // The files must exist, or an attempt to open them would fail and leave no event to see.
    for (const QString& path : {sheet, image}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("b { color: red }");
    }
    // The watch starts after the files are written, so the test's own opens are not counted. It is
    // non-blocking because the read below expects an empty queue and would otherwise wait forever.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(),
                                IN_OPEN | IN_ACCESS),
              0);
    const QString cipher = needleCiphertext(kHosts);
    const QString page = needleOpeningMarker() + QStringLiteral("<link rel=\"stylesheet\" href=\"file://") +
                         sheet + QStringLiteral("\"><img src=\"") + image + QStringLiteral("\">") +
                         cipher + needleClosingMarker();
    EXPECT_EQ(needleHostsFromText(page), kHosts);
    char events[4096];
    // An empty queue makes read return -1; one event or more would return a positive byte count.
    EXPECT_LT(read(watch, events, sizeof events), 1) << "a file named by the page was opened";
    ::close(watch);
}

// Literals pin the markers, since tests that build pages with the marker functions would follow a
// change unnoticed. The closing marker has 14 characters, two short of a multiple of four, so it
// stands without its padding; a page may still carry the "==".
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
    // The profile is global, so an empty one is put back for the tests that follow.
    void TearDown() override {
        core::setDeploymentProfile(core::DeploymentProfile());
        ServiceTest::TearDown();
    }
    // The path has to begin with a slash, as it is appended to the base address as it stands.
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
    // A page is fetched as a plain address, without the signature parameter of an API call.
    EXPECT_FALSE(service.requests()[0].query.hasQueryItem(QStringLiteral("sign")));
}

TEST_F(NeedlePageTest, FailuresYieldNoHosts) {
    // The body holds a valid payload, so an empty result can only come from the status being
    // judged.
    service.route("GET", QStringLiteral("/gone"), [](const testservice::HttpRequest&) {
        return testservice::HttpAnswer{404, needlePayload(kHosts).toUtf8()};
    });
    // The answer is good but comes after 2000 ms, ten times the 200 ms limit given below. Both
    // failures end as an empty list, not as a missing result.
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
