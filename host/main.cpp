#include "engine/engine_context.h"
#include "engine/engine_view.h"
#include "engine/messenger.h"
#include "engine/plugin_registry.h"
#include "host/app_library.h"
#include "host/main_window.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    using namespace kestro;
    QApplication application(argc, argv);
    // Names the data and config folders (~/.local/share/Kestro/KestroVPN), whatever the
    // program file is called.
    QApplication::setOrganizationName(QStringLiteral("Kestro"));
    QApplication::setApplicationName(QStringLiteral("KestroVPN"));
    // The program lives in the tray: closing the window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    engine::Messenger messenger;
    engine::PluginRegistry plugins;
    host::MainWindow window;

    host::AppLibrary app;
    QString error;
    if (!app.load(&error)) {
        std::fprintf(stderr, "KestroVPN: cannot load the application library: %s\n",
                     qPrintable(error));
        return 1;
    }
    engine::EngineContext context;
    context.arguments = QApplication::arguments().mid(1);
    context.messenger = &messenger;
    context.view = window.engineView();
    context.plugins = &plugins;
    window.engineView()->runEntry([&app, &context] { app.run(&context); });
    window.show();
    return QApplication::exec();
}
