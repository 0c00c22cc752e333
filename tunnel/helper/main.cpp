/*
 * Runs in one of two ways, chosen by the command line. With --install it gathers the other options
 * into a configuration, has the program copied and started elsewhere, and returns that result
 * without entering the event loop. Otherwise it loads the file given by --config, starts the
 * daemon and serves until the event loop is told to exit.
 */
#include "tunnel/helper/helper_daemon.h"
#include "tunnel/helper/helper_install.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>

using kestro::tunnel::HelperConfig;
using kestro::tunnel::HelperDaemon;

int main(int argc, char* argv[]) {
    // Needed in both modes: the install path asks it for this program's own file, which is what
    // gets copied.
    QCoreApplication application(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    QCommandLineParser parser;
    const QCommandLineOption config(QStringLiteral("config"), "Serve with this configuration.",
                                    "file");
    const QCommandLineOption install(QStringLiteral("install"),
                                     "Copy this program there and start the copy.", "path");
    const QCommandLineOption socket(QStringLiteral("socket"), "Socket of the copy.", "path");
    const QCommandLineOption core(QStringLiteral("core"),
                                  "Tunnel core the copy takes along (default: the one beside "
                                  "this program).",
                                  "path");
    const QCommandLineOption uid(QStringLiteral("allow-uid"), "A user the copy serves.", "uid");
    const QCommandLineOption key(QStringLiteral("signing-key"), "Installer signing key.", "file");
    const QCommandLineOption packages(QStringLiteral("package-dir"), "Installer copies.", "path");
    const QCommandLineOption version(QStringLiteral("helper-version"), "Version.", "text");
    const QCommandLineOption build(QStringLiteral("helper-build"), "Build.", "text");
    parser.addOptions({config, install, socket, core, uid, key, packages, version, build});
    parser.process(application);

    // Takes precedence over --config, which is not read in this mode.
    if (parser.isSet(install)) {
        HelperConfig copy;
        copy.socket = parser.value(socket);
        // Left empty, it makes installHelperCopy() fall back to the default core path.
        copy.corePath = parser.value(core);
        for (const QString& value : parser.values(uid)) {
            bool ok = false;
            // The option may be repeated, and a value that is not a decimal number in uint range
            // is passed over: "1000", "abc" and "-1" leave only 1000.
            const uint id = value.toUInt(&ok);
            if (ok) copy.allowedUids.push_back(id);
        }
        copy.signingKey = parser.value(key);
        copy.packageDir = parser.value(packages);
        // Assigned only when given, so that the defaults in HelperConfig are not overwritten with
        // an empty string.
        if (parser.isSet(version)) copy.version = parser.value(version);
        if (parser.isSet(build)) copy.build = parser.value(build);
        // The socket goes into the copy's configuration and is also what the installer probes to
        // see that the copy came up.
        if (copy.socket.isEmpty()) {
            std::fprintf(stderr, "kestro-helper: --install needs --socket\n");
            return 2;
        }
        // Becomes the exit code: 0 once the socket answers, 2 when the files could not be put in
        // place, 3 when they were but the copy could not be started or reached.
        return kestro::tunnel::installHelperCopy(parser.value(install), copy);
    }

    QString error;
    const auto loaded = HelperConfig::load(parser.value(config), &error);
    if (!loaded) {
        std::fprintf(stderr, "kestro-helper: %s\n", qPrintable(error));
        return 2;
    }
    HelperDaemon daemon(*loaded);
    if (!daemon.start(&error)) {
        std::fprintf(stderr, "kestro-helper: cannot serve %s: %s\n", qPrintable(loaded->socket),
                     qPrintable(error));
        return 2;
    }
    return QCoreApplication::exec();
}
