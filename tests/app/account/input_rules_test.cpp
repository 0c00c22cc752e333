/*
 * Checks the rules behind the account forms: e-mail and phone patterns, phone cleaning, country
 * lists and order, dial codes, flags, route arguments and e-mail completion. Most cases are tables
 * of inputs with expected results, passed straight to free functions without a window. Cases on
 * InputRulesTest may write remote settings as raw text; the rules pick up such a change on the
 * next call, so one case can step through several settings in a row. The settings stay until
 * overwritten, which makes the order of statements within a case matter. The cases that use plain
 * TEST need no remote settings, since their functions get what they depend on as arguments or from
 * built-in tables.
 */
#include "app/account/account_route_args.h"
#include "app/account/email_domains.h"
#include "app/account/input_validators.h"
#include "app/account/phone_countries.h"
#include "app/account/phone_entry.h"
#include "app/core/base/execution_context.h"
#include "app/core/config/remote_config.h"
#include "app/core/routing/route.h"
#include "app/core/routing/route_hooks.h"
#include "app/core/routing/route_table.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kestro::account {
namespace {

// Each case starts from an empty remote configuration of its own context.
class InputRulesTest : public ::testing::Test {
protected:
    // Declared before scope_, which is built from it; members are destroyed in reverse order, so
    // the scope ends while its context still exists.
    core::ExecutionContext context_{QStringLiteral("input-rules-test")};
    core::ExecutionContext::Scope scope_{context_};

    // Stores the text as it stands, without parsing it. An empty text is therefore a setting that
    // is present, which the rules tell apart from a missing one.
    static void setRemote(const char* key, const char* value) {
        core::RemoteConfig::current().values[key] = value;
    }
    static void clearRemote(const char* key) { core::RemoteConfig::current().values.erase(key); }
};

// Keeps "no value" apart from "empty value": a null pointer gives nullopt, while "" gives an empty
// QString. The tables below need both.
std::optional<QString> text(const char* value) {
    if (!value) return std::nullopt;
    return QString::fromUtf8(value);
}

TEST_F(InputRulesTest, BuiltInEmailPattern) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {nullptr, false},      {"", false},
        {"a@b.com", true},     {"first.last+tag-x@mail.example.co", true},
        {"a@b", false},         // no "." after the "@"
        {"a..b@c.com", false},  // separators stand alone
        {"a b@c.com", false},   // white space
        {"a@b.com\n", false},   // "$" is the very end
        {"@b.com", false},
    };
    for (const auto& c : cases) {
        // The null row has no text to print, so it gets a label instead of passing a null pointer
        // on.
        SCOPED_TRACE(c.text ? c.text : "(none)");
        EXPECT_EQ(isValidEmail(text(c.text)), c.valid);
    }
}

TEST_F(InputRulesTest, BuiltInPhonePattern) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Blanks are allowed between digits, even right after the plus, but a hyphen is refused here
    // although cleanPhoneNumber removes it. A plus needs at least one digit behind it.
    const Case cases[] = {
        {nullptr, false},
        {"", false},
        {"+86 138 1234 5678", true},
        {"+ 8613812345678", true},
        {"1234567890123456", true},    // 16 digits
        {"12345678901234567", false},  // 17
        {"138-1234-5678", false},
        {"138\u30001234", true},  // an ideographic space is a blank too
        {"+", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        EXPECT_EQ(isValidPhone(text(c.text)), c.valid);
    }
}

TEST_F(InputRulesTest, InvalidCharacters) {
    // One listed character anywhere in the text is enough. Characters that an e-mail address
    // needs, such as "@" and ".", must stay allowed.
    for (const char* bad : {"a#b", "&", "x;"}) EXPECT_TRUE(hasInvalidInput(text(bad))) << bad;
    for (const char* good : {"", "abc", "a@b.com"}) EXPECT_FALSE(hasInvalidInput(text(good)));
    // A missing value is not invalid input; the e-mail and phone checks are the ones that refuse
    // it.
    EXPECT_FALSE(hasInvalidInput(std::nullopt));
}

