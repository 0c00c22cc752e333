#include "host/ui_stall_trace.h"

#include <QEvent>
#include <QMetaEnum>
#include <QObject>
#include <QStringList>

namespace kestro::host {

namespace {

// Enough of the parent chain to find the screen the receiver sits on.
constexpr int kShownParents = 6;

QString objectLabel(const QObject* object) {
    const QString className = QString::fromLatin1(object->metaObject()->className());
    return object->objectName().isEmpty()
               ? className
               : QStringLiteral("%1 \"%2\"").arg(className, object->objectName());
}

QString parentPath(const QObject* object) {
    QStringList names;
    for (const QObject* at = object->parent(); at && names.size() < kShownParents;
         at = at->parent()) {
        names.prepend(at->objectName().isEmpty()
                          ? QString::fromLatin1(at->metaObject()->className())
                          : at->objectName());
    }
    return names.join(u'/');
}

}  // namespace

std::optional<std::chrono::milliseconds> UiStallTrace::limitFrom(const QByteArray& value) {
    if (value.isEmpty() || value == "0") return std::nullopt;
    bool number = false;
    const int milliseconds = value.toInt(&number);
    if (number && milliseconds > 0) return std::chrono::milliseconds(milliseconds);
    return kDefaultLimit;
}

UiStallTrace::UiStallTrace(std::chrono::milliseconds limit, Sink sink, Clock clock)
    : limit_(limit), sink_(std::move(sink)), clock_(std::move(clock)) {}

bool UiStallTrace::deliver(QObject* receiver, QEvent* event, const std::function<bool()>& deliver) {
    // Read before the delivery, which may delete the event, the receiver or its parents.
    const int type = event ? static_cast<int>(event->type()) : 0;
    const QString label = receiver ? objectLabel(receiver) : QStringLiteral("nothing");
    const QString path = receiver ? parentPath(receiver) : QString();
    const auto started = clock_();
    const int depth = depth_++;
    const bool handled = deliver();
    --depth_;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - started);
    if (elapsed > limit_) {
        const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
        sink_(QStringLiteral("ui-trace: %1 ms%2 %3 to %4%5")
                  .arg(elapsed.count())
                  .arg(depth > 0 ? QStringLiteral(" (nested %1)").arg(depth) : QString())
                  .arg(name ? QString::fromLatin1(name) : QString::number(type))
                  .arg(label)
                  .arg(path.isEmpty() ? QString() : QStringLiteral(" in ") + path));
    }
    return handled;
}

}  // namespace kestro::host
