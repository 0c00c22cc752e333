/*
 * Tests the byte scrambling of tunnel messages, the decoding of answers into data or an error
 * record, and the semaphore with two slots. Answers pass through scrambleResponse first, so
 * decodeTunnelResult sees them as they would arrive. A result carries either data or an error with
 * a code, and the tests tie each kind of bad input to its code. The semaphore tests follow slots
 * from holder to waiter by watching the counts in use and waiting.
 */
#include "app/service/tunnel_codec.h"

#include "app/service/decrypt_semaphore.h"
#include "tests/support/run_task.h"
#include "testservice/hostile_json.h"

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

using kestro::testing::runTask;
using kestro::testing::spinUntil;
using namespace std::chrono_literals;

TEST(TunnelCodec, ScramblingMatchesHandWorkedVectors) {
    // "abc": n = 3, every byte XOR 3.
    EXPECT_EQ(scrambleRequest("abc"), QByteArray("ba`"));
    // "{}": n = 2; the second byte is '}' ^ 2 ^ '{' = 0x04.
    EXPECT_EQ(scrambleResponse("{}"), QByteArray("\x7b\x04", 2));
    EXPECT_EQ(descrambleResponse(QByteArray("\x7b\x04", 2)), QByteArray("{}"));
    EXPECT_TRUE(descrambleResponse({}).isEmpty());
    // The key is the low byte of the count: 257 bytes use 1.
    const QByteArray long257(257, 'A');
    // 257 is 0x101, whose low byte is 1. A key taken from the whole count, or from its high byte,
    // would fail once a message passes 255 bytes.
    EXPECT_EQ(scrambleRequest(long257), QByteArray(257, 'A' ^ 1));
    // The text has 70008 bytes, more than 16 bits can count, so its key is 70008 mod 256 = 120.
    const QByteArray text = QByteArray("{\"k\":\"") + QByteArray(70000, 'z') + "\"}";
    EXPECT_EQ(descrambleResponse(scrambleResponse(text)), text);
}

TEST(TunnelCodec, DecodingGivesDataOrTheRightRecord) {
    struct Case {
        QByteArray plain;
        const char* code;  // empty: success
    };
    const Case cases[] = {
        {R"({"ok":"ok"})", ""},
        {"[1,2]", ""},
        {"\xff\xfe{}", "6006"},
        {"not json", "6007"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain.toStdString());
        const TunnelResult result = decodeTunnelResult(scrambleResponse(c.plain));
        if (*c.code == 0) {
            ASSERT_TRUE(result.ok());
            // Comparing the dump with the input works because the inputs are already written
            // without spaces.
            EXPECT_EQ(core::dumpJson(*result.data).toUtf8(), c.plain);
        } else {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.error->code, QLatin1String(c.code));
        }
    }
    const auto notJson = decodeTunnelResult(scrambleResponse("not json"));
    // The message starts with the answer's own text, then " - " and the reason.
    EXPECT_TRUE(notJson.error->message.startsWith(QLatin1String("not json - ")));
    EXPECT_EQ(tunnelResultToMap(notJson)["error"]["code"], "6007");
}

// Nesting beyond the limit shares its code with malformed text, while too many values has a
// separate one. The 100,000 levels must give an error and not exhaust the stack.
TEST(TunnelCodec, HostileAnswersFailWithTheirRecord) {
    struct Case {
        const char* name;
        QByteArray plain;
        const char* code;
    };
    const Case cases[] = {
        {"nested too deep", testservice::nestedJsonArrays(100'000), "6007"},
        {"nested one past the limit", testservice::nestedJsonObjects(core::kMaxJsonDepth + 1),
         "6007"},
        {"too many values", testservice::jsonArrayOfZeros(core::kMaxJsonValues), "6003"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TunnelResult result = decodeTunnelResult(scrambleResponse(c.plain));
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, QLatin1String(c.code));
        EXPECT_FALSE(result.data);
    }
}

TEST(TunnelCodec, NotJsonKeepsOnlyTheStartOfTheAnswerInItsMessage) {
    // The six bytes of "<html>" are followed by two-byte characters, so a cut at an odd byte count
    // would split one and leave a replacement character.
    const QByteArray wide = "<html>" + QByteArray("\xc3\xa9").repeated(1 << 19);  // 1 MiB of "é"
    const auto result = decodeTunnelResult(scrambleResponse(wide));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, QLatin1String("6007"));
    const QString& message = result.error->message;
    EXPECT_TRUE(message.startsWith(QStringLiteral("<html>\u00e9\u00e9")))
        << message.left(20).toStdString();
    EXPECT_LT(message.size(), 8 * 1024);
    EXPECT_FALSE(message.contains(QChar::ReplacementCharacter));  // no character cut in two
}

TEST(DecryptSemaphore, TwoSlotsThenFirstInFirstOut) {
    DecryptSemaphore semaphore;
    EXPECT_TRUE(semaphore.tryAcquireSlot());
    EXPECT_TRUE(semaphore.tryAcquireSlot());
    EXPECT_FALSE(semaphore.tryAcquireSlot());

    // The calls enter the line at once, before anything awaits them, so their order here is their
    // order of service.
    auto first = semaphore.acquireSlot(std::nullopt);
    auto second = semaphore.acquireSlot(10s);
    EXPECT_EQ(semaphore.waiting(), 2);
    semaphore.releaseSlot();  // passes to the first waiter
    ASSERT_TRUE(spinUntil([&] { return first.isReady(); }));
    EXPECT_FALSE(second.isReady());
    // A slot handed to a waiter is never counted as free, so the count stays at 2 and a newcomer
    // cannot slip in between.
    EXPECT_EQ(semaphore.inUse(), 2);
    semaphore.releaseSlot();
    const auto served = runTask(std::move(second));
    ASSERT_TRUE(served);
    EXPECT_TRUE(*served);
    EXPECT_EQ(semaphore.inUse(), 2);
    // By now both slots belong to the former waiters, and these two calls give them back.
    semaphore.releaseSlot();
    semaphore.releaseSlot();
    EXPECT_EQ(semaphore.inUse(), 0);
}

TEST(DecryptSemaphore, AWaitPastItsLimitFailsAndLeavesTheLine) {
    DecryptSemaphore semaphore;
    ASSERT_TRUE(semaphore.tryAcquireSlot());
    ASSERT_TRUE(semaphore.tryAcquireSlot());
    const auto served = runTask(semaphore.acquireSlot(50ms));
    ASSERT_TRUE(served);
    EXPECT_FALSE(*served);
    EXPECT_EQ(semaphore.waiting(), 0);
    semaphore.releaseSlot();
    // Had the expired waiter stayed in line, the slot would have passed to it and the count would
    // still be 2.
    EXPECT_EQ(semaphore.inUse(), 1);  // nobody took the freed slot
}

}  // namespace
}  // namespace kestro::service
