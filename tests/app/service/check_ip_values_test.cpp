/*
 * Checks the values behind an IP check page and the connection probe that goes with it. The first
 * tests cover pure readers: target lists from JSON, organisation, position and address texts, and
 * country tables. The last test opens real TLS connections on the local machine, and needs the
 * test root certificate installed before its first probe.
 */
#include "app/service/check_ip_values.h"

#include "app/service/api_client.h"
#include "app/service/check_ip_probe.h"
#include "tests/support/run_task.h"
#include "testservice/test_service.h"

#include <QSslCertificate>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

using core::Json;
using namespace std::chrono_literals;

TEST(CheckIpValues, TargetEntriesParseWithTheirDefaults) {
    struct Case {
        Json entry;
        std::optional<ConnectionTarget> expected;
    };
    // Only name and host are required, and a name of blanks counts as missing. The port may be a
    // number or numeric text and otherwise falls back to 443. The domestic flag is true when
    // absent; "true" sets it and "no" clears it. An entry that is not an object gives no target.
    const Case cases[] = {
        {Json{{"name", " Site "}, {"host", "a.example"}},
         ConnectionTarget{"Site", "a.example", 443, true}},
        {Json{{"name", "S"}, {"host", "a.example"}, {"port", 8443}},
         ConnectionTarget{"S", "a.example", 8443, true}},
        {Json{{"name", "S"}, {"host", "a.example"}, {"port", "8443"}},
         ConnectionTarget{"S", "a.example", 8443, true}},
        {Json{{"name", "S"}, {"host", "a.example"}, {"port", "abc"}},
         ConnectionTarget{"S", "a.example", 443, true}},
        {Json{{"name", "S"}, {"host", "a.example"}, {"domestic", false}},
         ConnectionTarget{"S", "a.example", 443, false}},
        {Json{{"name", "S"}, {"host", "a.example"}, {"domestic", "true"}},
         ConnectionTarget{"S", "a.example", 443, true}},
        {Json{{"name", "S"}, {"host", "a.example"}, {"domestic", "no"}},
         ConnectionTarget{"S", "a.example", 443, false}},
        {Json{{"name", "S"}}, std::nullopt},
        {Json{{"name", " "}, {"host", "a.example"}}, std::nullopt},
        {Json::array(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseConnTarget(c.entry), c.expected) << c.entry.dump();
}

TEST(CheckIpValues, RemoteListKeepsValidEntriesElseTheEightBuiltIns) {
    const auto builtIn = builtInConnTargets();
    ASSERT_EQ(builtIn.size(), 8u);
    EXPECT_EQ(std::count_if(builtIn.begin(), builtIn.end(), [](auto& t) { return t.domestic; }), 4);
    // Bad entries are dropped one by one without spoiling the list: B has no host and 7 is no
    // object, so A and C remain. C shows that its domestic flag survives the parsing.
    const auto kept = connTargetsFromText(QStringLiteral(
        R"([{"name":"A","host":"a.example"},{"name":"B"},7,{"name":"C","host":"c.example","domestic":false}])"));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].name, "A");
    EXPECT_FALSE(kept[1].domestic);
    // Each of these texts yields no usable target, whether it is unreadable, not an array or an
    // array without a valid entry. The built-in list replaces it, so the caller is not left with
    // nothing to test.
    for (const char* text :
         {"", "not json", R"({"name":"A","host":"a"})", R"([{"name":"A"}])", "[]"}) {
        EXPECT_EQ(connTargetsFromText(QString::fromLatin1(text)), builtIn) << text;
    }
    EXPECT_EQ(connTargetsFromText(std::nullopt), builtIn);
}

