// The daemon's test build: the installed program plus the test controls and the operation
// record. It is never installed; the tests and nothing else start it.
#include "tunnel/helper/controlled_session.h"
#include "tunnel/helper/helper_daemon.h"
#include "tunnel/helper/test_controls.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>

using kestro::tunnel::ControlledSession;
using kestro::tunnel::HelperConfig;
using kestro::tunnel::HelperDaemon;
using kestro::tunnel::TestControls;

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    // Without this, writing to a peer that has already hung up would end the process; ignored, the
    // write just fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    QCommandLineParser parser;
    const QCommandLineOption config(QStringLiteral("config"), "Serve with this configuration.",
                                    "file");
    parser.addOption(config);
    parser.process(application);

    QString error;
    const auto loaded = HelperConfig::load(parser.value(config), &error);
    if (!loaded) {
        std::fprintf(stderr, "kestro-helper-test: %s\n", qPrintable(error));
        return 2;
    }
    // Declared before the daemon and so destroyed after it: the decorator below holds a reference
    // to the controls, and each wrapped session a pointer to them.
    TestControls controls(loaded->contents);
    HelperDaemon daemon(*loaded);
    // Set before start(), so that even the first peer to connect gets a wrapped session.
    daemon.setSessionDecorator([&controls](std::shared_ptr<kestro::host::QVNHelperProtocol> inner) {
        return std::make_shared<ControlledSession>(std::move(inner), &controls);
    });
    if (!daemon.start(&error)) {
        std::fprintf(stderr, "kestro-helper-test: cannot serve %s: %s\n",
                     qPrintable(loaded->socket), qPrintable(error));
        return 2;
    }
    // Reached only once the daemon serves; a failed load or start has already returned 2.
    controls.followInput();
    return QCoreApplication::exec();
}
