#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <chrono>
#include <optional>

namespace kestro::service {

class ApiClient;

// The markers around a payload: Base64 of "qvnneedle" and of "/qvnneedle" without its "==".
[[nodiscard]] const QString& needleOpeningMarker();
[[nodiscard]] const QString& needleClosingMarker();

// Far above any real page; a longer text is refused whole.
inline constexpr qsizetype kMaxNeedlePageLength = 8 * 1024 * 1024;

// The hosts of every payload in a page's text, without duplicates, in first-seen order; none
// for a text over kMaxNeedlePageLength. A pure function: no event loop, no I/O but a log line.
[[nodiscard]] QStringList needleHostsFromText(QStringView pageText);

// One page's hosts; may raise from the request path's own failures.
QCoro::Task<QStringList> extractNeedleHosts(ApiClient& client, QString pageAddress,
                                            std::chrono::milliseconds limit);
// The same, never raising: an empty list on any failure. The limit is 60 s once a host
// is valid, else the given one (60 s without one).
QCoro::Task<QStringList> fetchNeedlePage(ApiClient& client, QString pageAddress,
                                         std::optional<std::chrono::milliseconds> limit = {});

}  // namespace kestro::service
