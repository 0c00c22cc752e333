/*
 * Checks a DNS speed test from its parts: the query bytes, the statistics over several attempts,
 * the reading of a resolver address, and the timing of one query against a scripted local
 * responder. A timed query either gives a duration or nothing.
 */
#include "app/service/dns_fast_test.h"

#include "tests/support/run_task.h"
#include "testservice/dns_responder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace kestro::service {
namespace {

using namespace std::chrono_literals;
using testservice::DnsReply;

// Infinity stands for an attempt without an answer, so a list of times keeps one entry for each
// attempt.
constexpr double kNoAnswer = std::numeric_limits<double>::infinity();

TEST(DnsFastTest, QueryIsOneRecursiveARecordQuestionOfTwentySevenBytes) {
    const QByteArray query = dnsProbeQuery();
    // The size is 12 bytes of header, 11 of name and 4 of type and class. The name is a length
    // byte and 5 letters, a length byte and 3 letters, then a closing zero, which puts the lengths
    // at 12 and 18 and the zero at 22.
    ASSERT_EQ(query.size(), 27);
    EXPECT_EQ(query.left(12), QByteArray::fromHex("196b01000001000000000000"));
    EXPECT_EQ(quint8(query[12]), 5);
    EXPECT_EQ(quint8(query[18]), 3);
    EXPECT_EQ(quint8(query[22]), 0);
    EXPECT_EQ(query.right(4), QByteArray::fromHex("00010001"));
}

TEST(DnsFastTest, StatisticsLeaveFailedAttemptsOut) {
    struct Case {
        std::vector<double> times;
        int successful;
        double fastest, slowest, average;
    };
    // Sums are divided by the successful attempts only: 20, 40 and 30 add up to 90, and 90 / 3 =
    // 30. Dividing by all five would give 18.
    const Case cases[] = {
        {{kNoAnswer, 12, kNoAnswer, kNoAnswer, kNoAnswer}, 1, 12, 12, 12},
        {{20, kNoAnswer, 40, 30, kNoAnswer}, 3, 20, 40, 30},
        {{5, 6, 7, 8, 9}, 5, 5, 9, 7},
    };
    for (const auto& c : cases) {
        const auto stats = dnsTestStats(c.times);
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->successful, c.successful);
        EXPECT_DOUBLE_EQ(stats->fastest, c.fastest);
        EXPECT_DOUBLE_EQ(stats->slowest, c.slowest);
        EXPECT_DOUBLE_EQ(stats->average, c.average);
    }
    // With no successful attempt there are no statistics at all, so callers must check before
    // reading them.
    EXPECT_FALSE(dnsTestStats({kNoAnswer, kNoAnswer, kNoAnswer, kNoAnswer, kNoAnswer}));
}

TEST(DnsFastTest, ResolverIsANumericIpv4AddressWithAnOptionalPort) {
    const auto plain = parseDnsResolver(QStringLiteral("9.9.9.9"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->address, QHostAddress(QStringLiteral("9.9.9.9")));
    EXPECT_EQ(plain->port, 53);
    const auto withPort = parseDnsResolver(QStringLiteral("127.0.0.1:5353"));
    ASSERT_TRUE(withPort);
    EXPECT_EQ(withPort->port, 5353);
    // Names, IPv6 addresses, non-numeric ports and ports above 65535 are refused. An address
    // without a port gets 53.
    for (const char* bad : {"", "dns.example", "127.0.0.1:x", "127.0.0.1:70000", "::1"}) {
        EXPECT_FALSE(parseDnsResolver(QString::fromLatin1(bad))) << bad;
    }
}

TEST(DnsFastTest, AnyDatagramEndsTheWaitAndSilenceTimesOut) {
    testservice::DnsResponder responder;
    ASSERT_TRUE(responder.listen());
    const DnsResolverAddress resolver{QHostAddress::LocalHost, responder.port()};
    // Replies are used up in the order queued, one for each query below. Garbage ends the wait
    // like a real answer because the content is not checked, only the arrival.
    responder.queue({DnsReply::Kind::Answer, 0ms});
    responder.queue({DnsReply::Kind::Garbage, 0ms});
    responder.queue({DnsReply::Kind::Silence, 0ms});
    responder.queue({DnsReply::Kind::Answer, 400ms});  // later than the limit

    EXPECT_TRUE(testing::runTask(timeDnsQuery(resolver, dnsProbeQuery(), 2s)).value());
    EXPECT_TRUE(testing::runTask(timeDnsQuery(resolver, dnsProbeQuery(), 2s)).value());
    EXPECT_FALSE(testing::runTask(timeDnsQuery(resolver, dnsProbeQuery(), 150ms)).value());
    EXPECT_FALSE(testing::runTask(timeDnsQuery(resolver, dnsProbeQuery(), 150ms)).value());
    // Queries that timed out were sent too, so all four must have arrived, each with the same
    // bytes.
    ASSERT_EQ(responder.queries().size(), 4);
    for (const QByteArray& query : responder.queries()) EXPECT_EQ(query, dnsProbeQuery());
}

}  // namespace
}  // namespace kestro::service
