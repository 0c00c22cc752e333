/*
 * Tests the STUN client from the byte level up to whole queries. The parser is fed sample and
 * hand-built datagrams made of a 20-byte header followed by attributes. The timing functions take
 * a random source, so the tests fix the jitter at its two ends and compare exact durations. The
 * query tests run stunQuery against a loopback responder that can answer, drop requests or send
 * answers that must be ignored. There the outer result tells whether the task ended, and the
 * variant inside holds an answer at index 0 or a failure at index 1.
 */
#include "app/service/stun_client.h"

#include "tests/support/run_task.h"
#include "testservice/stun_responder.h"

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

using testing::runTask;
using testservice::StunMode;
using testservice::StunResponder;

// The parser needs this id twice: to match an answer to its request, and to undo the XOR on an
// IPv6 address.
const StunTransactionId kRfcTransaction = {0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34,
                                           0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae};

// The sample responses of RFC 5769 (2.2 and 2.3): SOFTWARE of odd length with its padding
// before XOR-MAPPED-ADDRESS, then MESSAGE-INTEGRITY and FINGERPRINT.
QByteArray rfcSample(bool v6) {
    // The header's length field excludes the header itself. For IPv4 it is 0x3c = 60: 16 bytes of
    // SOFTWARE with padding, 12 of address, 24 of integrity and 8 of fingerprint, which makes an
    // 80-byte datagram.
    const char* text = v6 ? "0101004821 12a442b7e7a701bc34d686fa87dfae"
                            "8022000b7465737420766563746f7220"
                            "002000140002a1470113a9faa5d3f179bc25f4b5bed2b9d9"
                            "00080014a382954e4be67bf11784c97c8292c275bfe3ed41"
                            "80280004c8fb0b4c"
                          : "0101003c2112a442b7e7a701bc34d686fa87dfae"
                            "8022000b7465737420766563746f7220"
                            "0020000800 01a147e112a643"
                            "000800142b91f599fd9e90c38c7489f92af9ba53f06be7d7"
                            "80280004c07d4c96";
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Builds the 20-byte header with type and length in network byte order. The length is written as
// given and not checked, so the caller must pass the size of the attributes it appends, or a wrong
// one on purpose.
QByteArray header(quint16 type, quint16 length, const StunTransactionId& id) {
    // The four zero bytes hold the place of type and length, which are filled in below; the magic
    // cookie follows them.
    QByteArray out = QByteArray::fromHex("00000000") + QByteArray::fromHex("2112a442");
    out[0] = static_cast<char>(type >> 8);
    out[1] = static_cast<char>(type & 0xFF);
    out[2] = static_cast<char>(length >> 8);
    out[3] = static_cast<char>(length & 0xFF);
    return out + QByteArray(reinterpret_cast<const char*>(id.data()), 12);
}

const QByteArray kXorV4 = QByteArray::fromHex("002000080001a147e112a643");

TEST(ParseStunAnswer, ReadsTheRfcSampleResponses) {
    const auto v4 = parseStunAnswer(rfcSample(false), kRfcTransaction);
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->address, QHostAddress(QStringLiteral("192.0.2.1")));
    EXPECT_EQ(v4->port, 32853);

    const auto v6 = parseStunAnswer(rfcSample(true), kRfcTransaction);
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->address, QHostAddress(QStringLiteral("2001:db8:1234:5678:11:2233:4455:6677")));
    EXPECT_EQ(v6->port, 32853);
}

