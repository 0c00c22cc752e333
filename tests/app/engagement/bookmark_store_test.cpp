/*
 * Exercises bookmark loading and editing, the fetching of site logos and the filling of missing
 * logos in the popular sites list. The bookmark tests put defaults into the remote configuration
 * and records into preferences where they need them, then build a store, call loadBookmarks and
 * check the list in memory and what reached preferences. Inputs have to be in place before the
 * load. The store's own preference writes are not awaited, so their result is checked after
 * spinning for a while. The logo tests mostly run against a local test service whose replies can
 * be delayed past a time limit.
 */
#include "app/engagement/bookmark_store.h"

#include "app/engagement/site_logos.h"
#include "tests/app/engagement/engagement_fixture.h"

#include <QSignalSpy>

namespace kestro::engagement {
namespace {

using core::Json;
using kestro::testing::runTask;

const char* kLogo = "https://127.0.0.1/logo.png";

class BookmarkStoreTest : public testing::EngagementTest {
protected:
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test runs
    // on.
    void store(const QString& key, const QStringList& value) {
        ASSERT_TRUE(runTask(preferences().setPreferenceStringList(key, value)));
    }
    // Preferences hold one JSON text per bookmark, in list order, not one text for the whole list.
    void storeBookmarks(const std::vector<Json>& records) {
        QStringList texts;
        for (const auto& record : records) texts.append(core::dumpJson(record));
        store(kBookmarksKey, texts);
    }
    void storeMigrated() {
        ASSERT_TRUE(runTask(preferences().setPreferenceBool(kBookmarksMigratedKey, true)));
    }
    // The configuration value is itself a JSON text, so the array is dumped to a string before it
    // is set.
    static void announce(const Json& defaults) {
        configure({{"bookmark_default", core::toStd(core::dumpJson(defaults))}});
    }
    // The form a default has once loaded: it carries a key and the "default" mark, which is
    // expected even when the announced element had neither.
    static Json def(const char* key, const char* title, const char* link,
                    const char* logo = kLogo) {
        return Json{
            {"key", key}, {"title", title}, {"link", link}, {"logo", logo}, {"default", true}};
    }
    // A user's own bookmark has neither a key nor a "default" mark.
    static Json user(const char* title, const char* link, const char* logo = kLogo) {
        return Json{{"title", title}, {"link", link}, {"logo", logo}};
    }
    // Comparing whole lists as one text makes the order of records count and shows both lists when
    // a check fails.
    static QString texts(const std::vector<Json>& records) { return core::dumpJson(Json(records)); }
    // The stored "bookmarks" once the unawaited write has landed.
    std::optional<QString> savedBookmarks() {
        // An absent preference gives nullopt, while a stored empty list gives "[]"; tests rely on
        // the difference. Each stored text must be valid JSON, because the parse result is
        // dereferenced at once.
        const auto list = preferences().getPreferenceStringList(kBookmarksKey);
        if (!list) return std::nullopt;
        std::vector<Json> records;
        for (const auto& text : *list) records.push_back(*core::parseJson(text));
        return texts(records);
    }
    // Meant for checks that something did not happen, where there is no condition to wait for.
    // Where a write is expected, spinUntil can stop as soon as it lands.
    void settle() {
        kestro::testing::spinFor(std::chrono::milliseconds(50));  // unawaited preference writes
    }
    // A store whose logo fetches go to the test service, within a short limit.
    std::unique_ptr<BookmarkStore> makeStore(
        std::chrono::milliseconds logoLimit = std::chrono::seconds(3)) {
        // Every store made in a test shares the same preferences, so a second one loads what the
        // first has saved.
        return std::make_unique<BookmarkStore>(&preferences(), &client(),
                                               BookmarkStoreLimits{logoLimit});
    }
};

// The second default has no key and is still taken, with an empty one. Taking defaults on a first
// run is not a migration, so the flag stays absent.
TEST_F(BookmarkStoreTest, FirstRunTakesEveryDefaultInServerOrder) {
    announce(
        Json::array({{{"key", "a"}, {"title", "A"}, {"link", "https://a.test"}, {"logo", kLogo}},
                     {{"title", "No key"}, {"link", "https://nokey.test"}, {"logo", kLogo}}}));
    auto bookmarks = makeStore();
    // The spy has to be attached before the load, or the signal sent during it would be missed.
    QSignalSpy changed(bookmarks.get(), &BookmarkStore::changed);
    bookmarks->loadBookmarks();
    const QString want =
        texts({def("a", "A", "https://a.test"), def("", "No key", "https://nokey.test")});
    EXPECT_EQ(texts(bookmarks->bookmarks()), want);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(kestro::testing::spinUntil(
        [&] { return (savedBookmarks().value_or(QString())) == (want); }));
    settle();
    EXPECT_FALSE(preferences().getPreferenceBool(kBookmarksMigratedKey).has_value());
    // A second call does nothing.
    bookmarks->loadBookmarks();
    EXPECT_EQ(changed.count(), 1);
}

// The key must stay absent. An empty list means something else: it is what remains after every
// bookmark was removed.
TEST_F(BookmarkStoreTest, FirstRunWithoutDefaultsSavesNothing) {
    auto bookmarks = makeStore();
    bookmarks->loadBookmarks();
    settle();
    EXPECT_TRUE(bookmarks->bookmarks().empty());
    EXPECT_TRUE(bookmarks->isLoaded());
    EXPECT_FALSE(preferences().hasPreference(kBookmarksKey));
}

// Each case starts from stored bookmarks, a flag and removed keys, and checks three results: the
// merged list, the saved list and the flag. In the cases here the flag is newly set only when
// usable defaults meet stored bookmarks.
TEST_F(BookmarkStoreTest, LoadMigratesMergesAndAppends) {
    struct Case {
        const char* name;
        // A null value means that nothing is announced at all.
        Json defaults;             // announced
        std::vector<Json> stored;  // stored bookmarks
        bool migrated;             // flag already set
        QStringList deleted;       // removed default keys
        std::vector<Json> want;
        bool saved;                     // the list was written
        // nullopt means the flag is absent, which is not the same as a stored false.
        std::optional<bool> flagAfter;  // the migration flag afterwards
    };
    // In the first case default "a" has an empty logo and the user has its link with "own-logo":
    // one record results, with the default's key and title and the user's logo. In the third,
    // "Old" at index 1 becomes "New" and stays at index 1. Links are compared with the bookmarks
    // already stored, not with defaults just appended, so "a" and "b" both arrive although they
    // share a link. A single element that is not a map makes the whole announcement count as none.
    const Case cases[] = {
        {"a user bookmark of a default's link takes the default over",
         Json::array({def("a", "A", "https://a.test", "")}),
         {user("Mine", "https://a.test", "own-logo")},
         false,
         {},
         {def("a", "A", "https://a.test", "own-logo")},
         true,
         true},
        {"no defaults: no migration and the flag stays unset",
         Json(),
         {user("Mine", "https://a.test")},
         false,
         {},
         {user("Mine", "https://a.test")},
         false,
         std::nullopt},
        {"a changed title lands at the old position",
         Json::array({def("a", "New", "https://a.test"), def("b", "B", "https://b.test")}),
         {user("First", "https://first.test"), def("a", "Old", "https://a.test"),
          def("b", "B", "https://b.test")},
         true,
         {},
         {user("First", "https://first.test"), def("a", "New", "https://a.test"),
          def("b", "B", "https://b.test")},
         true,
         true},
        {"a default the server dropped stays a default",
         Json::array({def("b", "B", "https://b.test")}),
         {def("a", "A", "https://a.test"), def("b", "B", "https://b.test")},
         true,
         {},
         {def("a", "A", "https://a.test"), def("b", "B", "https://b.test")},
         false,
         true},
        {"a removed default never comes back, whatever its link",
         Json::array({def("a", "A", "https://moved.test")}),
         {},
         true,
         {"a"},
         {},
         false,
         true},
        {"a default whose link the user has is not appended",
         Json::array({def("a", "A", "https://a.test")}),
         {user("Mine", "https://a.test")},
         true,
         {},
         {user("Mine", "https://a.test")},
         false,
         true},
        {"two defaults of one link are both appended",
         Json::array({def("a", "A", "https://same.test"), def("b", "B", "https://same.test")}),
         {user("Mine", "https://mine.test")},
         true,
         {},
         {user("Mine", "https://mine.test"), def("a", "A", "https://same.test"),
          def("b", "B", "https://same.test")},
         true,
         true},
        {"one bad element drops every default",
         Json::array({def("a", "A", "https://a.test"), "not a map"}),
         {user("Mine", "https://mine.test")},
         false,
         {},
         {user("Mine", "https://mine.test")},
         false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so the three keys are cleared to keep one case from leaking
        // into the next.
        ASSERT_TRUE(runTask(preferences().removePreference(kBookmarksKey)));
        ASSERT_TRUE(runTask(preferences().removePreference(kBookmarksMigratedKey)));
        ASSERT_TRUE(runTask(preferences().removePreference(kDeletedDefaultBookmarkKeysKey)));
        // An empty list is written too, so the key exists and the load is not taken for a first
        // run, which would bring in every default.
        storeBookmarks(c.stored);
        if (c.migrated) storeMigrated();
        if (!c.deleted.isEmpty()) store(kDeletedDefaultBookmarkKeysKey, c.deleted);
        if (c.defaults.is_null()) {
            // Announcing a null value would store the text "null", so the entry is erased instead.
            core::RemoteConfig::current().values.erase("bookmark_default");
        } else {
            announce(c.defaults);
        }
        // Taken before the load, as the text that must still be there when a case expects no
        // write.
        const QString before = savedBookmarks().value_or(QString());
        auto bookmarks = makeStore();
        bookmarks->loadBookmarks();
        EXPECT_EQ(texts(bookmarks->bookmarks()), texts(c.want));
        settle();
        EXPECT_EQ(savedBookmarks().value_or(QString()), c.saved ? texts(c.want) : before);
        EXPECT_EQ(preferences().getPreferenceBool(kBookmarksMigratedKey), c.flagAfter);
    }
}

// The first text is not JSON and the second is an array instead of a map. Both are skipped in
// memory, but the load must not write the shortened list back over the stored one.
TEST_F(BookmarkStoreTest, BadStoredElementsAreLeftOutButKept) {
    announce(Json::array());
    store(kBookmarksKey, {QStringLiteral("{broken"), QStringLiteral("[1,2]"),
                          core::dumpJson(user("Ok", "https://ok.test"))});
    // Set directly, since announce can only produce valid JSON text.
    configure({{"bookmark_default", "not json"}});
    auto bookmarks = makeStore();
    bookmarks->loadBookmarks();
    EXPECT_EQ(texts(bookmarks->bookmarks()), texts({user("Ok", "https://ok.test")}));
    EXPECT_TRUE(bookmarks->defaultBookmarks().empty());
    settle();
    // Counted on the raw list, because savedBookmarks needs every element to parse.
    EXPECT_EQ(preferences().getPreferenceStringList(kBookmarksKey)->size(), 3);
}

TEST_F(BookmarkStoreTest, AddsAndRemoves) {
    auto bookmarks = makeStore();
    bookmarks->loadBookmarks();
    // Attached after the load, so that only later changes are counted.
    QSignalSpy changed(bookmarks.get(), &BookmarkStore::changed);
    EXPECT_FALSE(bookmarks->addBookmark(QString(), QStringLiteral("Empty"), QStringLiteral("l")));
    EXPECT_EQ(changed.count(), 0);
    // An empty title falls back to the link. The logo is given, so no fetch becomes pending.
    EXPECT_TRUE(
        bookmarks->addBookmark(QStringLiteral("https://x.test"), QString(), QStringLiteral("l")));
    EXPECT_EQ(texts(bookmarks->bookmarks()),
              texts({user("https://x.test", "https://x.test", "l")}));
    EXPECT_TRUE(bookmarks->pendingLogoLinks().isEmpty());
    // A known link is refused, but leaving edit mode still happens and notifies.
    bookmarks->setBookmarkEditMode(true);
    // Drops the signals of the earlier add and of entering edit mode, so the count below belongs
    // to the refused add alone.
    changed.clear();
    EXPECT_FALSE(bookmarks->addBookmark(QStringLiteral("https://x.test"), QStringLiteral("Again"),
                                        {}, true));
    EXPECT_FALSE(bookmarks->isEditMode());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(bookmarks->bookmarks().size(), 1u);
    EXPECT_TRUE(bookmarks->hasBookmark(QStringLiteral("https://x.test")));
    EXPECT_FALSE(bookmarks->hasBookmark(QString()));

    // Removing a default remembers its key once.
    settle();
    announce(Json::array({def("d", "D", "https://d.test")}));
    auto withDefault = makeStore();
    withDefault->loadBookmarks();
    // The user's x.test is at index 0 and the default is appended at index 1, which is the one
    // removed next.
    ASSERT_EQ(withDefault->bookmarks().size(), 2u);
    withDefault->removeBookmarkAt(1);
    EXPECT_EQ(withDefault->deletedDefaultKeys(), QStringList{QStringLiteral("d")});
    ASSERT_TRUE(kestro::testing::spinUntil([&] {
        return (preferences()
                    .getPreferenceStringList(kDeletedDefaultBookmarkKeysKey)
                    .value_or(QStringList())) == (QStringList{QStringLiteral("d")});
    }));
    // This one is the user's own bookmark, so the list of removed default keys does not grow.
    withDefault->removeBookmarkAt(0);
    withDefault->removeBookmarkAt(5);  // out of range: nothing
    EXPECT_TRUE(withDefault->bookmarks().empty());
    EXPECT_EQ(withDefault->deletedDefaultKeys(), QStringList{QStringLiteral("d")});
    // Removing the last bookmark saves an empty list and does not delete the preference.
    ASSERT_TRUE(kestro::testing::spinUntil(
        [&] { return (savedBookmarks().value_or(QString())) == (QStringLiteral("[]")); }));
}

// Every kind of failed or empty answer ends the same way: the link stops being pending and the
// logo stays empty.
TEST_F(BookmarkStoreTest, FetchesMissingLogosFromTheServer) {
    useTestService();
    auto& logos = service_.webLogos();
    // Replies are chosen by link. The link without an entry here, ok.test, gets the service's
    // usual answer with a logo.
    logos.replies[QStringLiteral("https://empty.test")] = testservice::WebLogoReply::OkWithoutLogo;
    logos.replies[QStringLiteral("https://refused.test")] = testservice::WebLogoReply::Refused;
    logos.replies[QStringLiteral("https://silent.test")] = testservice::WebLogoReply::Silent;
    logos.silentDelay = std::chrono::milliseconds(1500);
    // The limit of 300 ms is far below the silent delay of 1500 ms, so that fetch ends by its
    // limit and not by an answer.
    auto bookmarks = makeStore(std::chrono::milliseconds(300));
    bookmarks->loadBookmarks();
    const QString want = QString::fromLatin1(testservice::siteLogoPng().toBase64());

    struct Case {
        const char* link;
        QString logo;
    };
    const Case cases[] = {{"https://ok.test", want},
                          {"https://empty.test", QString()},
                          {"https://refused.test", QString()},
                          {"https://silent.test", QString()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const QString link = QString::fromLatin1(c.link);
        ASSERT_TRUE(bookmarks->addBookmark(link, QStringLiteral("T")));
        // The fetch is registered within addBookmark itself, so the link is pending as soon as the
        // call returns.
        EXPECT_TRUE(bookmarks->pendingLogoLinks().contains(link));
        ASSERT_TRUE(kestro::testing::spinUntil(
            [&] { return bool(!bookmarks->pendingLogoLinks().contains(link)); }));
        // New bookmarks go to the end of the list, so the last record is the one just added.
        const auto& record = bookmarks->bookmarks().back();
        EXPECT_EQ(core::jsonString(record, "logo"), c.logo);
    }
    EXPECT_EQ(logos.asked.count(QStringLiteral("https://ok.test")), 1);
    settle();
    // Only the fetched logo was saved.
    const auto saved = preferences().getPreferenceStringList(kBookmarksKey).value_or(QStringList());
    ASSERT_EQ(saved.size(), 4);
    EXPECT_TRUE(saved[0].contains(want));
    // The silent request has already run for its 300 ms limit and the 50 ms of settle; with 1300
    // ms more, at least 1650 ms have passed, beyond the 1500 ms delay.
    kestro::testing::spinFor(
        std::chrono::milliseconds(1300));  // the silent answer, which nobody waits for any more
    EXPECT_EQ(core::jsonString(bookmarks->bookmarks().back(), "logo"), QString());
}

TEST_F(BookmarkStoreTest, ALogoOfARemovedBookmarkChangesNothing) {
    useTestService();
    auto bookmarks = makeStore();
    bookmarks->loadBookmarks();
    ASSERT_TRUE(
        bookmarks->addBookmark(QStringLiteral("https://gone.test"), QStringLiteral("Gone")));
    // Removal drops the pending entry at once, even though the fetch was only just started.
    bookmarks->removeBookmarkAt(0);
    EXPECT_TRUE(bookmarks->pendingLogoLinks().isEmpty());
    // Fetching for a link that is no longer in the list must finish normally without bringing the
    // bookmark back.
    auto fetch = bookmarks->fetchBookmarkLogo(QStringLiteral("https://gone.test"));
    ASSERT_TRUE(runTask(std::move(fetch)));
    EXPECT_TRUE(bookmarks->bookmarks().empty());
    settle();
    EXPECT_EQ(savedBookmarks().value_or(QString()), QStringLiteral("[]"));
}

TEST_F(BookmarkStoreTest, TheWebLogoIsAskedForByPostOnEveryKindOfHost) {
    useTestService();
    const QString want = QString::fromLatin1(testservice::siteLogoPng().toBase64());
    for (const char* version : {"1", "3"}) {
        SCOPED_TRACE(version);
        service::hostState().chosenHostKind = QString::fromLatin1(version);
        // The service's request log grows over both rounds, so the count marks where this round's
        // requests begin.
        const int before = int(service_.requests().size());
        auto fetch = fetchWebLogo(client(), QStringLiteral("https://ok.test"));
        const auto outcome = runTask(std::move(fetch));
        ASSERT_TRUE(outcome.has_value());
        ASSERT_TRUE(outcome->ok()) << outcome->error().textForm().toStdString();
        EXPECT_EQ(outcome->data(), want);
        const auto sent = service_.requests().mid(before);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].method, QByteArray("POST"));
        EXPECT_EQ(sent[0].path, kWebLogoPath);
        // With the fixed path above, this shows that the link is not carried in the address.
        EXPECT_TRUE(sent[0].query.isEmpty());
    }
}

// Feeds results straight to the parser, without any network. A missing or null logo is a success
// with an empty text, while a logo of another type is a failure. The logo is passed on as base64
// text, not decoded.
TEST_F(BookmarkStoreTest, WebLogoAnswers) {
    struct Case {
        const char* name;
        Json result;
        bool ok;
        // For a failed case this holds the expected error message instead; when empty, the message
        // is not checked.
        QString logo;
    };
    const Case cases[] = {
        {"logo",
         {{"data", {{"status", "ok"}, {"base64_logo", "QUJD"}}}},
         true,
         QStringLiteral("QUJD")},
        {"no logo", {{"data", {{"status", "ok"}}}}, true, QString()},
        {"null logo", {{"data", {{"status", "ok"}, {"base64_logo", nullptr}}}}, true, QString()},
        {"logo not text", {{"data", {{"status", "ok"}, {"base64_logo", 5}}}}, false, QString()},
        {"refused",
         {{"data", {{"status", "fail"}, {"reason", "nope"}}}},
         false,
         QStringLiteral("nope")},
        {"error map",
         {{"error", {{"code", "7400"}, {"message", "broken"}}}},
         false,
         QStringLiteral("broken")},
        {"no data", Json::object(), false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = engagement::webLogoFromResult(c.result);
        ASSERT_EQ(outcome.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(outcome.data(), c.logo);
        } else if (!c.logo.isEmpty()) {
            EXPECT_EQ(outcome.error().message(), c.logo);
        }
    }
}

class PopularSiteLogosTest : public BookmarkStoreTest {
protected:
    // Null aliases leave the "aliasURL" key out altogether, giving a site with no host to ask
    // about.
    static Json site(const char* name, Json aliases, const char* logo = "") {
        Json entry{{"name", name}, {"matchType", "domain"}, {"logo", logo}};
        if (!aliases.is_null()) entry["aliasURL"] = std::move(aliases);
        return entry;
    }
};

// Only indexes 0 and 3 are loaded: index 1 has no alias and index 2 already has a logo. Of several
// aliases only the first is asked for, so a2.test never reaches the service.
TEST_F(PopularSiteLogosTest, FillsMissingLogosAndRebuildsOnce) {
    useTestService();
    service_.webLogos().replies[QStringLiteral("silent.test")] = testservice::WebLogoReply::Silent;
    // The silent host answers only after the limit; the limit leaves a busy machine room for
    // the others.
    service_.webLogos().silentDelay = std::chrono::milliseconds(3500);
    core::RemoteConfig::current().popularSites =
        Json::array({site("A", {"a.test", "a2.test"}), site("NoAlias", nullptr),
                     site("Has", {"has.test"}, "old"), site("Slow", {"silent.test"})});
    PopularSiteLogoLoader loader(nullptr, SiteLogoLimits{std::chrono::milliseconds(2000)});
    QSignalSpy rebuilt(&loader, &PopularSiteLogoLoader::rebuildRequested);
    auto load = loader.loadPopularSiteLogos();
    // The indexes are marked during the call itself, before the task is run to its end.
    EXPECT_EQ(loader.loadingIndexes(), (QSet<int>{0, 3}));
    ASSERT_TRUE(runTask(std::move(load)));
    EXPECT_TRUE(loader.loadingIndexes().isEmpty());
    // Two sites were loading, yet a single rebuild is requested for the whole pass.
    EXPECT_EQ(rebuilt.count(), 1);
    // A reference into the live configuration, so the check after the late answer sees the current
    // state and not a copy.
    const auto& sites = core::RemoteConfig::current().popularSites;
    EXPECT_FALSE(core::jsonString(sites[0], "logo").isEmpty());
    EXPECT_EQ(core::jsonString(sites[2], "logo"), QStringLiteral("old"));
    EXPECT_EQ(core::jsonString(sites[3], "logo"), QString());
    QStringList asked = service_.webLogos().asked;
    // The order in which requests reach the service is not part of the rule, so it is evened out.
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"a.test", "silent.test"}));
    // The 2000 ms limit and these 1800 ms make 3800 ms, past the silent delay of 3500 ms.
    kestro::testing::spinFor(std::chrono::milliseconds(1800));  // the late answer changes nothing
    EXPECT_EQ(core::jsonString(sites[3], "logo"), QString());
}

