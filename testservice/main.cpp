/*
 * Runs the service as a process: it checks the command line, starts the listeners, loads the
 * shared world, writes the profile, prints the addresses and then sits in the event loop until
 * SIGINT or SIGTERM. The profile and the printed lines must follow start(), since a listener may
 * have moved to another port by then. A bad port or an unusable --profile-keys ends with exit code
 * 2, a failure while starting, loading or writing with 1. Signals reach the loop through a socket
 * pair.
 */
#include "app/core/base/deployment_profile.h"
#include "testservice/test_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to [1] and the notifier in main reads from [0]. It is global because a signal
// handler receives nothing but the signal number.
int signalPipe[2] = {-1, -1};

// Only write() is safe in a signal handler; the loop reads the pipe and quits.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// The keys of a `--profile-keys` file: a JSON object that names no outside address, which
// only the service itself fills in. None (with `error`) for anything else.
std::optional<kestro::core::Json> readProfileKeys(const QString& path, QString* error) {
    using namespace kestro::core;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    auto parsed = parseJson(file.readAll());
    if (!parsed || !parsed->is_object()) {
        *error = QStringLiteral("%1 is not a JSON object").arg(path);
        return std::nullopt;
    }
    // Only keys that profileKeys() marks as holding outside addresses are looked for; the first
    // one found refuses the whole file, so nothing of it is merged.
    for (const auto& info : profileKeys()) {
        if (info.addresses != OutsideAddresses::None && parsed->contains(info.name)) {
            *error = QStringLiteral("%1 sets \"%2\": outside addresses are the service's own")
                         .arg(path, QString::fromUtf8(info.name.data(), info.name.size()));
            return std::nullopt;
        }
    }
    return std::move(parsed).value();
}

