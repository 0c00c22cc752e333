#pragma once

#include "app/core/base/execution_context.h"
#include "app/core/base/json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kestro::service {

// The latest probe of one host; replaced at the start of every probe of that host.
struct ProbeRecord {
    std::int64_t startMs = 0;     // identifies the probe
    std::int64_t durationMs = 0;  // 0 until the answer
    int status = 0;               // 0 running or never finished, 1 genuine answer, -1 failure
    QString protocol;             // "qvn" or "http"
};

inline const QString kOwnTcpKind = QStringLiteral("qvn");

// The process-wide host state of one execution context. Only discovery and the error
// mapping change it.
struct HostState {
    QString chosenHost;
    QString chosenHostKind;
    bool validHost = false;
    bool chosenHostListed = false;
    bool preferOwnTcp = false;
    std::optional<QStringList> currentHostList;  // copy of storedHostList, taken at first use
    QStringList storedHostList;
    std::vector<std::pair<QString, ProbeRecord>> probeRecords;  // insertion ordered
    std::optional<QString> cachedHttpHost;
};

[[nodiscard]] HostState& hostState();

// The API version of the remote configuration; "1" marks the legacy API. Set by the
// configuration code, read here to give https hosts their kind.
extern const core::ContextValue<QString> serverApiVersion;

[[nodiscard]] QString chosenHost();
[[nodiscard]] QString chosenHostKind();
[[nodiscard]] bool validHost();
void setValidHost(bool valid);
[[nodiscard]] bool chosenHostListed();
[[nodiscard]] bool preferOwnTcp();
void setPreferOwnTcp();
[[nodiscard]] QStringList& currentHostList();

// "qvn" for an address that does not start with "http"; else the API version ("3" default).
[[nodiscard]] QString hostKind(const QString& address);
[[nodiscard]] QString hostKind();

// Makes `host` the chosen host (nothing when it is already), with its kind, the analytics
// event "chosen_domain" and the log attribute "chosen_domain".
void setChosenHost(const QString& host);
// chosenHostListed = currentHostList holds the host.
void updateTestHubFlag(const QString& host);
void updateTestHubFlag();

// Probe records.
[[nodiscard]] const ProbeRecord* probeRecord(const QString& host);
// Starts a record for `host` (replacing its earlier one) and gives its start.
std::int64_t startProbeRecord(const QString& host, std::int64_t nowMs);
// Marks the probe that started at `startMs` as answered (when it is still the host's record).
void markProbeAnswered(const QString& host, std::int64_t startMs, std::int64_t nowMs);
void markProbeFailed(const QString& host);

// The fastest genuinely answered host of currentHostList (first in insertion order on a tie).
[[nodiscard]] std::optional<QString> fastestAnsweredHost();
// The same among own-TCP records.
[[nodiscard]] std::optional<QString> fastestQvnHost();

// The error-report hook of host discovery; this platform has no collector, so it drops them.
void reportToErrorService(const core::Json& report);

}  // namespace kestro::service
