/*
 * Carries links from the host to the application over one method channel, as a signal for links
 * that arrive while it runs and as an awaited answer for the starting link. Without a messenger
 * the channel stays null, which the other methods check.
 */
#include "app/platform/app_links.h"

#include "app/core/base/async.h"
#include "engine/method_channel.h"

#include <QPointer>

namespace kestro::platform {

ChannelAppLinks::ChannelAppLinks(engine::Messenger* messenger, std::chrono::milliseconds limit,
                                 QObject* parent)
    : AppLinks(parent), limit_(limit) {
    if (!messenger) return;
    channel_ = std::make_unique<engine::MethodChannel>(QString::fromLatin1(kAppLinksChannel),
                                                       messenger, engine::Side::App);
    QPointer<ChannelAppLinks> self(this);
    channel_->setMethodCallHandler(
        [self](const engine::MethodCall& call, const engine::MethodReply& reply) {
            if (call.method != QLatin1String("onLink")) {
                reply.notImplemented();
                return;
            }
            const QString link = call.arguments.toString();
            // The host gets its answer before any slot runs, so slow link handling cannot delay
            // it; an empty link is acknowledged too but not announced.
            reply.success();
            if (self && !link.isEmpty()) emit self->linkReceived(link);
        });
}

ChannelAppLinks::~ChannelAppLinks() {
    if (channel_) channel_->setMethodCallHandler(nullptr);
}

QCoro::Task<std::optional<QString>> ChannelAppLinks::initialLink() {
    if (!channel_) co_return std::nullopt;
    auto answer =
        co_await core::withTimeout(channel_->call(QStringLiteral("getInitialLink")), limit_);
    // A time-out, a failed call and an empty answer all end as "no link", so callers cannot tell
    // them apart.
    if (!answer || !answer->isSuccess()) co_return std::nullopt;
    const QString link = answer->value().toString();
    if (link.isEmpty()) co_return std::nullopt;
    co_return link;
}

}  // namespace kestro::platform
