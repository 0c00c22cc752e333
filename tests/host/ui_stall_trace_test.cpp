#include "host/ui_stall_trace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

namespace kestro::host::testing {
namespace {

// A sender with a signal of its own, below QObject's: its index among the signals of the
// class and its bases is not its method index.
class Poller : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void polled();
};

using std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

// A trace over a clock that moves only when a delivery says so, writing its lines to `lines`.
struct TraceFixture {
    TimePoint now{};
    QStringList lines;
    UiStallTrace trace{milliseconds(16), [this](const QString& line) { lines << line; },
                       [this] { return now; }};

    // Delivers `event` to `receiver` for real, as if that took `cost`.
    bool deliver(QObject* receiver, QEvent* event, milliseconds cost) {
        return trace.deliver(receiver, event, [&] {
            now += cost;
            return QCoreApplication::sendEvent(receiver, event);
        });
    }
};

TEST(UiStallTrace, TheVariableSetsTheLimit) {
    const struct {
        const char* value;
        std::optional<milliseconds> limit;
    } cases[] = {
        {"", std::nullopt},         {"0", std::nullopt},      {"off", std::nullopt},
        {"No", std::nullopt},       {"false", std::nullopt},  {"25", milliseconds(25)},
        {"40ms", milliseconds(40)}, {"1", milliseconds(1)},   {"yes", milliseconds(16)},
        {"on", milliseconds(16)},   {"-3", milliseconds(16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(UiStallTrace::limitFrom(c.value), c.limit);
    }
}

TEST(UiStallTrace, NamesOnlyTheDeliveriesOverTheLimitWithTheirReceiverAndScreen) {
    TraceFixture fixture;
    QObject page;
    page.setObjectName(QStringLiteral("nodesPage"));
    QObject row(&page);
    row.setObjectName(QStringLiteral("regionRow"));

    QEvent quick(QEvent::User);
    fixture.deliver(&row, &quick, milliseconds(16));
    EXPECT_TRUE(fixture.lines.isEmpty());

    QEvent slow(QEvent::Timer);
    fixture.deliver(&row, &slow, milliseconds(40));
    ASSERT_EQ(fixture.lines.size(), 1);
    EXPECT_EQ(fixture.lines[0], "ui-trace: 40 ms Timer to QObject \"regionRow\" in nodesPage");
}

TEST(UiStallTrace, NestedDeliveriesAreNamedOnTheirOwnEvenWhenTheyDeleteTheReceiver) {
    TraceFixture fixture;
    auto* doomed = new QObject;
    doomed->setObjectName(QStringLiteral("doomed"));
    QObject outer;
    QEvent inner(QEvent::DeferredDelete);
    QEvent wrapping(QEvent::MetaCall);
    fixture.trace.deliver(&outer, &wrapping, [&] {
        fixture.now += milliseconds(5);
        // Deleting it is what the nested delivery does.
        fixture.trace.deliver(doomed, &inner, [&] {
            fixture.now += milliseconds(30);
            delete doomed;
            return true;
        });
        return true;
    });
    ASSERT_EQ(fixture.lines.size(), 2);
    EXPECT_EQ(fixture.lines[0], "ui-trace: 30 ms (nested 1) DeferredDelete to QObject \"doomed\"");
    EXPECT_EQ(fixture.lines[1], "ui-trace: 35 ms MetaCall to QObject");
}

TEST(UiStallTrace, NamesTheSlowestSignalASlowDeliveryEmittedWithItsSender) {
    TraceFixture fixture;
    fixture.trace.watchSignals();
    QObject page;
    page.setObjectName(QStringLiteral("chatPage"));
    auto* poller = new Poller(&page);
    poller->setObjectName(QStringLiteral("chatPoll"));
    QObject renamed;
    QObject::connect(&renamed, &QObject::objectNameChanged,
                     [&] { fixture.now += milliseconds(5); });
    QObject::connect(poller, &Poller::polled, [&] {
        fixture.now += milliseconds(20);
        // Nested in the slow one: counted in it, not named on its own.
        renamed.setObjectName(QStringLiteral("again"));
        // A slot that deletes the sender of the signal it runs for: Qt then never says that
        // the signal returned, so it counts until the delivery's end.
        delete poller;
    });
    QObject row;
    QEvent slow(QEvent::User);
    fixture.trace.deliver(&row, &slow, [&] {
        renamed.setObjectName(QStringLiteral("first"));
        emit poller->polled();
        fixture.now += milliseconds(1);
        return true;
    });
    ASSERT_EQ(fixture.lines.size(), 1);
    EXPECT_EQ(fixture.lines[0].toStdString(),
              "ui-trace: 31 ms User to QObject, through kestro::host::testing::Poller::polled of "
              "kestro::host::testing::Poller \"chatPoll\" in chatPage (26 ms)");

    // Signals outside a delivery, and deliveries within the limit, say nothing.
    renamed.setObjectName(QStringLiteral("outside"));
    QEvent quick(QEvent::User);
    fixture.trace.deliver(&row, &quick, [&] {
        renamed.setObjectName(QStringLiteral("quick"));
        return true;
    });
    EXPECT_EQ(fixture.lines.size(), 1);
}

}  // namespace
}  // namespace kestro::host::testing

#include "ui_stall_trace_test.moc"
