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

TEST(VersionNumbers, RangeBoundsAreInclusiveAndAnEmptyBoundDoesNotLimit) {
    struct Case {
        const char* upper;
        const char* lower;
        const char* app;
        bool outside;
    };
    const Case cases[] = {
        {"", "3.0.0", "2.9.9", true},        // below the lower bound
        {"2.0.0", "", "2.0.1", true},        // above the upper bound
        {"", "", "2.0.1", false},            // no bound at all
        {"2.0.0", "2.0.0", "2.0.0", false},  // both bounds hold the version itself
        {"2.0", "1.0", "2.0.0", false},      // a missing part counts as 0
        {"2.0.0", "1.0.0", "1.5.3", false},
        {"1.9.9", "", "1.10.0", true},  // parts compare as numbers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.upper) + " / " + c.lower + " / " + c.app);
        EXPECT_EQ(isVersionOutsideRange(QString::fromLatin1(c.upper), QString::fromLatin1(c.lower),
                                        QString::fromLatin1(c.app)),
                  c.outside);
    }
}

TEST(VersionNumbers, BoundedIdFromTextFoldsCharacterCodesIntoTheBound) {
    struct Case {
        QString text;
        qint64 bound;
        qint64 id;
    };
    const Case cases[] = {
        {"", 10, 0},
        {"a", 1000, 97},                             // one short run: the code itself
        {"abc", 1000000, 979899},                    // "979899" never reaches twelve digits
        {"daily_check_in", 2147483647, 1827386343},  // runs of more than 11 digits are folded
        {"notification-42", 2147483647, 438832471},
        {QString::fromUtf8("通知"), 100000, 30693},  // UTF-16 code units
        {"x", -7, 1},                                // a negative bound acts by its size
        {"daily_check_in", -1, 0},
        {"daily_check_in", 0, 0},  // no range at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " % " + std::to_string(c.bound));
        EXPECT_EQ(boundedIdFromText(c.text, c.bound), c.id);
    }
}

}  // namespace
}  // namespace kestro::core
