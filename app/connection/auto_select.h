#pragma once

#include "app/connection/latency_test.h"
#include "app/connection/vpn_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace kestro::core {
class Navigator;
}
namespace kestro::ui_kit {
class LoadingGuard;
}

namespace kestro::connection {

class NodeController;

// The waits of an automatic choice (tests shorten them).
struct AutoSelectTimings {
    std::chrono::milliseconds tick = std::chrono::seconds(1);
    std::chrono::milliseconds pickingWait = std::chrono::milliseconds(500);
    std::chrono::milliseconds afterInsertion = std::chrono::milliseconds(500);
    std::chrono::milliseconds countdownStep = std::chrono::seconds(1);
    std::chrono::milliseconds controllerTasks = std::chrono::seconds(5);
};

// What a choice needs of its surroundings, per execution context.
struct AutoSelectEnvironment {
    AutoSelectTimings timings;
    // A uniformly drawn index below `count` (count >= 1).
    std::function<std::size_t(std::size_t count)> drawIndex;
    // The screen that is up (the root navigator's context); null while none is shown.
    std::function<QWidget*()> screenContext;
    // Where the progress and failure dialogs open; null while no screen is shown.
    std::function<core::Navigator*()> dialogNavigator;
};
[[nodiscard]] AutoSelectEnvironment& autoSelectEnvironment();

// The state of one automatic choice, alive as long as the choice.
struct AutoSelectChoice {
    AutoSelectChoice();
    ~AutoSelectChoice();

    QPointer<NodeController> nodes;
    QPointer<VpnController> vpn;
    QString type;
    QString region;
    std::vector<NodeHandle> candidates;
    QPointer<QWidget> context;
    bool silent = false;
    QString planType = QStringLiteral("free");

    std::unique_ptr<QTimer> ticker;
    bool tickerStarted = false;
    bool tickerStopped = false;
    bool picking = false;
    bool finishing = false;  // a pick's reconnect and dialog close are still under way
    int pendingCount = 0;
    bool allEnded = false;
    int countdown = 6;
    std::array<std::vector<NodeHandle>, 4> tiers;

    std::unique_ptr<ui_kit::LoadingGuard> loadingGuard;
    bool dialogShown = false;
    std::shared_ptr<core::OneShotSignal> dialogClosed;
    ReconnectToken reconnectToken;
    bool wasConnected = false;
    bool cancelled = false;

    QString ispKeyword;
    bool ispKnown = false;
    bool ispServed = false;
    qint64 mismatchPenaltyMs = 2000;

    [[nodiscard]] bool tickerRunning() const { return tickerStarted && !tickerStopped; }
    void stopTicker();
};
using AutoSelectChoicePtr = std::shared_ptr<AutoSelectChoice>;

// Tests every node of the region at once and selects one of the best tier, once a second.
QCoro::Task<> autoSelectNode(NodeController& nodes, QString type, QString region,
                             std::vector<ServerNode> candidates, QWidget* context,
                             bool silent = false);
// A choice without dialogs; the previous selection comes back when it finds nothing.
QCoro::Task<> autoSelectInRegionSilently(NodeController& nodes, QString type, QString region,
                                         std::vector<ServerNode> candidates);

// The tier (0 to 3) of an answered node and the penalty it waits out.
struct NodeRank {
    int tier = 0;
    qint64 penaltyMs = 0;
};
[[nodiscard]] NodeRank rankOf(const AutoSelectChoice& choice, const ServerNode& node);

QCoro::Task<> rankTestedNode(AutoSelectChoicePtr choice, NodeHandle node);
QCoro::Task<> pickFromRankedNodes(AutoSelectChoicePtr choice);
QCoro::Task<> finishAutoSelect(AutoSelectChoicePtr choice);
QCoro::Task<> reportRegionFailure(AutoSelectChoicePtr choice);

// Whether the chosen API host answers through the tunnel (10 s).
QCoro::Task<bool> apiReachableThroughTunnel(VpnController& controller);

}  // namespace kestro::connection