TEST_F(InputRulesTest, RemotePatternsReplaceTheBuiltInOnes) {
    // An empty regular expression would match every text, so this setting needs its own treatment
    // to refuse them instead.
    setRemote("email_regex", "");
    EXPECT_FALSE(isValidEmail(QStringLiteral("a@b.com"))) << "an empty pattern accepts nothing";
    // The pattern has no anchors, so an "@" at any place will do. A remote pattern that must cover
    // the whole text has to bring its own "^" and "$".
    setRemote("email_regex", "@");
    EXPECT_TRUE(isValidEmail(QStringLiteral("x@"))) << "the pattern is searched for";
    // This pattern does not compile. The next two checks belong together: one address passes and
    // "ab" fails, so the built-in rule is at work and not a rule that accepts anything.
    setRemote("email_regex", "(");
    EXPECT_TRUE(isValidEmail(QStringLiteral("a@b.com"))) << "a broken pattern gives way";
    EXPECT_FALSE(isValidEmail(QStringLiteral("ab")));
    // The remote pattern replaces the built-in characters rather than adding to them, so "#" is no
    // longer caught.
    setRemote("invalid_input_regex", "x");
    EXPECT_TRUE(hasInvalidInput(QStringLiteral("axe")));
    EXPECT_FALSE(hasInvalidInput(QStringLiteral("a#b")));
    setRemote("phone_regex", "^1\\d{2}$");
    EXPECT_TRUE(isValidPhone(QStringLiteral("123")));
    EXPECT_FALSE(isValidPhone(QStringLiteral("1234")));
}

TEST_F(InputRulesTest, CleanAndPrefixPhoneNumbers) {
    struct Case {
        const char* text;
        const char* cleaned;
    };
    // Punctuation goes first and the country code after it: "+(8 6)13812345678" becomes
    // "8613812345678" and then "13812345678". Looking for 86 before the brackets and blank are
    // gone would miss it. A leading 1 is kept, as the American number shows.
    const Case cases[] = {
        {"", ""},
        {"8", "8"},
        {"+1 (212) 555-1234", "12125551234"},
        {"+86 138-1234-5678", "13812345678"},
        {"+(8 6)13812345678", "13812345678"},
        {"8613812345678", "13812345678"},
        {"13812345686", "13812345686"},  // only a leading 86 goes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cleanPhoneNumber(QString::fromUtf8(c.text)), QString::fromUtf8(c.cleaned));
    }
    // The number is cleaned before the prefix is put in front: "138 1234 5678" becomes
    // "13812345678", then "8613812345678".
    EXPECT_EQ(prefixPhoneNumber(QStringLiteral("138 1234 5678")), QStringLiteral("8613812345678"));
    // An empty prefix counts as configured, so nothing is put in front; it does not bring back the
    // built-in 86.
    setRemote("phone_prepend", "");
    EXPECT_EQ(prefixPhoneNumber(QStringLiteral("138 1234 5678")), QStringLiteral("13812345678"));
    // With no formatting pattern the text comes back as typed, with its plus, its blank and its
    // 86.
    setRemote("phone_formatting_regex", "");
    EXPECT_EQ(cleanPhoneNumber(QStringLiteral("+86 138")), QStringLiteral("+86 138"));
}

