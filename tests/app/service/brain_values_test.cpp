/*
 * Checks two short texts about the public address: where a value came from and how old it is, and
 * the state of the address lookup. Both work from a clock the test controls, so ages are exact.
 */
#include "app/service/brain_values.h"

#include "app/service/public_ip.h"

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

TEST(BrainValues, SourceWithItsAge) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000);
    const auto at = [&](qint64 secondsAgo) { return std::optional(now.addSecs(-secondsAgo)); };
    const QString stamp = now.addSecs(-90).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(formatSourceWithAge("", std::nullopt, now), "");
    EXPECT_EQ(formatSourceWithAge("stun", std::nullopt, now), "stun");
    EXPECT_EQ(formatSourceWithAge("stun", at(90), now),
              QString::fromUtf8("stun · ") + stamp + " (1m ago)");
    // Ages are cut down to whole units, not rounded: 3599 seconds is 59m, 86399 is 23h, and the 5
    // seconds beyond two days are dropped.
    struct Case {
        qint64 secondsAgo;
        const char* age;
    };
    for (const auto& c :
         {Case{0, "(0s ago)"}, Case{59, "(59s ago)"}, Case{3599, "(59m ago)"},
          Case{3600, "(1h ago)"}, Case{86399, "(23h ago)"}, Case{2 * 86400 + 5, "(2d ago)"}}) {
        EXPECT_TRUE(formatSourceWithAge("", at(c.secondsAgo), now).endsWith(c.age)) << c.secondsAgo;
    }
}

TEST(BrainValues, IpInfoStates) {
    QDateTime now = QDateTime::currentDateTimeUtc();
    PublicIpPorts ports;
    // The clock reads the local variable by reference, so assigning to now moves time for the
    // lookup.
    ports.now = [&now] { return now; };
    PublicIpLookup lookup(ports);
    EXPECT_EQ(ipInfoState(lookup), "unresolved");
    lookup.facts().publicIp = "198.51.100.9";
    lookup.facts().ipAt = now;
    EXPECT_EQ(ipInfoState(lookup), "fresh");
    now = now.addSecs(6 * 60);
    EXPECT_EQ(ipInfoState(lookup), "stale");
    // An active recheck timer outranks the age: the address is still six minutes old, yet the
    // state changes from "stale" to "dirty".
    lookup.facts().ipRecheckTimerActive = true;
    EXPECT_EQ(ipInfoState(lookup), "dirty");
}

}  // namespace
}  // namespace kestro::service
