/*
 * Keeps the first and the newest link and answers the application layer's questions about them
 * over a method channel, while handleLink also pushes each link as it arrives.
 */
#include "host/app_links_plugin.h"

#include <QCoreApplication>

namespace kestro::host {

AppLinksPlugin::AppLinksPlugin(engine::Messenger* messenger)
    : channel_(QString::fromLatin1(kAppLinksChannel), messenger, engine::Side::Host) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call,
                                         const engine::MethodReply& reply) {
        if (call.method == QLatin1String("getInitialLink")) {
            // Set even when there was no link to answer, so one that comes later is pushed and
            // becomes the latest, but never the initial one.
            initialTaken_ = true;
            reply.success(initial_ ? QVariant(*initial_) : QVariant());
        } else if (call.method == QLatin1String("getLatestLink")) {
            reply.success(latest_ ? QVariant(*latest_) : QVariant());
        } else {
            reply.notImplemented();
        }
    });
}

AppLinksPlugin::~AppLinksPlugin() {
    // The handler captures this, so it is taken off before the members go.
    channel_.setMethodCallHandler(nullptr);
}

void AppLinksPlugin::handleLink(const QString& absoluteLink) {
    if (!initialTaken_ && !initial_) initial_ = absoluteLink;
    latest_ = absoluteLink;
    // Fire and forget: the app answers nothing the host needs.
    channel_.invokeMethod(QStringLiteral("onLink"), absoluteLink, [](engine::MethodResult) {},
                          QCoreApplication::instance());
}

}  // namespace kestro::host
