#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QWidget;

namespace kestro::platform {
class UrlLauncher;
}

namespace kestro::engagement {

// The launcher of the calling execution context: the desktop's, with the profile's
// `extra_link_schemes`, made on first use. Tests and the gallery put a recording one in.
[[nodiscard]] platform::UrlLauncher& urlLauncher();
void setUrlLauncher(std::shared_ptr<platform::UrlLauncher> launcher);

inline const QString kDefaultLinkEvent = QStringLiteral("launch_url");

struct LaunchLinkOptions {
    bool raw = false;                      // placeholders stay as they are
    core::Json extraParameters = nullptr;  // added to the event's parameters
    // The analytics event; none: "launch_url"; empty: no event.
    std::optional<QString> eventType;
};

struct OpenLinkOptions {
    bool raw = false;
    core::Json extraParameters = nullptr;
    std::optional<QString> eventType;
    QWidget* context = nullptr;  // where a route name opens; null: the root navigator's
};

// Whether the launcher would open the link externally (placeholders filled unless raw).
QCoro::Task<bool> canOpenLink(std::optional<QString> link, bool raw = false);
// Opens the link externally and logs its event before the launch answers; the launcher's
// answer, false for a missing, empty or unparsable link.
QCoro::Task<bool> launchLink(std::optional<QString> link, LaunchLinkOptions options = {});
// The bare hand-over of an address to the launcher.
QCoro::Task<bool> launchExternalUrl(QUrl url);
// Every link the client follows: opened externally when it can be (true, whatever the
// launch then answered), else opened as a route name without its leading "#" (false).
QCoro::Task<bool> openLink(std::optional<QString> link, OpenLinkOptions options = {});

// The "url" parameter of a link event: scheme, "://", host, the port unless 80, 443 or 0,
// and path; never the query or fragment.
[[nodiscard]] QString linkEventAddress(const QUrl& url);

}  // namespace kestro::engagement