TEST(EcmaScriptRegex, EndAndBlanksFollowEcmaScript) {
    // Only the last "$" is an anchor. The one in brackets and the escaped one are literal, so a
    // translation that rewrote every "$" would break the match with "$a$". The line break case
    // matters because "$" in QRegularExpression by default also matches just before a final line
    // break.
    const QRegularExpression dollars = ecmaScriptRegex(QStringLiteral("^[$]a\\$$"));
    ASSERT_TRUE(dollars.isValid());
    EXPECT_TRUE(dollars.match(QStringLiteral("$a$")).hasMatch());
    EXPECT_FALSE(dollars.match(QStringLiteral("$a$\n")).hasMatch());
    // The blank class has to cover U+00A0 and U+3000 both inside and outside brackets, and its
    // negation has to refuse them. In the second text the first two blanks fit and U+3000 fails at
    // the negated class.
    const QRegularExpression blanks = ecmaScriptRegex(QStringLiteral("^a[\\s]b\\sc\\Sd$"));
    EXPECT_TRUE(blanks.match(QStringLiteral("a\u00A0b\u3000cxd")).hasMatch());
    EXPECT_FALSE(blanks.match(QStringLiteral("a b c\u3000d")).hasMatch());
    // A pattern that does not compile comes back as an invalid object, so the caller can test it
    // and choose another.
    EXPECT_FALSE(ecmaScriptRegex(QStringLiteral("(")).isValid());
}

TEST_F(InputRulesTest, PhoneCountryLists) {
    // Without a remote list, China is the one country on offer.
    EXPECT_EQ(phoneCountryList(), QStringList{QStringLiteral("CN")});
    ASSERT_EQ(offeredPhoneCountries().size(), 1);
    EXPECT_EQ(offeredPhoneCountries().first().isoCode, QStringLiteral("CN"));

    // The text is split at "|" and put in upper case, so "us|cn" gives US and CN.
    setRemote("phone_countries", "us|cn");
    EXPECT_EQ(phoneCountryList(), (QStringList{"US", "CN"}));
    QStringList offered;
    for (const auto& country : offeredPhoneCountries()) offered.append(country.isoCode);
    EXPECT_EQ(offered, (QStringList{"US", "CN"})) << "the list is its own order";

    setRemote("phone_countries", "");
    // Splitting an empty text gives a list with one empty entry, not an empty list. Code that asks
    // whether the list is empty would not notice this setting.
    EXPECT_EQ(phoneCountryList(), QStringList{QString()}) << "one empty entry";
    // The blank stays in the entry, so " CN" equals no code in the country table and the fallback
    // to the whole table takes over.
    setRemote("phone_countries", " cn");
    EXPECT_EQ(phoneCountryList(), QStringList{QStringLiteral(" CN")}) << "nothing is trimmed";
    EXPECT_EQ(offeredPhoneCountries().size(), phoneCountryTable().size())
        << "a list naming no known country leaves the input every country";
}

