// The "notification_list" configuration value: the first line is the stored id map
// ("storedNotifications"), the rest the list's JSON text.
#include "app/engagement/notification_list.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [storedText, list] = fuzz::splitHeaderLine(fuzz::inputBytes(data, size));
    const core::Json stored = engagement::decodeStoredNotifications(QString::fromUtf8(storedText));
    FUZZ_CHECK(stored.is_object());
    engagement::NotificationListContext context;
    context.now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    context.matchesAudience = [](const core::Json& token) { return token.is_string(); };
    context.versionOutsideRange = [](const QString& upper, const QString&) {
        return upper == QLatin1String("0");
    };
    const auto read = engagement::readNotificationList(QString::fromUtf8(list), stored, context);
    if (!read) return 0;
    FUZZ_CHECK(read->stored.is_object());
    for (const auto& record : read->records) {
        FUZZ_CHECK(!record.delayUnit.isEmpty());
        FUZZ_CHECK(engagement::notificationUnitSeconds(record.delayUnit) > 0);
        // An immediate one is marked only once scheduled: never false after the read.
        const auto mark = read->stored.find(std::to_string(record.notificationId));
        if (!record.delayed && mark != read->stored.end()) FUZZ_CHECK(*mark == core::Json(true));
        FUZZ_CHECK(record.toJson().is_object());
    }
    return 0;
}
