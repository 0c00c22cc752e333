/*
 * Checks how the client decides whether cached data must be fetched again. markFetched records
 * when a key was fetched, mergeLastModified takes in the server's change marks, and needsRefresh
 * compares the two, or goes by age when asked to. Records and marks live in the client, and the
 * fixture drives its clock, so the tests set time exactly. A valid host has to be set first, or
 * fetches are not recorded.
 */
#include "app/service/freshness_marks.h"

#include "service_fixture.h"

#include <QTimeZone>

namespace kestro::service {
namespace {

using namespace std::chrono_literals;

class FreshnessMarks : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // Needed by nearly all tests here, since markFetched records nothing without a valid host;
        // the one test of that rule turns it off again.
        setValidHost(true);
        now = QDateTime::fromMSecsSinceEpoch(kFixedTimestamp, QTimeZone::utc());
        // The clock reads the member each time, so a test moves time simply by assigning to now.
        client.setClock([this] { return now; });
    }
    QDateTime now;
};

TEST_F(FreshnessMarks, ServerMarksDecideUnlessAgeIsAsked) {
    EXPECT_TRUE(needsRefresh(client, QStringLiteral("config")));  // never fetched
    markFetched(client, QStringLiteral("config"));
    EXPECT_FALSE(needsRefresh(client, QStringLiteral("config")));  // fresh without a mark

    // Only a mark later than the fetch makes data stale. The fetch took place at kFixedTimestamp,
    // so an equal mark changes nothing and one millisecond more asks for a refresh. The older mark
    // afterwards does not replace the newer one, so the key stays stale.
    mergeLastModified(client, core::Json{{"config", kFixedTimestamp}});  // equal: still fresh
    EXPECT_FALSE(needsRefresh(client, QStringLiteral("config")));
    mergeLastModified(client, core::Json{{"config", kFixedTimestamp + 1}});
    EXPECT_TRUE(needsRefresh(client, QStringLiteral("config")));
    mergeLastModified(client, core::Json{{"config", kFixedTimestamp - 5000}});  // never back
    EXPECT_TRUE(needsRefresh(client, QStringLiteral("config")));

    markFetched(client, QStringLiteral("ads"));
    RefreshOptions byAge;
    // With freshWithoutMark off, a key without a server mark is judged by maxAge. Right after the
    // fetch it is fresh, and at 21601 seconds it is one second past the six hours.
    byAge.freshWithoutMark = false;
    byAge.maxAge = 6h;
    EXPECT_FALSE(needsRefresh(client, QStringLiteral("ads"), byAge));
    now = now.addSecs(6 * 3600 + 1);
    EXPECT_TRUE(needsRefresh(client, QStringLiteral("ads"), byAge));
}

TEST_F(FreshnessMarks, SuffixesLanguagesAndInFlight) {
    MarkOptions device;
    // The suffix keeps a separate fetch record for the same key, so fetching the device variant
    // says nothing about the plain one. Server marks are held by key alone.
    device.suffix = QStringLiteral("_device");
    markFetched(client, QStringLiteral("user_status"), device);
    RefreshOptions deviceCheck;
    deviceCheck.suffix = QStringLiteral("_device");
    EXPECT_FALSE(needsRefresh(client, QStringLiteral("user_status"), deviceCheck));
    EXPECT_TRUE(needsRefresh(client, QStringLiteral("user_status")));  // no suffix: not fetched
    // The key's mark applies to its suffixes.
    mergeLastModified(client, core::Json{{"user_status", kFixedTimestamp + 10}});
    EXPECT_TRUE(needsRefresh(client, QStringLiteral("user_status"), deviceCheck));

    RefreshOptions chinese;
    // The language is part of the fetch record too: plans fetched without naming one do not count
    // as fetched for zh_hans.
    chinese.language = QStringLiteral("zh_hans");
    markFetched(client, QStringLiteral("plans"));
    EXPECT_TRUE(needsRefresh(client, QStringLiteral("plans"), chinese));

    // A running request suppresses the refresh even though node_list was not fetched before, which
    // keeps a second request from starting beside it.
    setInFlight(client, QStringLiteral("node_list"), true);
    EXPECT_FALSE(needsRefresh(client, QStringLiteral("node_list")));

    MarkOptions reset;
    // A reset takes back the fetch record, so the next check asks for the data again.
    reset.reset = true;
    markFetched(client, QStringLiteral("plans"), reset);
    EXPECT_TRUE(needsRefresh(client, QStringLiteral("plans")));
}

TEST_F(FreshnessMarks, NothingIsRecordedBeforeAHostAnswered) {
    setValidHost(false);
    markFetched(client, QStringLiteral("config"));
    EXPECT_TRUE(needsRefresh(client, QStringLiteral("config")));
}

TEST_F(FreshnessMarks, DatesAndIntegersNameTheSameInstant) {
    // Text without a zone is read as UTC, and 23:13:20 at +01:00 is 22:13:20 UTC, so the first
    // three values name one instant. The unreadable date adds no mark.
    mergeLastModified(client, core::Json{{"a", "2023-11-14 22:13:20"},
                                         {"b", kFixedTimestamp},
                                         {"c", "2023-11-14T23:13:20.000+01:00"},
                                         {"d", "not a date"}});
    const auto& marks = client.freshness().serverMarks;
    EXPECT_EQ(marks.value(QStringLiteral("a")), marks.value(QStringLiteral("b")));
    EXPECT_EQ(marks.value(QStringLiteral("c")), marks.value(QStringLiteral("b")));
    EXPECT_FALSE(marks.contains(QStringLiteral("d")));
    mergeLastModified(client, core::Json{{"b", "garbage"}});  // an unreadable value keeps it
    EXPECT_TRUE(marks.contains(QStringLiteral("b")));
    mergeLastModified(client, core::Json::array());  // not a map: ignored
    // With clear set, the old marks go before the new ones come in; merging an empty object
    // therefore leaves none.
    mergeLastModified(client, core::Json::object(), /*clear=*/true);
    EXPECT_TRUE(client.freshness().serverMarks.isEmpty());

    EXPECT_FALSE(parseServerDate(std::nullopt));
    // There is no month 13: a date of the right form but with impossible parts is refused, not
    // carried over into the next year.
    EXPECT_FALSE(parseServerDate(QStringLiteral("2023-13-01 00:00:00")));
    EXPECT_TRUE(parseServerDate(QStringLiteral("2023-11-14T22:13:20Z")));
}

// The configuration answer is the whole set of marks: one without "last_modified" leaves
// none held. Other answers without marks change nothing.
TEST_F(FreshnessMarks, AClearingMergeWithoutMarksLeavesNone) {
    mergeLastModified(client, core::Json{{"config", kFixedTimestamp}, {"ads", kFixedTimestamp}});
    mergeLastModified(client, core::Json());
    EXPECT_EQ(client.freshness().serverMarks.size(), 2);
    mergeLastModified(client, core::Json(), /*clear=*/true);
    EXPECT_TRUE(client.freshness().serverMarks.isEmpty());
}

}  // namespace
}  // namespace kestro::service
