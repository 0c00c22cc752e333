#include "app/platform/clipboard.h"

#include "tests/support/run_task.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace kestro::platform {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

// A reader played by a shell script, so each case chooses how the clipboard's owner answers.
QtClipboard scriptedReader(const QString& script, std::chrono::milliseconds limit = 5s) {
    return QtClipboard({QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, limit});
}

TEST(ClipboardRead, TellsTextNoTextAndFailuresApart) {
    struct Case {
        const char* script;
        std::optional<QString> text;  // when the read succeeds
        QString error;                // else its code
    };
    const Case cases[] = {
        {"printf 'source=a&channel=%s' caf\xc3\xa9",
         QStringLiteral("source=a&channel=caf\u00e9"),
         {}},
        {"exit 3", std::nullopt, {}},
        {"printf ''", QString(), {}},
        {"exit 1", std::nullopt, kClipboardFailed},
        {"exit 4", std::nullopt, kClipboardFailed},
        {"kill -9 $$", std::nullopt, kClipboardFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto clipboard = scriptedReader(QString::fromUtf8(c.script));
        const auto read = runTask(clipboard.readText());
        ASSERT_TRUE(read) << "the read hung";
        if (c.error.isEmpty()) {
            ASSERT_TRUE(read->ok()) << read->error().message.toStdString();
            EXPECT_EQ(read->value(), c.text);
        } else {
            ASSERT_FALSE(read->ok());
            EXPECT_EQ(read->error().code, c.error);
        }
    }
}

// An owner that never answers: the read fails at its limit, and the thread that asked
// handled its events all the while.
TEST(ClipboardRead, AnOwnerThatNeverAnswersFailsAtTheLimitWithoutHoldingTheThread) {
    auto clipboard = scriptedReader(QStringLiteral("exec sleep 60"), 300ms);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10ms);
    const auto read = runTask(clipboard.readText());
    ASSERT_TRUE(read) << "the read outlived its limit";
    ASSERT_FALSE(read->ok());
    EXPECT_EQ(read->error().code, kClipboardNoAnswer);
    EXPECT_GT(ticks, 0);
}

TEST(ClipboardRead, AMissingReaderIsAFailure) {
    QtClipboard clipboard({QStringLiteral("/nonexistent/kestro-clipboard-reader"), {}, 1s});
    const auto read = runTask(clipboard.readText());
    ASSERT_TRUE(read);
    ASSERT_FALSE(read->ok());
    EXPECT_EQ(read->error().code, kClipboardFailed);
}

// The reader built beside the library, on the tests' display: its clipboard is empty.
TEST(ClipboardRead, TheBuiltReaderAnswersForAnEmptyClipboard) {
    QtClipboard clipboard;
    const auto read = runTask(clipboard.readText());
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->ok()) << read->error().message.toStdString();
    EXPECT_EQ(read->value(), std::nullopt);
}

}  // namespace
}  // namespace kestro::platform