bool writeProfile(const QString& path, const kestro::core::Json& profile, QString* error) {
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a reader never
    // sees half a profile and a failed write leaves an earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QByteArray::fromStdString(profile.dump(2) + "\n")) < 0 || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace

// The test service as a program for the run command: known ports on 127.0.0.1 (free ones in
// place of busy defaults), one line per server ("name URL") once all of them listen, and
// with --profile the client's deployment profile for them, written before those lines.
int main(int argc, char* argv[]) {
    using namespace kestro::testservice;
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestro-test-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake KestroVPN servers on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption apiPort(QStringLiteral("api-port"),
                                     QStringLiteral("Port of the HTTPS API (default 18443)."),
                                     QStringLiteral("port"), QStringLiteral("18443"));
    const QCommandLineOption printCa(QStringLiteral("print-ca"),
                                     QStringLiteral("Print the test CA's file and exit."));
    const QCommandLineOption tunnelPort(QStringLiteral("tunnel-port"),
                                        QStringLiteral("Port of the own-TCP API (default 18637)."),
                                        QStringLiteral("port"), QStringLiteral("18637"));
    parser.addOption(apiPort);
    parser.addOption(tunnelPort);
    const QCommandLineOption stunPort(QStringLiteral("stun-port"),
                                      QStringLiteral("UDP port of the STUN server (default 13478)."),
                                      QStringLiteral("port"), QStringLiteral("13478"));
    parser.addOption(stunPort);
    const QCommandLineOption dnsPort(
        QStringLiteral("dns-port"),
        QStringLiteral("UDP port of the DNS responder (default 15353)."), QStringLiteral("port"),
        QStringLiteral("15353"));
    parser.addOption(dnsPort);
    const QCommandLineOption profile(
        QStringLiteral("profile"),
        QStringLiteral("Write a deployment profile pointing the client at the service to <file> "
                       "once it listens."),
        QStringLiteral("file"));
    parser.addOption(profile);
    const QCommandLineOption profileKeys(
        QStringLiteral("profile-keys"),
        QStringLiteral("Add the keys of the JSON object in <file> to that profile (none that "
                       "names an outside address)."),
        QStringLiteral("file"));
    parser.addOption(profileKeys);
    parser.addOption(printCa);
    const QCommandLineOption noWorld(QStringLiteral("no-world"),
                                     QStringLiteral("Serve empty stores instead of the shared world."));
    parser.addOption(noWorld);
    // Handles --help and unknown options itself by ending the process, so the code below sees only
    // options declared above.
    parser.process(application);

    // Answered before anything listens, so it works while another run holds the ports.
    if (parser.isSet(printCa)) {
        std::printf("%s\n", qPrintable(TestService::caCertificatePath()));
        return 0;
    }
    TestServiceOptions options;
    // A default port only says where to look first: on a busy machine (another run, a test
    // run) that listener takes a free port. A port given on the command line is a request.
    const struct {
        // References to the options declared above and pointers into `options`, so one loop can
        // check and store all four ports.
        const QCommandLineOption& option;
        quint16* port;
        ServiceListener listener;
    } ports[] = {
        {apiPort, &options.apiPort, ServiceListener::Api},
        {tunnelPort, &options.tunnelPort, ServiceListener::Tunnel},
        {stunPort, &options.stunPort, ServiceListener::Stun},
        {dnsPort, &options.dnsPort, ServiceListener::Dns},
    };
    for (const auto& entry : ports) {
        bool ok = false;
        // value() yields the declared default when the option is absent, so defaults pass the same
        // check. Reading into a wider type first catches 70000, which would wrap to 4464 if
        // narrowed to quint16 straight away.
        const uint value = parser.value(entry.option).toUInt(&ok);
        if (!ok || value == 0 || value > 65535) {
            std::fprintf(stderr, "kestro-test-service: bad --%s %s\n",
                         qPrintable(entry.option.names().constFirst()),
                         qPrintable(parser.value(entry.option)));
            return 2;
        }
        *entry.port = static_cast<quint16>(value);
        // Whether the option was given counts, not its value: --api-port 18443 pins the API to
        // that port, although it equals the default.
        if (!parser.isSet(entry.option)) options.movableWhenBusy |= entry.listener;
    }

    kestro::core::Json extraKeys = kestro::core::Json::object();
    // Read and checked before the service starts, so a mistake in the file is reported without
    // opening a port.
    if (parser.isSet(profileKeys)) {
        if (!parser.isSet(profile)) {
            std::fprintf(stderr, "kestro-test-service: --profile-keys needs --profile\n");
            return 2;
        }
        QString keysError;
        auto keys = readProfileKeys(parser.value(profileKeys), &keysError);
        if (!keys) {
            std::fprintf(stderr, "kestro-test-service: --profile-keys: %s\n",
                         qPrintable(keysError));
            return 2;
        }
        extraKeys = std::move(*keys);
    }

    TestService service(options);
    if (!service.start()) {
        std::fprintf(stderr, "kestro-test-service: %s\n", qPrintable(service.error()));
        return 1;
    }
    QString worldError;
    if (!parser.isSet(noWorld) && !service.useWorld(&worldError)) {
        std::fprintf(stderr, "kestro-test-service: the world: %s\n", qPrintable(worldError));
        return 1;
    }
    // Goes to stderr, as stdout carries the lines the run command reads.
    for (const auto& move : service.portMoves()) {
        std::fprintf(stderr, "kestro-test-service: note: %s: %s; using 127.0.0.1:%u instead\n",
                     qPrintable(move.listener), qPrintable(move.reason), unsigned(move.used));
    }
    if (parser.isSet(profile)) {
        kestro::core::Json written = service.loopbackProfile();
        // The file's keys are laid over the generated profile, so a key present in both takes the
        // file's value; address keys cannot arrive here because readProfileKeys() turned them
        // away.
        for (const auto& [key, value] : extraKeys.items()) written[key] = value;
        QString profileError;
        if (!writeProfile(parser.value(profile), written, &profileError)) {
            std::fprintf(stderr, "kestro-test-service: --profile: %s\n", qPrintable(profileError));
            return 1;
        }
    }
    // The lookup lines come first: the run command reads them once the api line is there.
    std::printf("stun 127.0.0.1:%u\n", unsigned(service.stun().port()));
    std::printf("ip_echo %s\n", qPrintable(service.ipEchoUrl()));
    std::printf("ip_info %s\n", qPrintable(service.ipInfoUrl()));
    std::printf("ip_info_v6 %s\n", qPrintable(service.ipInfoV6Url()));
    std::printf("country_echo %s\n", qPrintable(service.countryEchoUrl()));
    std::printf("chat %s\n", qPrintable(service.chatBaseUrl()));
    // Printed only when that listener is up, so a reader must not count on this line.
    if (service.nodeProbes().isListening()) {
        std::printf("node_probes 127.0.0.1:%u\n", unsigned(service.nodeProbes().serverPort()));
    }
    std::printf("dns %s\n", qPrintable(service.dnsResolverAddress()));
    std::printf("api %s\n", qPrintable(service.baseUrl().toString()));
    std::printf("tunnel %s\n", qPrintable(service.tunnel().address()));
    // stdout is fully buffered when it is a pipe; without the flush a reader could wait for these
    // lines until the program ends.
    std::fflush(stdout);

    // Must succeed before the handlers are installed below, or they would write to descriptor -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("kestro-test-service: socketpair");
        return 1;
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &application, [] {
        char byte = 0;
        // Takes the byte out; left unread, it would keep the notifier firing.
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // A signal that arrives just before exec() is not lost: its byte waits in the socket until the
    // loop watches it.
    const int code = QCoreApplication::exec();
    // Called before the last line is printed, so "stopped" tells a reader that stop() has
    // returned.
    service.stop();
    std::printf("stopped\n");
    return code;
}
