/*
 * Takes the remote-log settings out of a configuration: the event switches go into a context
 * value, and a token that differs from the stored one is saved and, if it parses to an object,
 * leads to an agent start. Starting here means raising a counter.
 */
#include "app/core/base/remote_log_service.h"

#include "app/core/base/guarded_spawn.h"
#include "app/core/base/secure_store.h"

namespace kestro::core {

const ContextValue<Json> remoteLogEventSwitches{Json::object()};

namespace {

const ContextValue<int> agentStarts{0};
const QString kTokenEntry = QStringLiteral("newRelicToken");

// A configuration value as text: strings as they are, structured values as JSON.
QString configText(const Json& configuration, const char* key, const char* fallback) {
    const auto it = configuration.find(key);
    if (it == configuration.end() || it->is_null()) return QString::fromLatin1(fallback);
    return jsonText(*it);
}

QCoro::Task<> storeToken(QString token) { co_await secureStoreWrite(kTokenEntry, token); }

}  // namespace

QCoro::Task<std::unique_ptr<RemoteLogService>> RemoteLogService::create() {
    // A start that throws is swallowed, so the service is created either way.
    try {
        startRemoteLogAgent();
    } catch (...) {
    }
    co_return std::make_unique<RemoteLogService>();
}

void startRemoteLogAgent(const std::optional<QString>& token) {
    agentStarts.set(agentStarts.get() + 1);
}

int remoteLogAgentStarts() { return agentStarts.get(); }

QCoro::Task<> applyRemoteLogSettings(Json configuration) {
    try {
        if (!configuration.is_object()) co_return;
        // Works for switches given as an object or as JSON text, because configText() turns an
        // object into the text parsed here. Anything else leaves the earlier switches in force.
        const auto switches = parseJson(configText(configuration, "new_relic_log_events", "{}"));
        if (switches && switches->is_object()) remoteLogEventSwitches.set(*switches);

        const QString token = configText(configuration, "new_relic_token", "{}");
        const auto stored = co_await secureStoreRead(kTokenEntry);
        if (token.isEmpty() || (stored && *stored == token)) co_return;
        // Comes before the token is parsed, so an unreadable one is stored too and, once stored,
        // ends at the comparison above next time.
        spawnGuarded(storeToken(token));
        const auto decoded = parseJson(token);
        if (!decoded || !decoded->is_object()) co_return;  // an unreadable token starts nothing
        const auto entry = decoded->find("macosToken");
        startRemoteLogAgent(entry != decoded->end() && entry->is_string()
                                ? std::optional<QString>(fromStd(entry->get<std::string>()))
                                : std::nullopt);
    } catch (...) {
    }
}

}  // namespace kestro::core