TEST(CheckIpValues, OrganisationPositionAndIpv6Readers) {
    // Outer blanks are trimmed, then the text is split after the AS number. Without an upper-case
    // "AS" number at the front, asn is empty and, as for "Example Net", the whole text is the
    // name.
    EXPECT_EQ(parseAsnOrg(" AS13335 Cloudflare, Inc. ").asn, "AS13335");
    EXPECT_EQ(parseAsnOrg(" AS13335 Cloudflare, Inc. ").name, "Cloudflare, Inc.");
    EXPECT_EQ(parseAsnOrg("Example Net").asn, "");
    EXPECT_EQ(parseAsnOrg("Example Net").name, "Example Net");
    EXPECT_EQ(parseAsnOrg("as1 lower").asn, "");  // case-sensitive

    EXPECT_EQ(parseLatLon("52.37, 4.89"), std::make_pair(52.37, 4.89));
    // Exactly two numbers are needed; one, three or unreadable parts give no position.
    for (const char* bad : {"", "52.37", "1,2,3", "a,b"}) EXPECT_FALSE(parseLatLon(bad)) << bad;

    // Loopback, the unspecified address and forms that wrap an IPv4 address are not global, nor is
    // plain IPv4. The documentation prefix 2001:db8 does count as global here.
    struct Case {
        const char* address;
        bool global;
    };
    for (const auto& c :
         {Case{"2001:db8::1", true}, Case{"::1", false}, Case{"::", false},
          Case{"::ffff:192.0.2.1", false}, Case{"::192.0.2.1", false}, Case{"192.0.2.1", false}}) {
        EXPECT_EQ(isGlobalIpv6(QHostAddress(QString::fromLatin1(c.address))), c.global)
            << c.address;
    }
}

TEST(CheckIpValues, CountryTablesHoldTheReferenceRows) {
    // Lookups ignore case and outer blanks, as " cd " shows. An unknown code gives an empty name
    // from the table, whereas checkIpCountryName falls back to the code in capitals, so "zz"
    // becomes "ZZ".
    EXPECT_EQ(countryNameTable("AD"), "Andorra");
    EXPECT_EQ(countryNameTable(" cd "), "Congo [DRC]");
    EXPECT_EQ(countryNameTable("gz"), "Gaza Strip");
    EXPECT_EQ(countryNameTable("zz"), "");
    EXPECT_EQ(countryCentroid("cn"), std::make_pair(35.86166, 104.195397));
    EXPECT_EQ(countryCentroid("aq"), std::make_pair(-75.250973, -0.071389));
    EXPECT_FALSE(countryCentroid("zz"));
    EXPECT_EQ(checkIpCountryName(""), "");
    EXPECT_EQ(checkIpCountryName("zz"), "ZZ");
    // An empty second part also drops the comma.
    EXPECT_EQ(placeLine("Amsterdam", ""), "Amsterdam");
    EXPECT_EQ(placeLine("Amsterdam", "North Holland"), "Amsterdam, North Holland");
}

// The API server as "localhost" (trusted), a closed port, and an untrusted TLS server.
TEST(CheckIpProbe, TrustedTargetGivesATimeRefusedAndUntrustedGiveNone) {
    // The probes verify the server certificate, so the root has to be added before the first one;
    // without it the trusted server would give no time either.
    addTrustedRootCertificates(
        QSslCertificate::fromPath(testservice::TestService::caCertificatePath()));
    testservice::TestService trusted;
    ASSERT_TRUE(trusted.start()) << trusted.error().toStdString();
    testservice::TestService untrusted({.identity = testservice::TlsIdentity::Untrusted});
    ASSERT_TRUE(untrusted.start()) << untrusted.error().toStdString();
    // Listening on port 0 lets the system pick a free port. Closing the server again leaves a port
    // number on which connections are refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const int closedPort = closed.serverPort();
    closed.close();

    CheckIpLimits limits;
    limits.targetConnect = 2s;
    limits.targetHandshake = 2s;
    const auto time = testing::runTask(
        testConnectionTarget({"api", "localhost", trusted.api().port(), true}, limits));
    // Two optionals are nested: the outer one comes from runTask, the inner one from the probe. A
    // refused connection or a rejected certificate is a finished probe, so below the outer one is
    // set and the inner one is empty.
    ASSERT_TRUE(time && *time);
    EXPECT_GE(**time, 0);
    const auto refused =
        testing::runTask(testConnectionTarget({"closed", "localhost", closedPort, true}, limits));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
    const auto distrusted = testing::runTask(
        testConnectionTarget({"untrusted", "localhost", untrusted.api().port(), false}, limits));
    ASSERT_TRUE(distrusted);
    EXPECT_FALSE(*distrusted);
}

}  // namespace
}  // namespace kestro::service