// The new list also has an entry at index 0, so a write by position would give "Other" the logo of
// late.test. The answer comes after 400 ms, well within the 3 s limit, so a logo really is
// delivered.
TEST_F(PopularSiteLogosTest, AListReplacedMeanwhileIsNotWrittenByPosition) {
    useTestService();
    service_.webLogos().replies[QStringLiteral("late.test")] = testservice::WebLogoReply::Silent;
    service_.webLogos().silentDelay = std::chrono::milliseconds(400);
    core::RemoteConfig::current().popularSites = Json::array({site("Late", {"late.test"})});
    PopularSiteLogoLoader loader(nullptr, SiteLogoLimits{std::chrono::seconds(3)});
    // The load must be started before the list is replaced, so that it works from the old entries.
    auto load = loader.loadPopularSiteLogos();
    // The configuration brings a new list while the fetch runs.
    core::RemoteConfig::current().popularSites = Json::array({site("Other", {"other.test"})});
    ASSERT_TRUE(runTask(std::move(load)));
    EXPECT_TRUE(loader.loadingIndexes().isEmpty());
    EXPECT_EQ(core::jsonString(core::RemoteConfig::current().popularSites[0], "logo"), QString());
}

TEST_F(PopularSiteLogosTest, FetchSiteLogoCallsBackOnceEvenAfterTheLimit) {
    useTestService();
    service_.webLogos().fallback = testservice::WebLogoReply::Silent;
    service_.webLogos().silentDelay = std::chrono::milliseconds(600);
    int calls = 0;
    // A starting value that is not empty tells a callback with an empty logo from no callback at
    // all.
    QString seen = QStringLiteral("unset");
    // The limit of 100 ms passes before the 600 ms answer, so the callback gets an empty logo and
    // the caller's index, 7, unchanged. The 800 ms spin afterwards covers the late answer, which
    // must not call back again; the captured locals are still alive then.
    auto fetch = fetchSiteLogo(
        core::Translator::instance(), client(), 7, QStringLiteral("x.test"),
        [&](QString logo, int index) {
            ++calls;
            seen = logo;
            EXPECT_EQ(index, 7);
        },
        SiteLogoLimits{std::chrono::milliseconds(100)});
    ASSERT_TRUE(runTask(std::move(fetch)));
    kestro::testing::spinFor(std::chrono::milliseconds(800));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, QString());
}

}  // namespace
}  // namespace kestro::engagement
