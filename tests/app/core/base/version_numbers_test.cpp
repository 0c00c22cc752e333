#include "app/core/base/version_numbers.h"

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

TEST(VersionNumbers, ReadsThreeDottedPartsMissingOrUnreadableAsZero) {
    struct Case {
        const char* text;
        int major, minor, revision;
    };
    for (const auto& c : std::vector<Case>{{"1.2.3", 1, 2, 3},
                                           {"1.2", 1, 2, 0},
                                           {"1.2.3+45", 1, 2, 0},
                                           {"1.x.3.9", 1, 0, 3},
                                           {"", 0, 0, 0}}) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseVersion(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed.major, c.major);
        EXPECT_EQ(parsed.minor, c.minor);
        EXPECT_EQ(parsed.revision, c.revision);
    }
}

TEST(VersionNumbers, ComparesPartByPart) {
    EXPECT_TRUE(isNewerVersion("1.10.0", "1.9.9"));
    EXPECT_FALSE(isNewerVersion("1.9.9", "1.10.0"));
    EXPECT_FALSE(isNewerVersion("2.0", "2.0.0"));
    EXPECT_FALSE(isNewerVersion("2.0.0", "2.0"));
    EXPECT_TRUE(isNewerVersion("2.0.1", "2.0.1+9"));  // the build suffix reads as 0
}

}  // namespace
}  // namespace kestro::core
