/*
 * Feeds parseDeploymentProfile a table of texts and checks that each gives either a JSON object or
 * an error that names the trouble.
 */
#include "engine/deployment_profile_file.h"

#include <gtest/gtest.h>

namespace kestro::engine {
namespace {

// The enclosing object counts as a level too: depth 63 makes 64 levels, the deepest text that is
// read, and depth 64 makes 65 and is refused.
QByteArray nestedLists(int depth) {
    return "{\"channel_hub_hosts\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
}

TEST(ParseDeploymentProfile, KeepsAnObjectAndNamesWhatIsWrongWithAnythingElse) {
    struct Case {
        const char* name;
        QByteArray text;
        const char* error;  // empty: read
    };
    const Case cases[] = {
        {"profile", R"({"api_hosts":["https://127.0.0.1:8443"],"channel_hub_hosts":{"seo":[]}})",
         ""},
        {"deepest allowed", nestedLists(63), ""},
        {"too deep", nestedLists(64), "nests deeper than 64 levels"},
        {"far too deep", nestedLists(100000), "nests deeper than 64 levels"},
        {"malformed", "{\"api_hosts\":", "is not valid JSON"},
        {"not an object", "[1,2]", "is not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto profile = parseDeploymentProfile(c.text, QStringLiteral("profile.json"));
        EXPECT_EQ(profile.path, QStringLiteral("profile.json"));
        if (*c.error == '\0') {
            EXPECT_TRUE(profile.ok()) << profile.error.toStdString();
            EXPECT_TRUE(profile.values.is_object());
        } else {
            EXPECT_TRUE(profile.error.contains(QLatin1String(c.error)))
                << profile.error.toStdString();
            // A refused text still leaves an empty object behind, not a null or a half-read one.
            EXPECT_EQ(profile.values, nlohmann::ordered_json::object());
        }
    }
}

}  // namespace
}  // namespace kestro::engine
