#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace kestro::engine {
class Messenger;
class MethodChannel;
}  // namespace kestro::engine

namespace kestro::platform {

// The host's app-links plug-in: "onLink" (host -> app, the absolute link as a string) for
// every link that reaches the running program; "getInitialLink" (app -> host) answers the
// link the program was started with, or null.
inline constexpr char kAppLinksChannel[] = "com.quorvane.app/app_links";

// The app-links service: a stream of incoming links and the initial link.
class AppLinks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<std::optional<QString>> initialLink() = 0;

signals:
    void linkReceived(const QString& link);
};

// Over the host's plug-in channel; without a messenger it hears nothing and has no link.
class ChannelAppLinks : public AppLinks {
    Q_OBJECT
public:
    explicit ChannelAppLinks(engine::Messenger* messenger,
                             std::chrono::milliseconds limit = std::chrono::seconds(2),
                             QObject* parent = nullptr);
    ~ChannelAppLinks() override;
    QCoro::Task<std::optional<QString>> initialLink() override;

private:
    std::unique_ptr<engine::MethodChannel> channel_;
    std::chrono::milliseconds limit_;
};

}  // namespace kestro::platform
