#pragma once

#include "engine/method_channel.h"

#include <QString>

#include <memory>
#include <optional>

namespace kestro::host {

inline constexpr char kAppLinksPlugin[] = "app_links";
inline constexpr char kAppLinksChannel[] = "com.quorvane.app/app_links";

// Hands universal links to the application layer as their absolute strings: "onLink" is
// sent for each one; "getInitialLink" answers the first link seen before the app asked.
class AppLinksPlugin {
public:
    explicit AppLinksPlugin(engine::Messenger* messenger);
    ~AppLinksPlugin();
    AppLinksPlugin(const AppLinksPlugin&) = delete;
    AppLinksPlugin& operator=(const AppLinksPlugin&) = delete;

    void handleLink(const QString& absoluteLink);
    [[nodiscard]] std::optional<QString> latestLink() const { return latest_; }

private:
    engine::MethodChannel channel_;
    std::optional<QString> initial_;
    std::optional<QString> latest_;
    bool initialTaken_ = false;
};

}  // namespace kestro::host