// Each datagram departs from a good answer in one respect where possible, so that a case fails for
// the reason in its name.
TEST(ParseStunAnswer, RejectsWhatIsNotOurSuccessWithAnXorAddress) {
    StunTransactionId other = kRfcTransaction;
    // Flipping one bit of the last byte shows that the comparison reaches the end of the id.
    other[11] ^= 0x01;
    QByteArray badCookie = rfcSample(false);
    // Byte 4 is the first byte of the magic cookie, after two bytes of type and two of length.
    badCookie[4] = 0x00;
    const QByteArray mappedOnly =
        header(0x0101, 12, kRfcTransaction) + QByteArray::fromHex("000100080001a147e112a643");
    // The attribute claims 12 bytes while the message holds 8 after its header.
    const QByteArray pastLength =
        header(0x0101, 12, kRfcTransaction) + QByteArray::fromHex("0020000c0001a147e112a643");
    // Forty bytes are the header, the 16 bytes of SOFTWARE and the 4-byte head of the address
    // attribute, whose value is then missing.
    const QByteArray truncated = rfcSample(false).left(40);
    // Family 2 is IPv6, whose value takes 20 bytes: 4 for family and port, 16 for the address. The
    // attribute has 8, so reading a full address would run past the datagram.
    const QByteArray v6TooShort =
        header(0x0101, 12, kRfcTransaction) + QByteArray::fromHex("002000080002a147e112a643");
    struct Case {
        const char* name;
        QByteArray datagram;
        StunTransactionId id;
    };
    const Case cases[] = {
        {"another transaction", rfcSample(false), other},
        {"error response", header(0x0111, 12, kRfcTransaction) + kXorV4, kRfcTransaction},
        {"binding request", header(0x0001, 12, kRfcTransaction) + kXorV4, kRfcTransaction},
        {"wrong cookie", badCookie, kRfcTransaction},
        {"MAPPED-ADDRESS only", mappedOnly, kRfcTransaction},
        {"attribute past the length", pastLength, kRfcTransaction},
        {"shorter than its length", truncated, kRfcTransaction},
        {"IPv6 family with 8 bytes", v6TooShort, kRfcTransaction},
        {"header only", header(0x0101, 0, kRfcTransaction), kRfcTransaction},
        {"too short", QByteArray(19, '\x01'), kRfcTransaction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parseStunAnswer(c.datagram, c.id));
    }
}

TEST(ParseStunAnswer, SkipsAnOddLengthAttributeWithItsPadding) {
    // Length 1, one value byte and three of padding. The next attribute starts at offset 8; a
    // parser that moved on by 4 + 1 = 5 would read padding as an attribute type.
    const QByteArray odd = QByteArray::fromHex("80220001" "41000000");
    const QByteArray datagram = header(0x0101, 20, kRfcTransaction) + odd + kXorV4;
    const auto answer = parseStunAnswer(datagram, kRfcTransaction);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->address, QHostAddress(QStringLiteral("192.0.2.1")));
}

TEST(BuildBindingRequest, IsTwentyBytesWithoutAttributes) {
    EXPECT_EQ(buildBindingRequest(kRfcTransaction).toHex(),
              QByteArray("000100002112a442b7e7a701bc34d686fa87dfae"));
}

// The limit doubles from 700 ms per attempt up to 5000 ms, and the retry delay doubles from 200
// ms. Jitter is added after the cap: attempt 9 can last 5000 + 149 = 5149 ms.
TEST(StunSchedule, GrowsPerAttemptWithBoundedJitter) {
    const RandomSource lowest = [](quint32) { return 0u; };
    // A source returns a value below its bound, so bound - 1 is the largest jitter: 149 for an
    // attempt and 199 for a delay.
    const RandomSource highest = [](quint32 bound) { return bound - 1; };
    using std::chrono::milliseconds;
    EXPECT_EQ(stunAttemptTimeout(0, lowest), milliseconds(700));
    EXPECT_EQ(stunAttemptTimeout(0, highest), milliseconds(849));
    EXPECT_EQ(stunAttemptTimeout(1, lowest), milliseconds(1400));
    EXPECT_EQ(stunAttemptTimeout(3, lowest), milliseconds(5000));  // capped
    EXPECT_EQ(stunAttemptTimeout(9, highest), milliseconds(5149));
    EXPECT_EQ(stunRetryDelay(0, lowest), milliseconds(200));
    EXPECT_EQ(stunRetryDelay(0, highest), milliseconds(399));
    EXPECT_EQ(stunRetryDelay(1, lowest), milliseconds(400));
    // A silent server: two attempts and the delay between them.
    const auto least = stunAttemptTimeout(0, lowest) + stunRetryDelay(0, lowest) +
                       stunAttemptTimeout(1, lowest);
    // The longest case is 849 + 399 + 1549 = 2797 ms, just under the limit checked below.
    const auto most = stunAttemptTimeout(0, highest) + stunRetryDelay(0, highest) +
                      stunAttemptTimeout(1, highest);
    EXPECT_EQ(least, milliseconds(2300));
    EXPECT_LT(most, milliseconds(2800));
}

