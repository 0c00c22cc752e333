#include "testservice/test_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// Only write() is safe in a signal handler; the loop reads the pipe and quits.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

// The test service as a program for the run command: fixed ports on 127.0.0.1, one line per
// server ("name URL") once all of them listen.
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
    parser.addOption(printCa);
    parser.process(application);

    if (parser.isSet(printCa)) {
        std::printf("%s\n", qPrintable(TestService::caCertificatePath()));
        return 0;
    }
    bool ok = false;
    const uint port = parser.value(apiPort).toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        std::fprintf(stderr, "kestro-test-service: bad --api-port %s\n",
                     qPrintable(parser.value(apiPort)));
        return 2;
    }

    const uint ownTcpPort = parser.value(tunnelPort).toUInt(&ok);
    if (!ok || ownTcpPort == 0 || ownTcpPort > 65535) {
        std::fprintf(stderr, "kestro-test-service: bad --tunnel-port %s\n",
                     qPrintable(parser.value(tunnelPort)));
        return 2;
    }

    const uint stun = parser.value(stunPort).toUInt(&ok);
    if (!ok || stun == 0 || stun > 65535) {
        std::fprintf(stderr, "kestro-test-service: bad --stun-port %s\n",
                     qPrintable(parser.value(stunPort)));
        return 2;
    }

    TestServiceOptions options;
    options.apiPort = static_cast<quint16>(port);
    options.tunnelPort = static_cast<quint16>(ownTcpPort);
    options.stunPort = static_cast<quint16>(stun);
    TestService service(options);
    if (!service.start()) {
        std::fprintf(stderr, "kestro-test-service: %s\n", qPrintable(service.error()));
        return 1;
    }
    // The lookup lines come first: the run command reads them once the api line is there.
    std::printf("stun 127.0.0.1:%u\n", unsigned(service.stun().port()));
    std::printf("ip_echo %s\n", qPrintable(service.ipEchoUrl()));
    std::printf("ip_info %s\n", qPrintable(service.ipInfoUrl()));
    std::printf("ip_info_v6 %s\n", qPrintable(service.ipInfoV6Url()));
    std::printf("country_echo %s\n", qPrintable(service.countryEchoUrl()));
    std::printf("api %s\n", qPrintable(service.baseUrl().toString()));
    std::printf("tunnel %s\n", qPrintable(service.tunnel().address()));
    std::fflush(stdout);

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("kestro-test-service: socketpair");
        return 1;
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &application, [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const int code = QCoreApplication::exec();
    service.stop();
    std::printf("stopped\n");
    return code;
}
