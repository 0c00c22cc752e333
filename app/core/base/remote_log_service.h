#pragma once

#include "app/core/base/execution_context.h"
#include "app/core/base/json.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace kestro::core {

// The remote log-collection service. Its agent runs only on mobile platforms, so here it
// holds nothing; its switches still tell reporters whether a report is wanted.
class RemoteLogService {
public:
    // The registry's factory: tries to start the agent, then makes the service.
    static QCoro::Task<std::unique_ptr<RemoteLogService>> create();
};

// Decoded "new_relic_log_events"; empty at start.
extern const ContextValue<Json> remoteLogEventSwitches;

// Without a token the platform's own is used (none here). Nothing starts on this platform.
void startRemoteLogAgent(const std::optional<QString>& token = std::nullopt);
// The count of agent starts asked for in this context (the agent itself never runs here).
[[nodiscard]] int remoteLogAgentStarts();

// Takes the switches and the token from the remote configuration values; a token that
// differs from the stored one is stored and hands its "macosToken" to the agent. Failures
// are dropped.
QCoro::Task<> applyRemoteLogSettings(Json configuration);

}  // namespace kestro::core
