/*
 * Runs the background work behind the nodes page and decides when its tab popup is due. Opening
 * starts a config fetch, then the node refresh, then the tour, and reads the stored popup count.
 * Each close of the popup works out a new count and writes it back.
 */
#include "app/connection/pages/nodes_page_state.h"

#include "app/connection/node_controller.h"
#include "app/connection/node_list.h"
#include "app/connection/nodes_tabs.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/engagement/page_tour.h"

#include <chrono>

namespace kestro::connection {

namespace {

using namespace std::chrono_literals;

const QString kNodeDiffPopupCountKey = QStringLiteral("nodeDiffPopupCount");
constexpr auto kNodesPageConfigMaxAge = 60s;
constexpr int kVipTab = 2;

}  // namespace

NodesPageState::NodesPageState(QObject* parent)
    : QObject(parent),
      preferences_(core::services().find<core::PreferenceStore>()),
      vpn_(vpnController()) {}

void NodesPageState::open(NodeController* nodes) {
    core::spawnGuarded(openSteps(QPointer<NodeController>(nodes)));
    if (vpn_) core::spawnGuarded(awaitVpnControllerTasks(*vpn_));
    // A missing store or a missing value counts as 0.
    const auto stored =
        preferences_ ? preferences_->getPreferenceInt(kNodeDiffPopupCountKey) : std::nullopt;
    nodeDiffPopupCount_ = static_cast<int>(stored.value_or(0));
}

// Past the waits only the parameter is used and no member, so the steps do not depend on this
// object. If the controller goes during the fetch, the refresh is skipped and the tour still
// follows.
QCoro::Task<> NodesPageState::openSteps(QPointer<NodeController> nodes) {
    core::FetchConfigOptions options;
    options.maxAge = kNodesPageConfigMaxAge;
    auto fetching = core::fetchRemoteConfig(std::move(options));
    co_await fetching;  // a failure comes back as a value; the list and the tour follow anyway
    if (nodes) {
        auto refreshing = refreshNodeList(*nodes);
        co_await refreshing;
    }
    auto touring = engagement::showPageTour(QStringLiteral("nodes"));
    co_await touring;
}

bool NodesPageState::popupDueForTab(int index) const {
    // With a limit of 3, counts 0 to 2 let the popup show and 3 does not.
    return index == kVipTab &&
           nodeDiffPopupCount_ < core::RemoteConfig::current().popupDisplayLimit;
}

void NodesPageState::popupClosed() {
    nodeDiffPopupCount_ = closedPopupCount(nodeDiffPopupCount_, notShowAgain_,
                                           core::RemoteConfig::current().popupDisplayLimit);
    // Without a store the new count still holds for as long as this object lives.
    if (!preferences_) return;
    core::spawnGuarded([](QCoro::Task<bool> write) -> QCoro::Task<> {
        co_await write;
    }(preferences_->setPreferenceInt(kNodeDiffPopupCountKey, nodeDiffPopupCount_)));
}

}  // namespace kestro::connection