// A port that is empty or not a number falls back to 3478 and the host is still used. Brackets
// around an IPv6 address are removed, and the colons inside it do not count as the port's.
TEST(ParseStunServer, SplitsAtTheLastColon) {
    struct Case {
        const char* text;
        const char* host;
        quint16 port;
    };
    const Case cases[] = {
        {"stun.example.org", "stun.example.org", 3478},
        {"stun.example.org:19302", "stun.example.org", 19302},
        {"stun.example.org:abc", "stun.example.org", 3478},
        {"[2001:db8::1]:3479", "2001:db8::1", 3479},
        {"127.0.0.1:", "127.0.0.1", 3478},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const StunServer server = parseStunServer(QString::fromLatin1(c.text));
        EXPECT_EQ(server.host, QString::fromLatin1(c.host));
        EXPECT_EQ(server.port, c.port);
    }
}

// Short limits: the loopback answers at once, and silence costs little.
StunClient loopbackClient(const StunResponder& responder) {
    StunClient client;
    client.host = QStringLiteral("127.0.0.1");
    // The callers have the responder listening before this, since its port is read here once.
    client.port = responder.port();
    // These values give a first attempt of 150 to 159 ms and a second of 300 to 309 ms.
    client.limits.attemptBase = std::chrono::milliseconds(150);
    client.limits.attemptJitterMs = 10;
    client.limits.retryBase = std::chrono::milliseconds(20);
    client.limits.retryJitterMs = 10;
    return client;
}

TEST(StunQuery, LearnsTheMappedAddressFromTheLoopbackServer) {
    StunResponder responder;
    ASSERT_TRUE(responder.listen());
    responder.setMappedAddress(QHostAddress(QStringLiteral("198.51.100.9")), 40000);
    StunClient client = loopbackClient(responder);
    client.preferIpv6 = true;  // the server has only an IPv4 address: that one is used
    const auto outcome = runTask(stunQuery(client));
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->index(), 0u) << std::get<StunFailure>(*outcome).message.toStdString();
    EXPECT_EQ(std::get<StunAnswer>(*outcome).address, QHostAddress(QStringLiteral("198.51.100.9")));
    EXPECT_EQ(std::get<StunAnswer>(*outcome).port, 40000);
    EXPECT_EQ(responder.requestCount(), 1);
}

TEST(StunQuery, DrawsEveryTransactionByteFromAllByteValues) {
    StunResponder responder;
    ASSERT_TRUE(responder.listen());
    StunClient client = loopbackClient(responder);
    QList<quint32> bounds;
    client.random = [&bounds](quint32 bound) {
        bounds.append(bound);
        // The guard keeps a bound of 0 from wrapping round to the largest quint32.
        return bound == 0 ? 0u : bound - 1;
    };
    const auto outcome = runTask(stunQuery(client));
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->index(), 0u);
    // A bound of 0 gave an all-zero transaction id, which any stray answer could match.
    EXPECT_EQ(bounds.count(256u), static_cast<qsizetype>(kStunTransactionIdSize));
}

TEST(StunQuery, SecondAttemptFollowsALostFirst) {
    StunResponder responder;
    ASSERT_TRUE(responder.listen());
    // The first request is counted but not answered, so the query has to run into its first limit
    // and send again.
    responder.ignoreFirst(1);
    const auto outcome = runTask(stunQuery(loopbackClient(responder)));
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->index(), 0u);
    EXPECT_EQ(std::get<StunAnswer>(*outcome).address, QHostAddress::LocalHost);
    EXPECT_EQ(responder.requestCount(), 2);
}

// An unusable datagram must neither end the query nor count as its result. The attempt keeps
// waiting, and the outcome is the same as with a silent server.
TEST(StunQuery, AnswersItMustIgnoreEndInTimeoutAfterTwoAttempts) {
    const StunMode modes[] = {StunMode::Silent, StunMode::WrongTransaction, StunMode::MappedOnly,
                              StunMode::ErrorResponse};
    for (const StunMode mode : modes) {
        SCOPED_TRACE(static_cast<int>(mode));
        StunResponder responder;
        ASSERT_TRUE(responder.listen());
        responder.setMode(mode);
        const auto outcome = runTask(stunQuery(loopbackClient(responder)));
        ASSERT_TRUE(outcome);
        ASSERT_EQ(outcome->index(), 1u);
        const auto& failure = std::get<StunFailure>(*outcome);
        EXPECT_EQ(failure.message, QStringLiteral("Timeout"));
        ASSERT_TRUE(failure.limit);
        // Jitter only lengthens a limit, so 2 * 150 = 300 ms is the lower bound.
        EXPECT_GE(*failure.limit, std::chrono::milliseconds(300));  // attempt 1's doubled limit
        EXPECT_EQ(responder.requestCount(), 2);
    }
}

}  // namespace
}  // namespace kestro::service
