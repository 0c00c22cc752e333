/*
 * Picks a server node for a region by testing the candidates together and drawing from those that
 * answer. autoSelectNode takes a connected tunnel down and starts the tests; rankTestedNode holds
 * each answer back for its delay before it enters a tier, while a ticker runs pickFromRankedNodes
 * on the tiers. The run ends in finishAutoSelect, reportRegionFailure or cancelAutoSelect. They
 * share one AutoSelectChoice, and each must clear autoSelecting and end the reconnect mark, since
 * a flag left set makes later runs return at once.
 */
#include "app/connection/auto_select.h"

#include "app/account/user_model.h"
#include "app/connection/node_controller.h"
#include "app/connection/node_selection.h"
#include "app/connection/plan_gate.h"
#include "app/connection/vpn_connect.h"
#include "app/core/base/async.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/json.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/navigator.h"
#include "app/service/host_state.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/loading_guard.h"
#include "app/ui_kit/theme_images.h"
#include "app/ui_kit/tray_controller.h"

#include <QRandomGenerator>

namespace kestro::connection {

namespace {

constexpr QRgb kRegionFailureTitleColor = 0xFFF44336;

AutoSelectEnvironment defaultAutoSelectEnvironment() {
    AutoSelectEnvironment environment;
    // The index is below `count`, which must be at least 1; pickFromRankedNodes skips empty tiers
    // before it draws.
    environment.drawIndex = [](std::size_t count) {
        return static_cast<std::size_t>(
            QRandomGenerator::global()->bounded(static_cast<quint64>(count)));
    };
    environment.screenContext = []() -> QWidget* {
        auto* router = core::AppRouter::current();
        return router ? router->contextWidget() : nullptr;
    };
    environment.dialogNavigator = []() -> core::Navigator* {
        auto* router = core::AppRouter::current();
        return router ? &router->rootNavigator() : nullptr;
    };
    return environment;
}

const core::ContextValue<AutoSelectEnvironment> autoSelectEnvironmentValue{
    core::ContextValue<AutoSelectEnvironment>::Factory{defaultAutoSelectEnvironment}};

// The extra wait in milliseconds for a node that does not serve the user's ISP; 2000 when the
// setting is missing or is not a whole number.
qint64 mismatchPenaltySetting() {
    const auto text = core::RemoteConfig::current().value("isp_mismatch_delay");
    if (!text) return 2000;
    bool ok = false;
    const qint64 value = text->trimmed().toLongLong(&ok);
    return ok ? value : 2000;
}

bool servesIsp(const ServerNode& node, const QString& keyword) {
    // The empty keyword is ruled out first because QString::contains is true for an empty string,
    // which would make every node with an ISP match.
    return !keyword.isEmpty() && node.isp && node.isp->contains(keyword);
}

// The widget may still exist after its page has left the router, so being alive is not enough: it
// must also belong to a route.
bool screenMounted(const QPointer<QWidget>& context) {
    if (!context) return false;
    auto* router = core::AppRouter::current();
    return router && router->routeOf(context.data()) != nullptr;
}

void closeScreenPage(const QPointer<QWidget>& context) {
    auto* router = core::AppRouter::current();
    if (!context || !router) return;
    core::Route* route = router->routeOf(context.data());
    if (!route) return;
    // A page on top of either navigator is popped. One covered by another page is removed from the
    // shell by its route instead, so the page above it stays.
    for (core::Navigator* navigator : {router->shellNavigator(), &router->rootNavigator()}) {
        if (navigator && navigator->isCurrent(route)) {
            navigator->pop();
            return;
        }
    }
    if (auto* shell = router->shellNavigator()) shell->remove(route);
}

void cancelAutoSelect(const AutoSelectChoicePtr& choice) {
    // Set first, so that answers still to come are dropped by the test callback. The stopped mark
    // also keeps startAutoSelectTicker from starting a ticker later.
    choice->cancelled = true;
    choice->stopTicker();
    if (choice->vpn) endReconnecting(*choice->vpn, choice->reconnectToken);
    choice->picking = false;
    if (choice->nodes) choice->nodes->autoSelecting = false;
}

// Shows the progress dialog; its option cancels the choice.
QCoro::Task<> showAutoSelectProgress(AutoSelectChoicePtr choice) {
    auto* navigator = autoSelectEnvironment().dialogNavigator();
    if (!navigator || !choice->loadingGuard) {
        // With no dialog to show, the signal is fired at once, so that nothing waiting for it can
        // hang.
        choice->dialogClosed->fire();
        co_return;
    }
    const auto& translator = core::translatorOf(choice->context.data());
    std::optional<QString> message = translator.translate(QStringLiteral("region_select"));
    if (message->isEmpty()) message.reset();
    const QString option = translator.translate(QStringLiteral("cancel_node_test"));
    // Set before the wait because finishAutoSelect waits for dialogClosed only when a dialog was
    // shown.
    choice->dialogShown = true;
    auto showing = ui_kit::showLoading(*choice->loadingGuard, *navigator, message, option);
    const std::optional<bool> result = co_await showing;
    choice->dialogClosed->fire();
    if (result && *result) cancelAutoSelect(choice);
}

void hideAutoSelectProgress(const AutoSelectChoicePtr& choice) {
    if (choice->loadingGuard) ui_kit::hideLoading(*choice->loadingGuard);
}

// Runs every test at once; the all-ended mark once they have all ended.
QCoro::Task<> runAutoSelectTests(AutoSelectChoicePtr choice) {
    std::vector<QCoro::Task<bool>> tests;
    for (const NodeHandle& node : choice->candidates) {
        // Starting a test can run other code, so the controller is checked again before each one.
        if (!choice->nodes) break;
        tests.push_back(testNode(*choice->nodes, node, [choice](NodeHandle answered) {
            if (choice->cancelled) return;
            // Spawned, so a test ends without waiting for rankTestedNode. allEnded can thus be
            // true while nodes are still held back; pendingCount accounts for those.
            core::spawnGuarded(rankTestedNode(choice, std::move(answered)));
        }));
    }
    auto all = core::whenAll(std::move(tests));
    co_await all;
    choice->allEnded = true;
    // Restarts the countdown that autoSelectNode runs down, which gives ticks time to pick from
    // the last answers.
    choice->countdown = 6;
}

void startAutoSelectTicker(const AutoSelectChoicePtr& choice) {
    if (choice->tickerStopped) return;
    choice->ticker = std::make_unique<QTimer>();
    choice->ticker->setInterval(autoSelectEnvironment().timings.tick);
    // The choice owns the ticker, so a shared pointer in this lambda would form a cycle and
    // neither would be freed. Each tick takes a strong reference for the pick it starts.
    std::weak_ptr<AutoSelectChoice> weak = choice;
    QObject::connect(choice->ticker.get(), &QTimer::timeout, choice->ticker.get(), [weak] {
        if (auto alive = weak.lock()) core::spawnGuarded(pickFromRankedNodes(alive));
    });
    choice->tickerStarted = true;
    choice->ticker->start();
}

// Switches a connected tunnel off before the tests; false when that failed.
QCoro::Task<bool> takeTunnelDown(AutoSelectChoicePtr choice) {
    VpnController* vpn = choice->vpn;
    // Without a controller there is no tunnel to take down, and the tests may go on.
    if (!vpn) co_return true;
    try {
        if (choice->wasConnected) {
            // The token is kept in the choice because whichever path ends the run has to hand it
            // to endReconnecting.
            choice->reconnectToken = beginReconnecting(*vpn);
            auto off = disconnectVpn(*vpn, false);
            co_await off;
        }
        // Read again from the choice after the wait; the local pointer may be out of date by now.
        if (!choice->vpn) co_return false;
        auto waiting = core::withTimeout(awaitVpnControllerTasks(*choice->vpn),
                                         autoSelectEnvironment().timings.controllerTasks);
        co_await waiting;
    } catch (...) {
        // An exception becomes false, on which autoSelectNode clears its flags and gives up
        // without testing.
        co_return false;
    }
    co_return true;
}

void takeIspFacts(AutoSelectChoice& choice) {
    if (VpnController* vpn = choice.vpn) {
        choice.ispKeyword = vpn->publicIp().isEmpty() ? vpn->directIspKeyword : vpn->ispKeyword();
    }
    choice.ispKnown = !choice.ispKeyword.isEmpty();
    // The penalty makes sense only when some candidate serves the ISP; otherwise it would hold
    // back every node alike. rankOf reads this flag for that reason.
    choice.ispServed =
        choice.ispKnown &&
        std::any_of(choice.candidates.begin(), choice.candidates.end(),
                    [&](const NodeHandle& n) { return servesIsp(*n, choice.ispKeyword); });
    choice.mismatchPenaltyMs = mismatchPenaltySetting();
}

}  // namespace

AutoSelectEnvironment& autoSelectEnvironment() { return autoSelectEnvironmentValue.ref(); }

AutoSelectChoice::AutoSelectChoice() = default;
AutoSelectChoice::~AutoSelectChoice() = default;

void AutoSelectChoice::stopTicker() {
    tickerStopped = true;
    if (ticker) ticker->stop();
}

// Lower tiers are drawn from first: 0 is no server delay and the right ISP, 1 no delay and another
// ISP, 2 a delay and the right ISP, 3 a delay and another ISP. A node with a delay of 50 that does
// not serve the ISP, while another candidate does, gets tier 3 and, at the default setting, a
// penalty of 2000.
NodeRank rankOf(const AutoSelectChoice& choice, const ServerNode& node) {
    const bool serves = servesIsp(node, choice.ispKeyword);
    const bool delayed = node.serverDelayMs >= 1;
    NodeRank rank;
    rank.tier = (delayed ? 2 : 0) + (serves ? 0 : 1);
    rank.penaltyMs = !serves && choice.ispServed ? choice.mismatchPenaltyMs : 0;
    return rank;
}

QCoro::Task<> rankTestedNode(AutoSelectChoicePtr choice, NodeHandle node) {
    const NodeRank rank = rankOf(*choice, *node);
    node->ispPenaltyMs = rank.penaltyMs == 0 ? std::nullopt : std::optional<qint64>(rank.penaltyMs);
    // The node with a delay of 50 and a penalty of 2000 enters its tier 2050 ms after its answer,
    // so better nodes can be picked before it.
    const qint64 wait = node->serverDelayMs + rank.penaltyMs;
    if (wait < 1) {
        choice->tiers[rank.tier].push_back(node);
        co_return;
    }
    // Counts nodes on their way to a tier; while it is above 0, a tick does not report the region
    // as failed.
    choice->pendingCount += 1;
    auto holding = core::sleepFor(std::chrono::milliseconds(wait));
    co_await holding;
    choice->tiers[rank.tier].push_back(node);
    // The node still counts as pending for a moment after insertion, so that a tick can find it in
    // its tier before the run is judged empty.
    auto settling = core::sleepFor(autoSelectEnvironment().timings.afterInsertion);
    co_await settling;
    choice->pendingCount -= 1;
}

QCoro::Task<> pickFromRankedNodes(AutoSelectChoicePtr choice) {
    // Ticks can overlap, as a pick may last longer than the interval. Later ones wait here, then
    // look at the state afresh.
    while (choice->picking) {
        auto waiting = core::sleepFor(autoSelectEnvironment().timings.pickingWait);
        co_await waiting;
    }
    NodeController* nodes = choice->nodes;
    if (!nodes) {
        choice->stopTicker();
        co_return;
    }
    // A silent run gives way when a visible run has started or a selection has been made.
    // autoSelectInRegionSilently empties the selection beforehand, so one found here came from
    // elsewhere in the meantime.
    if (choice->silent && choice->tickerRunning() &&
        (nodes->autoSelecting || nodes->selection.has_value())) {
        choice->stopTicker();
        if (choice->vpn) endReconnecting(*choice->vpn, choice->reconnectToken);
        nodes->autoSelectingSilently = false;
        choice->picking = false;
    }
    if (choice->tickerRunning()) {
        for (auto& tier : choice->tiers) {
            if (tier.empty()) continue;
            // Set before the co_await, so that other ticks wait and the loop in autoSelectNode
            // does not end during the selection.
            choice->picking = true;
            const NodeHandle node = tier.at(autoSelectEnvironment().drawIndex(tier.size()));
            auto selecting = selectNode(*nodes, choice->type, choice->region, *node);
            const bool selected = co_await selecting;
            // Either the node was refused or the run was stopped meanwhile. After a refusal a
            // later tick tries again, but only while tests run or nodes are held; otherwise the
            // check below reports failure.
            if (!selected || !choice->tickerRunning()) {
                choice->picking = false;
            } else {
                auto finishing = finishAutoSelect(choice);
                co_await finishing;
            }
            // One draw per tick, from the first tier that has nodes; lower-ranked tiers are not
            // tried.
            break;
        }
    }
    // A successful pick has stopped the ticker by now, so this is reached only when no test is
    // left, no node is pending and nothing was chosen.
    if (choice->tickerRunning() && choice->allEnded && choice->pendingCount < 1) {
        auto failing = reportRegionFailure(choice);
        co_await failing;
    }
}

QCoro::Task<> finishAutoSelect(AutoSelectChoicePtr choice) {
    choice->finishing = true;
    // Holds the loop in autoSelectNode until the reconnect is over; the guard clears the flag on
    // an exception as well.
    const auto finished = qScopeGuard([choice] { choice->finishing = false; });
    // Stopped before any wait, so that ticks coming in during the reconnect do not pick again.
    choice->stopTicker();
    if (NodeController* nodes = choice->nodes) {
        nodes->autoSelectingSilently = false;
        nodes->autoSelecting = false;
    }
    choice->picking = false;
    VpnController* vpn = choice->vpn;
    // Brings the tunnel back only if it was up, or reconnecting, when the run began and is down
    // now.
    if (vpn && !vpn->connected && choice->wasConnected) {
        NodeController* nodes = choice->nodes;
        if (nodes && nodes->selection && nodes->selection->selected) {
            if (auto* user = nodes->screenUserModel()) {
                const ServerNode& node = *nodes->selection->selected;
                account::UserStatusOptions options;
                options.used = true;
                // A node named "A" of type "B" is reported as "A|B"; a missing part is left empty
                // and the bar stays.
                options.node = node.name.value_or(QString()) + QLatin1Char('|') +
                               node.type.value_or(QString());
                // Spawned, so the reconnect does not wait for the status request.
                core::spawnGuarded(account::refreshUserStatus(*user, std::move(options)));
            }
        }
        try {
            auto connecting = connectVpn(*vpn, true);
            co_await connecting;
        } catch (const std::exception&) {
            // The tunnel stays off; the reconnect mark still ends below.
        }
        if (auto* tray = ui_kit::trayController()) {
            core::spawnGuarded(tray->buildTrayMenu());
        }
    }
    if (choice->vpn) endReconnecting(*choice->vpn, choice->reconnectToken);
    hideAutoSelectProgress(choice);
    if (!choice->silent && choice->dialogShown) {
        // The page is closed only after the dialog is gone. The wait may outlast the page, so it
        // is looked up again before it is closed.
        auto closed = choice->dialogClosed->wait();
        co_await closed;
        if (screenMounted(choice->context)) closeScreenPage(choice->context);
    }
}

QCoro::Task<> reportRegionFailure(AutoSelectChoicePtr choice) {
    choice->stopTicker();
    if (choice->vpn) endReconnecting(*choice->vpn, choice->reconnectToken);
    NodeController* nodes = choice->nodes;
    if (nodes) {
        nodes->autoSelectingSilently = false;
        core::spawnGuarded(clearNodeSelection(*nodes));
        nodes->autoSelecting = false;
    }
    choice->picking = false;
    // The tunnel taken down for the tests is not brought back here, so listeners are told to read
    // the state again.
    if (choice->wasConnected && choice->vpn) choice->vpn->notifyListeners();
    hideAutoSelectProgress(choice);
    // A silent run, or one whose page has gone, ends without a log entry or a dialog.
    if (choice->silent || !screenMounted(choice->context)) co_return;
    if (core::remoteLogEventOn("node_error_region")) {
        core::Json names = core::Json::array();
        core::Json hosts = core::Json::array();
        for (const NodeHandle& node : choice->candidates) {
            // A missing name or host is sent as an empty string, so that the same index in both
            // arrays means the same node.
            names.push_back(core::toStd(node->name.value_or(QString())));
            hosts.push_back(core::toStd(node->host.value_or(QString())));
        }
        service::reportToErrorService(core::Json{
            {"region", core::toStd(choice->region)},
            {"message", core::toStd(QStringLiteral("No server in the region: ") + choice->type +
                                    QStringLiteral(" - ") + choice->region)},
            {"node_name", names},
            {"node_host", hosts}});
    }
    auto* navigator = autoSelectEnvironment().dialogNavigator();
    if (!navigator) co_return;
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::themedErrorImage();
    options.title =
        core::translatorOf(choice->context.data()).translate(QStringLiteral("region_no_server"));
    options.titleColor = QColor::fromRgba(kRegionFailureTitleColor);
    auto showing = ui_kit::showAppDialog(*navigator, std::move(options));
    co_await showing;
}

QCoro::Task<> autoSelectNode(NodeController& nodes, QString type, QString region,
                             std::vector<ServerNode> candidates, QWidget* context, bool silent) {
    // Only a visible run blocks a new one here. A visible run may start over a silent one, which
    // sees autoSelecting on its next tick and stops.
    if (nodes.autoSelecting) co_return;
    if (!passesPlanGate(nodes, type, context, silent, nodes.screenUserModel())) co_return;
    if (silent) {
        nodes.autoSelectingSilently = true;
    } else {
        nodes.autoSelecting = true;
        nodes.autoSelectingSilently = false;
    }
    auto choice = std::make_shared<AutoSelectChoice>();
    // From the first co_await on, the controller is reached through the choice, where it is tested
    // for null, and not through `nodes`.
    choice->nodes = &nodes;
    choice->vpn = nodes.vpnController();
    choice->type = type;
    choice->region = region;
    // The nodes become shared copies, so the penalty written by rankTestedNode does not reach the
    // caller's list.
    for (ServerNode& node : candidates)
        choice->candidates.push_back(std::make_shared<ServerNode>(std::move(node)));
    choice->context = context;
    choice->silent = silent;
    if (const auto* user = nodes.screenUserModel(); user && user->user()) {
        choice->planType = user->user()->type;
    }
    choice->dialogClosed = std::make_shared<core::OneShotSignal>();
    // A reconnect in progress counts as connected, so the run ends by bringing the tunnel up in
    // that case too.
    choice->wasConnected =
        choice->vpn && (choice->vpn->connected || choice->vpn->reconnectingToken);
    if (!silent) {
        choice->loadingGuard = std::make_unique<ui_kit::LoadingGuard>();
        // Spawned, since the dialog stays open for the whole run and waiting for it would block
        // the tests.
        core::spawnGuarded(showAutoSelectProgress(choice));
    }
    auto stopping = takeTunnelDown(choice);
    const bool down = co_await stopping;
    // cancelAutoSelect has already cleared the flags and ended the reconnect mark.
    if (choice->cancelled) co_return;
    if (!down) {
        if (choice->vpn) endReconnecting(*choice->vpn, choice->reconnectToken);
        if (choice->nodes) {
            choice->nodes->autoSelecting = false;
            choice->nodes->autoSelectingSilently = false;
        }
        hideAutoSelectProgress(choice);
        co_return;
    }
    takeIspFacts(*choice);
    auto testing = runAutoSelectTests(choice);
    // The ticker starts before the tests are awaited, so a quick node can be picked while slow
    // ones are still being tested.
    startAutoSelectTicker(choice);
    co_await testing;
    const auto step = autoSelectEnvironment().timings.countdownStep;
    // A pick in progress always ends first, so no later write meets its selection, and the
    // choice ends only once the tunnel it took down is back up.
    while ((choice->tickerRunning() && choice->countdown >= 0) || choice->picking ||
           choice->finishing) {
        // Counts only while no node is held back. From 6 it takes seven such steps to fall to -1
        // and end the loop.
        if (choice->pendingCount < 1) choice->countdown -= 1;
        auto pause = core::sleepFor(step);
        co_await pause;
    }
    if (choice->tickerRunning()) {
        // The countdown ran out with the ticker still on: end the choice, never leave it flagged.
        auto failing = reportRegionFailure(choice);
        co_await failing;
    }
}

QCoro::Task<> autoSelectInRegionSilently(NodeController& nodes, QString type, QString region,
                                         std::vector<ServerNode> candidates) {
    if (nodes.autoSelecting || nodes.autoSelectingSilently) co_return;
    QWidget* screen = autoSelectEnvironment().screenContext();
    if (!screen) co_return;
    QPointer<NodeController> self(&nodes);
    // Kept so that a run that finds nothing leaves the user's earlier choice in place.
    const std::optional<NodeSelection> kept = nodes.selection;
    // Has to be empty during the run, because pickFromRankedNodes stops a silent run as soon as it
    // sees a selection.
    setNodeSelection(nodes, std::nullopt);
    auto choosing = autoSelectNode(nodes, type, region, std::move(candidates), screen, true);
    co_await choosing;
    // The controller may have been destroyed during the run, so `nodes` must not be used after
    // this point.
    if (!self) co_return;
    if (!self->selection) setNodeSelection(*self, kept);
    self->notifyListeners();
}

}  // namespace kestro::connection
