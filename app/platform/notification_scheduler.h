#pragma once

#include "app/platform/local_notification_service.h"

#include <QHash>
#include <QObject>

#include <functional>

class QTimer;

namespace kestro::platform {

// Holds notifications until their UTC instant and hands each to `deliver` then, while the
// process runs; nothing survives the process (it lives in the tray).
class NotificationScheduler : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using Deliver = std::function<void(const ScheduledNotification&)>;

    explicit NotificationScheduler(Deliver deliver, Clock clock = {}, QObject* parent = nullptr);
    ~NotificationScheduler() override;

    // Replaces a waiting notification of the same id; one whose instant has passed is
    // delivered on the next turn of the event loop.
    void schedule(ScheduledNotification notification);
    void cancel(qint64 id);
    // The waiting notifications, soonest first.
    [[nodiscard]] QList<ScheduledNotification> pending() const;
    // Delivers every waiting notification whose instant is not after the clock's now.
    void deliverDue();

private:
    struct Entry {
        ScheduledNotification notification;
        QTimer* timer = nullptr;
    };
    void arm(Entry& entry);

    Deliver deliver_;
    Clock clock_;
    QHash<qint64, Entry> entries_;
};

}  // namespace kestro::platform
