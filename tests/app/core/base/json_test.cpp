/*
 * Checks the two limits of the JSON parser: how deeply containers may nest and how many values a
 * text may hold. Generated texts sit exactly at a limit or beyond it, and the tests tell the two
 * refusals apart by error code. Depth gives the parse error, the same as malformed text, while too
 * many values give a code of their own.
 */
#include "app/core/base/json.h"

#include "testservice/hostile_json.h"

#include <functional>
#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using testservice::jsonArrayOfZeros;
using testservice::nestedJsonArrays;
using testservice::nestedJsonObjects;

TEST(JsonLimits, NestingPastTheDepthLimitIsAParseError) {
    struct Case {
        const char* name;
        std::function<QByteArray(qsizetype)> make;
        qsizetype depth;
        bool parses;
    };
    // The first four rows pin the depth limit as inclusive: kMaxJsonDepth parses, one more does
    // not. The last two show that far deeper text also comes back as an ordinary error.
    const std::vector<Case> cases = {
        {"arrays at the limit", nestedJsonArrays, kMaxJsonDepth, true},
        {"objects at the limit", nestedJsonObjects, kMaxJsonDepth, true},
        {"arrays one past", nestedJsonArrays, kMaxJsonDepth + 1, false},
        {"objects one past", nestedJsonObjects, kMaxJsonDepth + 1, false},
        {"100,000 arrays", nestedJsonArrays, 100'000, false},
        {"100,000 objects", nestedJsonObjects, 100'000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text = c.make(c.depth);
        const auto parsed = parseJson(text);
        ASSERT_EQ(parsed.ok(), c.parses);
        if (c.parses) {
            Json copy = *parsed;  // copying and printing recurse: fine within the limit
            EXPECT_EQ(dumpJson(copy).toUtf8(), text);
        } else {
            EXPECT_EQ(parsed.error().code, json_code::kParse);
        }
        // An array within the limit parses as JSON but is still refused here, since the outermost
        // value must be an object.
        EXPECT_EQ(parseJsonObject(text).has_value(), c.parses && text.startsWith('{'));
    }
}

TEST(JsonLimits, MoreValuesThanTheLimitAreRefusedAsTooLarge) {
    // The array itself is one value.
    const auto atLimit = parseJson(jsonArrayOfZeros(kMaxJsonValues - 1));
    ASSERT_TRUE(atLimit.ok());
    EXPECT_EQ(atLimit->size(), kMaxJsonValues - 1);

    // This many zeros plus the enclosing array make one value more than the limit.
    const auto pastLimit = parseJson(jsonArrayOfZeros(kMaxJsonValues));
    ASSERT_FALSE(pastLimit.ok());
    EXPECT_EQ(pastLimit.error().code, json_code::kTooLarge);

    // Empty containers count like any value; text that is malformed further on is still
    // malformed when it is small.
    const auto objects = parseJson("[" + QByteArray("{},").repeated(kMaxJsonValues) + "{}]");
    // The text holds kMaxJsonValues + 1 empty objects, and the array comes on top.
    ASSERT_FALSE(objects.ok());
    EXPECT_EQ(objects.error().code, json_code::kTooLarge);
    EXPECT_EQ(parseJson(QByteArray("[0,0,")).error().code, json_code::kParse);
}

}  // namespace
}  // namespace kestro::core
