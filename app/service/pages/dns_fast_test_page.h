#pragma once

#include "app/service/dns_fast_test.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace kestro::service {

struct DnsFastTestState {
    QString messageKey = QStringLiteral("dns_fast_test_msg");
    bool resultsShown = false;
    std::optional<double> fastest;
    std::optional<double> slowest;
    std::optional<double> average;
    int successful = 0;
    std::vector<double> times;
    QByteArray query = dnsProbeQuery();
};

// The testers' DNS speed test: five timed queries to a public resolver, then the fastest,
// slowest and average answer. A press while a run is under way is ignored.
class DnsFastTestPage : public QWidget {
    Q_OBJECT
public:
    explicit DnsFastTestPage(DnsFastTestLimits limits = {}, QWidget* parent = nullptr);

    [[nodiscard]] const DnsFastTestState& state() const { return state_; }
    [[nodiscard]] bool running() const { return running_; }
    // One complete run; the button starts it.
    QCoro::Task<> runDnsFastTest();

private:
    void rebuild();

    DnsFastTestLimits limits_;
    DnsFastTestState state_;
    bool running_ = false;
    QLabel* message_;
    QWidget* results_;
    QLabel* resultHeading_;
    QTableWidget* table_;
    QPushButton* button_;
    QLabel* title_;
};

}  // namespace kestro::service
