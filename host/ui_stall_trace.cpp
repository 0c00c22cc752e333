#include "host/ui_stall_trace.h"

#include <QEvent>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QObject>
#include <QStringList>

// Qt's signal-spy hook, the one its test library's signal dumper uses: exported by QtCore, declared
// only in its private headers, so declared here as QtCore defines it.
struct QSignalSpyCallbackSet {
    using BeginCallback = void (*)(QObject* caller, int signalOrMethodIndex, void** argv);
    using EndCallback = void (*)(QObject* caller, int signalOrMethodIndex);
    BeginCallback signal_begin_callback;  // NOLINT(readability-identifier-naming)
    BeginCallback slot_begin_callback;    // NOLINT(readability-identifier-naming)
    EndCallback signal_end_callback;      // NOLINT(readability-identifier-naming)
    EndCallback slot_end_callback;        // NOLINT(readability-identifier-naming)
};
Q_CORE_EXPORT void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callbackSet);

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

// The signal's name with its class ("QTimer::timeout"): the index counts the signals of the
// class and its bases, bases first, which is the order of the methods of each class.
QString signalName(const QMetaObject* type, int signalIndex) {
    int seen = 0;
    for (int method = 0; method < type->methodCount(); ++method) {
        const QMetaMethod candidate = type->method(method);
        if (candidate.methodType() != QMetaMethod::Signal) continue;
        if (seen++ != signalIndex) continue;
        const QMetaObject* owner = type;
        while (owner->superClass() && method < owner->methodOffset()) owner = owner->superClass();
        return QStringLiteral("%1::%2").arg(QString::fromLatin1(owner->className()),
                                            QString::fromLatin1(candidate.name()));
    }
    return QStringLiteral("signal %1").arg(signalIndex);
}

// The trace the hook reports to: only the UI thread's, set while it watches.
thread_local UiStallTrace* watchingTrace = nullptr;

void signalBeganHook(QObject* sender, int signalIndex, void** /*argv*/) {
    if (watchingTrace) watchingTrace->signalBegan(sender, signalIndex);
}

void signalEndedHook(QObject* /*sender*/, int /*signalIndex*/) {
    if (watchingTrace) watchingTrace->signalEnded();
}

}  // namespace

std::optional<std::chrono::milliseconds> UiStallTrace::limitFrom(const QByteArray& value) {
    const QByteArray word = value.trimmed().toLower();
    if (word.isEmpty() || word == "0" || word == "off" || word == "no" || word == "false") {
        return std::nullopt;
    }
    bool number = false;
    const int milliseconds = (word.endsWith("ms") ? word.chopped(2) : word).toInt(&number);
    if (number && milliseconds > 0) return std::chrono::milliseconds(milliseconds);
    return kDefaultLimit;
}

UiStallTrace::UiStallTrace(std::chrono::milliseconds limit, Sink sink, Clock clock)
    : limit_(limit), sink_(std::move(sink)), clock_(std::move(clock)) {}

UiStallTrace::~UiStallTrace() {
    if (!watching_) return;
    qt_register_signal_spy_callbacks(nullptr);
    watchingTrace = nullptr;
}

void UiStallTrace::watchSignals() {
    static QSignalSpyCallbackSet hooks{&signalBeganHook, nullptr, &signalEndedHook, nullptr};
    watchingTrace = this;
    watching_ = true;
    qt_register_signal_spy_callbacks(&hooks);
}

void UiStallTrace::signalBegan(const QObject* sender, int signalIndex) {
    if (deliveries_.empty()) return;
    Delivery& delivery = deliveries_.back();
    if (delivery.signalDepth++ > 0) return;
    delivery.signalStarted = clock_();
    // Named now: the sender may be gone when its signal returns.
    delivery.signalLabel =
        QStringLiteral("%1 of %2")
            .arg(signalName(sender->metaObject(), signalIndex), objectLabel(sender));
    const QString path = parentPath(sender);
    if (!path.isEmpty()) delivery.signalLabel += QStringLiteral(" in ") + path;
}

void UiStallTrace::signalEnded() {
    if (deliveries_.empty()) return;
    Delivery& delivery = deliveries_.back();
    if (delivery.signalDepth == 0 || --delivery.signalDepth > 0) return;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - delivery.signalStarted);
    if (elapsed > delivery.slowestSignal) {
        delivery.slowestSignal = elapsed;
        delivery.slowestSignalLabel = std::move(delivery.signalLabel);
    }
}

bool UiStallTrace::deliver(QObject* receiver, QEvent* event, const std::function<bool()>& deliver) {
    // Read before the delivery, which may delete the event, the receiver or its parents.
    const int type = event ? static_cast<int>(event->type()) : 0;
    const QString label = receiver ? objectLabel(receiver) : QStringLiteral("nothing");
    const QString path = receiver ? parentPath(receiver) : QString();
    const auto started = clock_();
    const auto depth = static_cast<int>(deliveries_.size());
    deliveries_.emplace_back();
    bool handled = false;
    try {
        handled = deliver();
    } catch (...) {
        deliveries_.pop_back();
        throw;
    }
    Delivery finished = std::move(deliveries_.back());
    deliveries_.pop_back();
    const auto ended = clock_();
    // Qt does not say when a signal whose sender was deleted in it returned: it ran until the
    // delivery ended at the latest.
    if (finished.signalDepth > 0) {
        const auto open =
            std::chrono::duration_cast<std::chrono::milliseconds>(ended - finished.signalStarted);
        if (open > finished.slowestSignal) {
            finished.slowestSignal = open;
            finished.slowestSignalLabel = std::move(finished.signalLabel);
        }
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(ended - started);
    if (elapsed > limit_) {
        const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
        QString line = QStringLiteral("ui-trace: %1 ms%2 %3 to %4%5")
                           .arg(elapsed.count())
                           .arg(depth > 0 ? QStringLiteral(" (nested %1)").arg(depth) : QString())
                           .arg(name ? QString::fromLatin1(name) : QString::number(type))
                           .arg(label)
                           .arg(path.isEmpty() ? QString() : QStringLiteral(" in ") + path);
        if (!finished.slowestSignalLabel.isEmpty()) {
            line += QStringLiteral(", through %1 (%2 ms)")
                        .arg(finished.slowestSignalLabel)
                        .arg(finished.slowestSignal.count());
        }
        sink_(line);
    }
    return handled;
}

}  // namespace kestro::host
