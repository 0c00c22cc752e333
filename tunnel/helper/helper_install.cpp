#include "tunnel/helper/helper_install.h"

#include "host/helper_wire_codec.h"
#include "tunnel/helper/trusted_file.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro::tunnel {

namespace {

constexpr auto kCopyStartLimit = std::chrono::seconds(5);
constexpr auto kCopyStartPoll = std::chrono::milliseconds(50);
constexpr qint64 kLargestInstalledFile = qint64(256) << 20;
constexpr mode_t kProgramMode = 0755;
constexpr mode_t kDataMode = 0644;
constexpr char kKeySuffix[] = ".signing-key.pem";
constexpr char kConfigSuffix[] = ".json";
// The system service that starts the helper when its socket is reached, where the package
// installed one.
constexpr char kSocketUnit[] = "kestro-helper.socket";
constexpr char kServiceUnit[] = "kestro-helper.service";
constexpr char kServiceManagerRunning[] = "/run/systemd/system";
constexpr auto kSystemctlLimit = std::chrono::seconds(5);

void logInstall(const QString& text) {
    std::fprintf(stderr, "kestro-helper: %s\n", qPrintable(text));
}

// Writes `bytes` to `destination` through a new file that only we can open until it is
// complete and has its final mode; then it replaces the old one at once.
QString writeInPlace(const QString& destination, const QByteArray& bytes, mode_t mode) {
    const QByteArray partial = QFile::encodeName(destination + QStringLiteral(".partial"));
    ::unlink(partial.constData());
    const int fd =
        ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("cannot create %1: %2").arg(destination, qt_error_string(errno));
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += n;
    }
    const bool complete = written == bytes.size() && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!complete ||
        ::rename(partial.constData(), QFile::encodeName(destination).constData()) != 0) {
        ::unlink(partial.constData());
        return QStringLiteral("cannot write %1").arg(destination);
    }
    return {};
}

QString copyInPlace(const QString& source, const QString& destination, mode_t mode) {
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestInstalledFile) {
        return QStringLiteral("cannot read %1").arg(source);
    }
    return writeInPlace(destination, file.readAll(), mode);
}

// A copy that serves the socket already is asked to make way for the new one.
void stopRunningCopy(const QString& socketPath) {
    QLocalSocket running;
    running.connectToServer(socketPath);
    if (!running.waitForConnected(int(kCopyStartPoll.count()))) return;
    host::HelperRequest exit{1, host::HelperOperation::ExitHelper, {}};
    running.write(host::encodeHelperFrame(host::encodeHelperRequest(exit)));
    running.flush();
    running.waitForDisconnected(int(std::chrono::milliseconds(kCopyStartLimit).count()));
}

// Runs systemctl with `arguments`; its output, or empty when it failed or took too long.
std::optional<QByteArray> systemctl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("systemctl"), arguments);
    const int limit = int(std::chrono::milliseconds(kSystemctlLimit).count());
    if (!process.waitForFinished(limit)) {
        process.kill();
        process.waitForFinished(limit);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// Whether the service manager listens on `socketPath` for the helper, so that it starts the
// installed copy when the socket is reached and nothing may listen there in its place.
bool serviceManagerListensOn(const QString& socketPath) {
    if (!QFileInfo(QString::fromLatin1(kServiceManagerRunning)).isDir()) return false;
    const auto listening = systemctl({QStringLiteral("show"), QStringLiteral("--property=Listen"),
                                      QStringLiteral("--value"), QString::fromLatin1(kSocketUnit)});
    if (!listening) return false;
    // One line per socket: "<path> (Stream)".
    for (const QByteArray& line : listening->split('\n')) {
        const QByteArray path = line.left(line.lastIndexOf(" ("));
        if (!path.isEmpty() && QFile::decodeName(path) == socketPath) return true;
    }
    return false;
}

}  // namespace

int installHelperCopy(const QString& target, const HelperConfig& config) {
    const QString program = QFileInfo(target).absoluteFilePath();
    const QString folder = QFileInfo(program).absolutePath();
    if (!QDir().mkpath(folder)) {
        logInstall(QStringLiteral("cannot create %1").arg(folder));
        return 2;
    }
    if (const QString problem = untrustedFolderReason(folder); !problem.isEmpty()) {
        logInstall(QStringLiteral("will not install into %1: %2").arg(folder, problem));
        return 2;
    }
    const QString core = QDir(folder).filePath(QString::fromLatin1(kCoreFileName));
    const QString key = config.signingKey.isEmpty() ? QString() : program + kKeySuffix;
    const QString configPath = program + kConfigSuffix;
    const QString coreSource =
        config.corePath.isEmpty() ? HelperConfig::defaultCorePath() : config.corePath;
    QString problem = copyInPlace(QCoreApplication::applicationFilePath(), program, kProgramMode);
    if (problem.isEmpty()) problem = copyInPlace(coreSource, core, kProgramMode);
    if (problem.isEmpty() && !key.isEmpty()) {
        problem = copyInPlace(config.signingKey, key, kDataMode);
    }
    QJsonArray uids;
    for (const uid_t uid : config.allowedUids) uids.append(qint64(uid));
    const QJsonObject json{{"socket", config.socket},
                           {"core_path", core},
                           {"allowed_uids", uids},
                           {"signing_key", key},
                           {"package_dir", config.packageDir},
                           {"version", config.version},
                           {"build", config.build}};
    if (problem.isEmpty()) {
        problem = writeInPlace(configPath, QJsonDocument(json).toJson(), kDataMode);
    }
    if (!problem.isEmpty()) {
        logInstall(problem);
        return 2;
    }
    // Where the service manager holds the socket, it restarts a running copy as the new one,
    // and reaching the socket starts the new copy.
    const bool onDemand = serviceManagerListensOn(config.socket);
    if (onDemand) {
        logInstall(QStringLiteral("the service manager starts the helper on demand"));
        if (!systemctl({QStringLiteral("try-restart"), QString::fromLatin1(kServiceUnit)})) {
            logInstall(QStringLiteral("the running helper could not be restarted"));
            return 3;
        }
    } else {
        stopRunningCopy(config.socket);
    }
    if (!onDemand && !QProcess::startDetached(program, {QStringLiteral("--config"), configPath})) {
        logInstall(QStringLiteral("cannot start %1").arg(program));
        return 3;
    }
    QDeadlineTimer deadline(kCopyStartLimit);
    while (!deadline.hasExpired()) {
        QLocalSocket probe;
        probe.connectToServer(config.socket);
        if (probe.waitForConnected(int(kCopyStartPoll.count()))) return 0;
        QThread::msleep(static_cast<unsigned long>(kCopyStartPoll.count()));
    }
    logInstall(QStringLiteral("the installed helper did not come up"));
    return 3;
}

}  // namespace kestro::tunnel
