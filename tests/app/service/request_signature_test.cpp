/*
 * Checks request signing from both ends: the app's signRequest makes a signature, and the test
 * service's checker accepts or refuses it. The map form returns the bare digest and writes the
 * timestamp into the map, while the text form returns a query suffix to append to the path. Fixed
 * digests pin the algorithm itself, so the two sides cannot drift together unnoticed. The
 * remaining tests cover the helpers for hashing, separators and the shape of signing values.
 */
#include "app/service/request_signature.h"
#include "testservice/api_signature.h"

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

// Expected digests were worked out independently from the algorithm, with the test salt
// "0123456789abcdef0123456789abcdef01234567" and table "!abcdefghij".
constexpr std::int64_t kTimestamp = 1700000000000;

TEST(RequestSignature, MapFormSignsTheSortedMapWithSalt) {
    struct Case {
        const char* params;
        const char* sign;
    };
    const Case cases[] = {
        {R"({"b":1,"a":"x"})", "9e4b1b78bad223f3e275e73222daaf2c"},
        {R"({"a":1,"Z":2})", "675056fce0d8f8d9dc3e4b1ee55c65f6"},  // upper case first
        {"{}", "3f85d381b4e270ac804527301354985e"},                 // only "timestamp"
        {R"({"name":"Zoë"})", "4f95161c080e276c000f7c7fdd68cb51"},  // UTF-8 as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        auto params = core::parseJson(QByteArray(c.params)).value();
        // signRequest changes its argument: it adds "timestamp" to the map but leaves "sign" for
        // the caller. The digest has to be stored afterwards, because it is computed over a map
        // without it.
        const QString sign = signRequest(params, testservice::testSigningValues(), kTimestamp);
        EXPECT_EQ(sign, QLatin1String(c.sign));
        EXPECT_EQ(params["timestamp"], kTimestamp);  // the body carries the signed stamp
        EXPECT_FALSE(params.contains("sign"));
        params["sign"] = sign.toStdString();
        EXPECT_TRUE(testservice::isSignedMapValid(params, testservice::testSigningValues()));
    }
}

TEST(RequestSignature, TextFormSubstitutesAndGivesTheSuffix) {
    struct Case {
        const char* path;
        const char* suffix;
    };
    const Case cases[] = {
        {"/light/link", "?timestamp=1700000000000&sign=dce1dec9809f68fbf2524769e9698346"},
        {"/a?x=1", "&timestamp=1700000000000&sign=5c76ed60a318b20cbb1283fa001ae557"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QLatin1String(c.path);
        const QString suffix = signRequest(path, testservice::testSigningValues(), kTimestamp);
        EXPECT_EQ(suffix, QLatin1String(c.suffix));
        // The suffix brings its own separator, so plain concatenation gives the complete target.
        EXPECT_TRUE(testservice::isSignedQueryValid(path + suffix, testservice::testSigningValues()));
    }
}

TEST(RequestSignature, ServerSideRejectsTamperedRequests) {
    const auto values = testservice::testSigningValues();
    auto params = core::parseJson(QByteArray(R"({"uid":7})")).value();
    // The right side of an assignment is evaluated first, so the map is signed before operator[]
    // creates the "sign" key. Otherwise a null "sign" would be part of the signed data.
    params["sign"] = signRequest(params, values, kTimestamp).toStdString();
    auto tampered = params;
    tampered["uid"] = 8;
    EXPECT_FALSE(testservice::isSignedMapValid(tampered, values));
    auto otherSalt = values;
    // Forty hex digits have the shape of a proper salt, so the refusal comes from the value and
    // not from the form.
    otherSalt.salt = QStringLiteral("f").repeated(40);
    EXPECT_FALSE(testservice::isSignedMapValid(params, otherSalt));

    const QString target = QStringLiteral("/light/link") +
                           signRequest(QStringLiteral("/light/link"), values, kTimestamp);
    // "/light/link" is 11 characters long, so mid(11) is exactly the signed suffix, moved here to
    // a path it was not made for.
    EXPECT_FALSE(testservice::isSignedQueryValid(QStringLiteral("/light/lonk") + target.mid(11), values));
    EXPECT_FALSE(testservice::isSignedQueryValid(QStringLiteral("/light/link"), values));
}

TEST(RequestSignature, Md5AndSeparator) {
    EXPECT_EQ(md5Hex(QString()), QLatin1String("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(md5Hex(QStringLiteral("abc")), QLatin1String("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(querySeparator(QStringLiteral("/p")), QLatin1String("?"));
    EXPECT_EQ(querySeparator(QStringLiteral("/p?a=1")), QLatin1String("&"));
}

TEST(RequestSignature, ProfileValuesAreValidatedAndFallBack) {
    EXPECT_TRUE(isValidSigningSalt(builtInSigningValues().salt));
    EXPECT_TRUE(isValidSigningTable(builtInSigningValues().table));
    EXPECT_FALSE(isValidSigningSalt(QStringLiteral("abc")));
    // The length of 40 is right, but "g" is not a hex digit; the case above fails on length
    // instead.
    EXPECT_FALSE(isValidSigningSalt(QStringLiteral("g").repeated(40)));
    EXPECT_FALSE(isValidSigningTable(QStringLiteral("!abcdefghi")));   // 10 characters
    EXPECT_FALSE(isValidSigningTable(QStringLiteral("!abcdefghi1")));  // a digit
}

}  // namespace
}  // namespace kestro::service
