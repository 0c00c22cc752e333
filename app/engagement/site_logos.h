#pragma once

#include "app/service/api_result.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>

namespace kestro::core {
class Translator;
}
namespace kestro::service {
class ApiClient;
}

namespace kestro::engagement {

inline const QString kWebLogoPath = QStringLiteral("/api/v3/web-logo");

// The logo the server keeps for a site, as Base64 text; empty when it has none. Fails with
// the transport's or the server's error, or when the logo member is not text.
QCoro::Task<service::ApiOutcome<QString>> fetchWebLogo(service::ApiClient& client, QString link);

// The logo of a decoded answer (what `fetchWebLogo` makes of the result map).
[[nodiscard]] service::ApiOutcome<QString> webLogoFromResult(const core::Json& result);

struct SiteLogoLimits {  // tests pass shorter ones
    std::chrono::milliseconds fetch = std::chrono::seconds(3);
};

// Fetches the server's logo of a site within the limit and calls `onDone` exactly once with
// the logo (empty when there is none, it failed or the limit passed) and the index. A sign-in
// that the server rejects is handed to the translator's load-error handling.
QCoro::Task<> fetchSiteLogo(core::Translator& translator, service::ApiClient& client, int index,
                            QString url, std::function<void(QString logo, int index)> onDone,
                            SiteLogoLimits limits = {});

// The split-routing rules editor's logo loading for its popular sites: the indexes being
// fetched, and one rebuild request once every fetch has ended.
class PopularSiteLogoLoader : public QObject {
    Q_OBJECT
public:
    explicit PopularSiteLogoLoader(QObject* parent = nullptr, SiteLogoLimits limits = {});

    [[nodiscard]] const QSet<int>& loadingIndexes() const { return loadingIndexes_; }
    // Starts a fetch for every site with an alias and no logo; completes once all have ended.
    // A logo is written to its site only while the list is still the one it was read from.
    QCoro::Task<> loadPopularSiteLogos();

signals:
    void loadingChanged();
    // Every fetch has ended and the owner should rebuild once.
    void rebuildRequested();

private:
    SiteLogoLimits limits_;
    QSet<int> loadingIndexes_;
};

}  // namespace kestro::engagement