TEST(ComparePhoneCountries, ListedFirstThenByDialCode) {
    using Key = PhoneCountryKey;
    const QStringList order{"CN", "US"};
    struct Case {
        const char* name;
        Key a;
        Key b;
        int sign;
    };
    // Listed countries come before unlisted ones, and two listed ones follow the list. Two
    // unlisted ones compare their dial codes as text: "+20" comes before "+213" because "0" is
    // less than "1" at the third character. A missing dial code on the left gives a tie, and one
    // on the right puts a after b.
    const Case cases[] = {
        {"both listed", {"CN", "+86"}, {"US", "+1"}, -1},
        {"both listed, reversed", {"US", "+1"}, {"CN", "+86"}, 1},
        {"only b listed", {"JP", "+81"}, {"CN", "+86"}, 1},
        {"only a listed", {"CN", "+86"}, {"JP", "+81"}, -1},
        {"unlisted by dial text", {"EG", "+20"}, {"DZ", "+213"}, -1},
        {"+1 before +20", {"CA", "+1"}, {"EG", "+20"}, -1},
        {"a without dial code", {"JP", std::nullopt}, {"EG", "+20"}, 0},
        {"b without dial code", {"JP", "+81"}, {"EG", std::nullopt}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int result = comparePhoneCountries(c.a, c.b, order);
        // Reduces the result to -1, 0 or 1, since only its sign matters and not its size.
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
    // By dial text "+9" would come after "+86". It comes first here because the missing code, read
    // as empty text, equals the list's one empty entry, while CN is unlisted.
    EXPECT_LT(comparePhoneCountries({std::nullopt, "+9"}, {"CN", "+86"}, QStringList{QString()}), 0)
        << "a missing code counts as the empty text";
}

TEST(PhoneCountryTable, DialCodesAndNames) {
    struct Case {
        const char* prefix;
        std::optional<QString> iso;
    };
    // The plus is optional but the rest must be a complete dial code: "+861" finds nothing
    // although it begins with 86. A shared code gives one fixed country, so "+1" is US even though
    // Canada uses it too.
    const Case cases[] = {{"", std::nullopt},     {"+", std::nullopt}, {"86", "CN"}, {"+86", "CN"},
                          {"+861", std::nullopt}, {"+1", "US"},        {"+7", "RU"}, {"+44", "GB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(isoCodeForDialCode(QString::fromLatin1(c.prefix)), c.iso);
    }
    EXPECT_EQ(phoneCountryName(QStringLiteral("CN"), QStringLiteral("en")),
              QStringLiteral("China"));
    // The country code is matched in any case, and the language picks the name.
    EXPECT_EQ(phoneCountryName(QStringLiteral("cn"), QStringLiteral("zh_hans")),
              QString::fromUtf8("中国"));
    // An unknown code is returned as its own name, so a label is never left blank by it.
    EXPECT_EQ(phoneCountryName(QStringLiteral("??"), QStringLiteral("en")), QStringLiteral("??"));
}

TEST(PhoneCountryTable, FlagsAreImages) {
    const QImage china = phoneCountryFlag(QStringLiteral("CN"));
    ASSERT_FALSE(china.isNull());
    EXPECT_EQ(china.size(), QSize(16, 11));
    // Kosovo has no bundled flag: a plate is drawn in its place.
    const QImage plate = phoneCountryFlag(QStringLiteral("XK"));
    ASSERT_FALSE(plate.isNull());
    EXPECT_EQ(plate.size(), QSize(16, 11));
    EXPECT_NE(china, plate);
    // Goes through the whole table, so a country added without a bundled flag must still get an
    // image.
    for (const auto& country : phoneCountryTable()) {
        EXPECT_FALSE(phoneCountryFlag(country.isoCode).isNull()) << country.isoCode.toStdString();
    }
}

TEST(PhoneEntryFromRouteArgs, BuildsTheEntryFromItsParts) {
    const QString national = QStringLiteral("13812345678");
    const QString full = QStringLiteral("+86") + national;
    struct Case {
        const char* name;
        QVariantMap args;
        std::optional<PhoneEntry> want;
    };
    // A given dial code gains its plus and goes in front of the number unless the number already
    // starts with a plus: "86" and "13812345678" give "+8613812345678". A number that has its plus
    // is searched for a dial code instead, and a given dial code that does not fit it is dropped.
    // A given country is kept even when its dial code does not fit, leaving the dial code empty. A
    // null phone counts as missing, but an empty one still yields an entry holding just the dial
    // code.
    const Case cases[] = {
        {"no phone", {{"isoCode", "CN"}}, std::nullopt},
        {"null phone", {{"phone", QVariant()}}, std::nullopt},
        {"dial code without plus",
         {{"phone", national}, {"dialCode", "86"}},
         PhoneEntry{full, "+86", "CN"}},
        {"plus and digits only", {{"phone", full}}, PhoneEntry{full, "+86", "CN"}},
        {"digits only", {{"phone", national}}, PhoneEntry{national, std::nullopt, std::nullopt}},
        {"a country no prefix fits",
         {{"phone", full}, {"isoCode", "US"}},
         PhoneEntry{full, std::nullopt, "US"}},
        {"shared dial code", {{"phone", "+12125551234"}}, PhoneEntry{"+12125551234", "+1", "US"}},
        {"given country kept",
         {{"phone", "+442071234567"}, {"isoCode", "GB"}},
         PhoneEntry{"+442071234567", "+44", "GB"}},
        {"dial code not in front",
         {{"phone", "+8613800000000"}, {"dialCode", "+1"}},
         PhoneEntry{"+8613800000000", "+86", "CN"}},
        {"empty number", {{"phone", ""}, {"dialCode", "86"}}, PhoneEntry{"+86", "+86", "CN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(phoneEntryFromRouteArgs(c.args), c.want);
    }
    // Takes the dial code off the front. Without a number the result is empty, and without a dial
    // code the number is returned whole.
    EXPECT_EQ(nationalNumber(PhoneEntry{full, "+86", "CN"}), national);
    EXPECT_EQ(nationalNumber(PhoneEntry{std::nullopt, "+86", "CN"}), QString());
    EXPECT_EQ(nationalNumber(PhoneEntry{national, std::nullopt, std::nullopt}), national);
}

TEST_F(InputRulesTest, InitialEntryAndCountryCheck) {
    // ZR is the former code of the country that is now CD, so an old region setting still finds
    // its country.
    EXPECT_EQ(initialPhoneEntry(QStringLiteral("ZR")).isoCode, QStringLiteral("CD"));
    EXPECT_EQ(initialPhoneEntry(QStringLiteral("jp")).isoCode, QStringLiteral("JP"));
    EXPECT_EQ(initialPhoneEntry(std::nullopt), PhoneEntry{});
    // The configured country wins over the region passed in: JP is given, US comes out.
    setRemote("default_iso_code", "us");
    EXPECT_EQ(initialPhoneEntry(QStringLiteral("JP")),
              (PhoneEntry{std::nullopt, std::nullopt, "US"}));

    const PhoneEntry chinese{"+8613812345678", "+86", "CN"};
    const PhoneEntry american{"+12125551234", "+1", "US"};
    // No result means the entry may stay as it is. Otherwise the result is a replacement that
    // holds an offered country and drops the number, as for the American entry while only CN is
    // offered.
    EXPECT_EQ(countryCheckedPhoneEntry(chinese), std::nullopt);
    EXPECT_EQ(countryCheckedPhoneEntry(american), (PhoneEntry{std::nullopt, std::nullopt, "CN"}));
    EXPECT_EQ(countryCheckedPhoneEntry(PhoneEntry{}),
              (PhoneEntry{std::nullopt, std::nullopt, "CN"}));
    setRemote("phone_countries", "cn|us");
    EXPECT_EQ(countryCheckedPhoneEntry(american), std::nullopt);
}

// The route builder's arguments as the account pages read them.
TEST_F(InputRulesTest, RouteArgumentRecords) {
    // Installed before the first route is read, because the separate phone and dialCode arguments
    // are expected to arrive as one PhoneEntry.
    core::routeHooks().phoneEntryFromRouteArgs = phoneEntryVariantFromRouteArgs;
    // Takes the same path as a real page: the map becomes the route state's extra,
    // readRouteArguments reads it, and accountRouteArgs turns it into the typed record.
    auto registerArgs = [](QVariantMap data) {
        core::RouteState state;
        state.extra = data;
        return accountRouteArgs(core::readRouteArguments(QStringLiteral("register"), state));
    };
    struct Case {
        const char* name;
        QVariantMap data;
        const char* accType;
    };
    // A password reset overrides even a given method. Next comes a method that is known, then a
    // phone entry, then a user name. With none of these, or with an unknown method such as "fax",
    // e-mail is used.
    const Case cases[] = {
        {"reset always by e-mail", {{"type", "pass_set"}, {"accType", "phone"}}, "email"},
        {"given method", {{"accType", "username"}, {"phone", "138"}}, "username"},
        {"unknown method", {{"accType", "fax"}}, "email"},
        {"phone entry", {{"phone", "13812345678"}, {"dialCode", "86"}}, "phone"},
        {"user name", {{"username", "ada"}}, "username"},
        {"nothing", {}, "email"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(registerArgs(c.data).accType, QString::fromLatin1(c.accType));
    }

    // Mixes unusable and loosely written values: the unknown type falls back to "register", the
    // code "12-34 56" keeps only its digits, and "yes" is read as true.
    const AccountRouteArgs full = registerArgs({{"type", "bogus"},
                                                {"code", "12-34 56"},
                                                {"phone", "13812345678"},
                                                {"dialCode", "86"},
                                                {"sub", "yes"},
                                                {"referral", "R1"}});
    EXPECT_EQ(full.type, QStringLiteral("register"));
    EXPECT_EQ(full.code, QStringLiteral("123456"));
    EXPECT_EQ(full.phone, (PhoneEntry{"+8613812345678", "+86", "CN"}));
    EXPECT_EQ(full.sub, std::optional<bool>(true));
    EXPECT_EQ(full.referral, QStringLiteral("R1"));
    EXPECT_EQ(full.prev, QStringLiteral("register"));
    // A missing flag stays unset instead of becoming false, so a page can tell "not given" from
    // "no".
    EXPECT_EQ(registerArgs({}).sub, std::nullopt);
    EXPECT_EQ(registerArgs({}).code, std::nullopt);

    core::RouteState state;
    state.extra = QVariantMap{{"type", "pass_set"}, {"name", "a@b.com"}, {"prev", "login"}};
    const CodeRouteArgs code =
        codeRouteArgs(core::readRouteArguments(QStringLiteral("code"), state));
    EXPECT_EQ(code.type, QStringLiteral("pass_set"));
    EXPECT_EQ(code.name, QStringLiteral("a@b.com"));
    EXPECT_EQ(code.prev, QStringLiteral("login"));
    EXPECT_EQ(code.phone, std::nullopt);
}

TEST_F(InputRulesTest, EmailDomainLists) {
    const QStringList builtIn = emailDomainWhitelist();
    EXPECT_EQ(builtIn.size(), 5);
    // The "@" belongs to each entry, because emailSuggestions compares entries with the typed text
    // from its "@" on.
    for (const QString& domain : builtIn) EXPECT_TRUE(domain.startsWith('@'));

    struct Case {
        const char* remote;
        QStringList want;
    };
    // The "@(...)" wrapping is optional. Entries are put in lower case before duplicates are
    // dropped, so "Gmail.com" and "GMAIL.COM" leave one entry. An empty setting leaves a bare "@".
    const Case cases[] = {
        {"@(Gmail.com|qq.com|GMAIL.COM)", {"@gmail.com", "@qq.com"}},
        {"gmail.com|qq.com", {"@gmail.com", "@qq.com"}},
        {"", {"@"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        setRemote("email_whitelist", c.remote);
        EXPECT_EQ(emailDomainWhitelist(), c.want);
    }
}

TEST(EmailSuggestions, CompleteFromTheFirstAt) {
    const QStringList domains{"@gmail.com", "@google.com", "@qq.com"};
    struct Case {
        const char* text;
        QStringList want;
    };
    // The part from the first "@" on must be the start of a domain, in any case, and shorter than
    // it; a complete address gets no suggestions. For "ada@q@" that part is "@q@", which fits
    // nothing, whereas the last "@" alone would have offered every domain.
    const Case cases[] = {
        {"ada", {}},
        {"ada@", {"@gmail.com", "@google.com", "@qq.com"}},
        {"ada@g", {"@gmail.com", "@google.com"}},
        {"ADA@G", {"@gmail.com", "@google.com"}},
        {"ada@gmail.com", {}},
        {"ada@q@", {}},
        {"a@b@qq.com", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(emailSuggestions(QString::fromLatin1(c.text), domains), c.want);
    }
    // A bare "@", as an empty remote list produces, is no completion for any typed text.
    EXPECT_TRUE(emailSuggestions(QStringLiteral("ada@"), {"@"}).isEmpty());
    EXPECT_TRUE(emailSuggestions(QStringLiteral("ada@x"), {"@"}).isEmpty());
    // Replaces everything from the "@" on with the domain and keeps the typed case in front of it:
    // "Ada" plus "@gmail.com".
    EXPECT_EQ(completedEmail(QStringLiteral("Ada@G"), QStringLiteral("@gmail.com")),
              QStringLiteral("Ada@gmail.com"));
}

}  // namespace
}  // namespace kestro::account
