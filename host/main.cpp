#include "engine/engine_context.h"
#include "engine/engine_view.h"
#include "engine/messenger.h"
#include "engine/plugin_registry.h"
#include "host/app_delegate.h"
#include "host/app_library.h"
#include "host/app_links_plugin.h"
#include "host/heap_trim.h"
#include "host/host_profile.h"
#include "host/host_strings.h"
#include "host/main_window.h"
#include "host/profile_error_window.h"
#include "host/traced_application.h"
#include "host/vpn_plugin.h"

#include <QApplication>
#include <QLocale>

#include <cstdio>

#include <malloc.h>

int main(int argc, char* argv[]) {
    // The worker threads do little; one malloc arena for all keeps their idle pages from
    // adding up.
    mallopt(M_ARENA_MAX, 1);
    using namespace kestro;
    host::TracedApplication application(argc, argv);
    // Names the data and config folders (~/.local/share/Kestro/KestroVPN), whatever the
    // program file is called.
    QApplication::setOrganizationName(QStringLiteral("Kestro"));
    QApplication::setApplicationName(QStringLiteral("KestroVPN"));
    const QStringList arguments = QApplication::arguments().mid(1);
    const host::HostStrings strings(
        host::HostStrings::languageFor(arguments, QLocale::system().name()));

    QString instanceError;
    host::AppDelegate delegate(host::AppDelegate::defaultInstanceName(&instanceError));
    if (!instanceError.isEmpty()) {
        // Runs on its own rather than hand launches to a socket someone else could serve.
        std::fprintf(stderr, "KestroVPN: no single-instance socket: %s\n",
                     qPrintable(instanceError));
    }
    // A second launch hands its arguments to the running one (reopen or a link) and ends.
    if (delegate.forwardToRunningInstance(arguments)) return 0;
    // Read once, here; a profile that cannot be used stops the program with its reason.
    QString profileError;
    const auto profile = host::HostProfile::read(&profileError);
    if (!profile) {
        std::fprintf(stderr, "KestroVPN: %s\n", qPrintable(profileError));
        host::ProfileErrorWindow errorWindow(profileError, strings);
        errorWindow.show();
        QApplication::exec();
        return 1;
    }
    delegate.listen();
    QApplication::setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());

    engine::Messenger messenger;
    engine::PluginRegistry plugins;
    host::MainWindow window;
    window.awake(&messenger, &plugins, *profile, strings);
    delegate.setAppLinks(window.appLinks());
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(host::VPNPlugin::instance()); });

    host::AppLibrary app;
    QString error;
    if (!app.load(&error)) {
        std::fprintf(stderr, "KestroVPN: cannot load the application library: %s\n",
                     qPrintable(error));
        return 1;
    }
    engine::EngineContext context;
    context.arguments = arguments;
    context.messenger = &messenger;
    context.view = window.engineView();
    context.plugins = &plugins;
    window.engineView()->runEntry([&app, &context] { app.run(&context); });
    window.show();
    host::HeapTrim heapTrim;
    heapTrim.schedule();
    if (const QUrl link = host::universalLinkIn(arguments); !link.isEmpty()) {
        delegate.continueUserActivity(link);
    }
    return QApplication::exec();
}
