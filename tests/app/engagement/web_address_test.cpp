#include "app/engagement/web_address.h"

#include "tests/app/engagement/engagement_fixture.h"

namespace kestro::engagement {
namespace {

class WebAddressTest : public testing::EngagementTest {
protected:
    // An absent pattern and an empty one mean different things. Without the key the default
    // pattern applies, so example.com is an address; with the key set to "" no text is one.
    static void setUrlPattern(std::optional<const char*> pattern) {
        auto& values = core::RemoteConfig::current().values;
        if (pattern) {
            values["url_regex"] = *pattern;
        } else {
            values.erase("url_regex");
        }
    }
    // Takes the query already encoded, so a case spells out its own escapes, such as a%2Bb for
    // a+b, and does not lean on the encoder being tested.
    static QString search(const char* query) {
        return QStringLiteral("https://www.google.com/search?q=") + QString::fromUtf8(query);
    }
};

TEST_F(WebAddressTest, ResolvesTypedTextToAnAddress) {
    struct Case {
        const char* text;
        QString want;
    };
    const Case cases[] = {
        {"example.com", QStringLiteral("https://example.com")},
        {"news.example.co.uk/a/b?x=1#top",
         QStringLiteral("https://news.example.co.uk/a/b?x=1#top")},
        {"10.0.0.1:8080/status", QStringLiteral("https://10.0.0.1:8080/status")},
        // Words become a search with the space kept and the query's own signs encoded.
        {"two words", search("two words")},
        {"a+b & c#d 100%", search("a%2Bb %26 c%23d 100%25")},
        // A scheme keeps the text as it is; a host with a port reads as a scheme.
        {"https://example.com/x", QStringLiteral("https://example.com/x")},
        {"mailto:help@example.com", QStringLiteral("mailto:help@example.com")},
        {"about:blank", QStringLiteral("about:blank")},
        {"localhost:8080", QStringLiteral("localhost:8080")},
        // The text is not trimmed, so a trailing space fails the pattern.
        {"example.com ", search("example.com ")},
        {"example", search("example")},
        {"", search("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(resolveWebAddress(QString::fromUtf8(c.text)), c.want);
    }
}

TEST_F(WebAddressTest, ReadsTheServerPattern) {
    struct Case {
        std::optional<const char*> pattern;
        const char* text;
        bool likely;
    };
    const Case cases[] = {
        {std::nullopt, "example.com", true},
        {std::nullopt, "1.2.3.4", true},
        {std::nullopt, "example.c", false},
        // Present but empty: nothing looks like an address.
        {"", "example.com", false},
        // Without anchors the pattern matches anywhere.
        {"intra", "go to intranet now", true},
        {"^intra$", "intranet", false},
        // Case-sensitive.
        {"^[a-z]+\\.lan$", "printer.lan", true},
        {"^[a-z]+\\.lan$", "Printer.lan", false},
        // A pattern that does not compile gives way to the default one.
        {"([a-z", "example.com", true},
        {"([a-z", "two words", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern.value_or("<none>")) + " / " + c.text);
        // Set again for each row, since the config still holds the previous row's pattern.
        setUrlPattern(c.pattern);
        EXPECT_EQ(isLikelyUrl(QString::fromUtf8(c.text)), c.likely);
    }
    setUrlPattern("");
    EXPECT_EQ(resolveWebAddress(QStringLiteral("example.com")), search("example.com"));
}

TEST_F(WebAddressTest, OpensTheResolvedAddressOutside) {
    openWebAddress(QStringLiteral("example.com/path"));
    // The launch may come after openWebAddress returns, so the test waits for it. The fatal
    // assertion also guards the index [0] below.
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return (launcher_->launched().size()) == (1); }));
    EXPECT_EQ(launcher_->launched()[0].toString(), QStringLiteral("https://example.com/path"));
    ASSERT_EQ(events(QStringLiteral("launch_url")).size(), 1u);
}

TEST_F(WebAddressTest, BrowserInputKeepsWebSchemesInside) {
    struct Case {
        const char* text;
        const char* address;
        bool nonWeb;
    };
    const Case cases[] = {
        {"example.com", "https://example.com", false},
        {"http://example.com", "http://example.com", false},
        {"about:blank", "about:blank", false},
        {"data:text/plain,hi", "data:text/plain,hi", false},
        {"JavaScript:void(0)", "javascript:void(0)", false},
        {"mailto:help@example.com", "mailto:help@example.com", true},
        {"tel:123", "tel:123", true},
        {"localhost:8080", "localhost:8080", true},
        {"two words", "https://www.google.com/search?q=two%20words", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QUrl address = resolveSearchInput(QString::fromUtf8(c.text));
        // QUrl lower-cases the scheme, which turns JavaScript: into javascript:. Its default text
        // form would show the space of the search decoded, so the fully encoded form is needed to
        // see %20.
        EXPECT_EQ(address.toString(QUrl::FullyEncoded), QString::fromUtf8(c.address));
        EXPECT_EQ(isNonWebScheme(address), c.nonWeb);
    }
}

}  // namespace
}  // namespace kestro::engagement
