/*
 * Keeps one single-shot timer for each waiting notification and hands over whatever is due when a
 * timer fires. A timeout runs one pass over the whole table: it takes out the due entries, re-arms
 * those whose step ran out, and only then calls the deliver function. The clock decides what is
 * due, not the timer, so an early timeout just leads to another wait.
 */
#include "app/platform/notification_scheduler.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

namespace kestro::platform {

namespace {

// A timer's interval is an int of milliseconds; later instants are reached in steps.
constexpr qint64 kSchedulerLongestWaitMs = qint64(24) * 60 * 60 * 1000;

}  // namespace

NotificationScheduler::NotificationScheduler(Deliver deliver, Clock clock, QObject* parent)
    : QObject(parent), deliver_(std::move(deliver)), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return QDateTime::currentDateTimeUtc(); };
}

NotificationScheduler::~NotificationScheduler() = default;

void NotificationScheduler::schedule(ScheduledNotification notification) {
    cancel(notification.id);
    const qint64 id = notification.id;
    Entry& entry = entries_[id];
    entry.notification = std::move(notification);
    entry.timer = new QTimer(this);
    entry.timer->setSingleShot(true);
    connect(entry.timer, &QTimer::timeout, this, &NotificationScheduler::deliverDue);
    arm(entry);
}

void NotificationScheduler::arm(Entry& entry) {
    // An instant 30 hours ahead waits 24 hours here, and the pass after that arms the remaining 6.
    // A past instant gives a negative distance, which becomes 0.
    const qint64 wait =
        std::clamp<qint64>(clock_().msecsTo(entry.notification.at), 0, kSchedulerLongestWaitMs);
    entry.timer->start(std::chrono::milliseconds(wait));
}

void NotificationScheduler::cancel(qint64 id) {
    const auto found = entries_.find(id);
    if (found == entries_.end()) return;
    found->timer->deleteLater();
    entries_.erase(found);
}

QList<ScheduledNotification> NotificationScheduler::pending() const {
    QList<ScheduledNotification> waiting;
    for (const Entry& entry : entries_) waiting.append(entry.notification);
    std::stable_sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
        return a.at < b.at || (a.at == b.at && a.id < b.id);
    });
    return waiting;
}

void NotificationScheduler::deliverDue() {
    const QDateTime now = clock_();
    QList<ScheduledNotification> due;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->notification.at <= now) {
            due.append(it->notification);
            // The timer whose timeout is running this pass may be this one, so it must outlive the
            // signal.
            it->timer->deleteLater();
            it = entries_.erase(it);
        } else {
            if (!it->timer->isActive()) arm(*it);  // a long wait's step ended early
            ++it;
        }
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a.at < b.at; });
    // Delivery starts after the walk, so a deliver function that schedules or cancels cannot
    // invalidate the iterator.
    for (const auto& notification : due) {
        if (deliver_) deliver_(notification);
    }
}

}  // namespace kestro::platform
