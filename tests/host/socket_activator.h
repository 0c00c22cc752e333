#pragma once

#include <QByteArray>
#include <QFile>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kestro::testing {

// The service manager's part in socket activation, as systemd plays it for a socket unit
// without Accept=: it listens on the helper's socket itself and, when a client waits there
// and no helper runs, starts the program with the listening socket as descriptor 3 and
// LISTEN_FDS=1, LISTEN_PID=<the program's pid>.
class SocketActivator {
public:
    SocketActivator(QString socketPath, QString program, QStringList arguments)
        : socketPath_(std::move(socketPath)),
          program_(std::move(program)),
          arguments_(std::move(arguments)) {}
    ~SocketActivator() {
        for (const pid_t pid : started_) ::kill(pid, SIGKILL);
        for (const pid_t pid : started_) ::waitpid(pid, nullptr, 0);
        if (fd_ >= 0) ::close(fd_);
    }

    // Binds and listens (anyone may connect, as the unit's SocketMode=0666 says); with
    // `startOnDemand` the first waiting client starts the program.
    bool listen(bool startOnDemand = true) {
        fd_ = boundSocket(socketPath_);
        if (fd_ < 0 || ::chmod(QFile::encodeName(socketPath_).constData(), 0666) != 0 ||
            ::listen(fd_, SOMAXCONN) != 0) {
            return false;
        }
        if (!startOnDemand) return true;
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { activate(); });
        reaper_.setInterval(20);
        QObject::connect(&reaper_, &QTimer::timeout, [this] { reap(); });
        reaper_.start();
        return true;
    }

    // Starts the program with `fd` as descriptor 3 and LISTEN_PID naming it, or another
    // process when `pidOffset` is not 0; its error output goes to `errors` when named.
    pid_t spawn(int fd, int pidOffset = 0, const QString& errors = {}) {
        const int errorFd = errors.isEmpty()
                                ? -1
                                : ::open(QFile::encodeName(errors).constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Everything the child needs is made before fork: after it, only async-signal-safe
        // calls.
        std::vector<QByteArray> texts{QFile::encodeName(program_)};
        for (const QString& argument : arguments_) texts.push_back(QFile::encodeName(argument));
        std::vector<char*> argv;
        for (auto& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            if (std::strncmp(*variable, "LISTEN_", 7) != 0) envp.push_back(*variable);
        }
        char fds[] = "LISTEN_FDS=1";
        char pid[32] = "LISTEN_PID=";
        envp.push_back(fds);
        envp.push_back(pid);
        envp.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            const int passed = fd == 3 ? 3 : ::dup2(fd, 3);
            if (passed != 3) ::_exit(127);
            if (errorFd >= 0) ::dup2(errorFd, 2);
            ::fcntl(3, F_SETFD, 0);
            writeNumber(pid + std::strlen("LISTEN_PID="), long(::getpid()) + pidOffset);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (errorFd >= 0) ::close(errorFd);
        if (child > 0) started_.push_back(child);
        return child;
    }

    int fd() const { return fd_; }
    // How many times the program was started.
    size_t starts() const { return started_.size(); }
    bool running() const { return !live_.empty(); }
    // The exit code of a started process that ended, or -1 while it runs.
    int waitForExit(pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }

    // A local stream socket bound to `path` (not listening), or -1.
    static int boundSocket(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(name.size()) >= sizeof(address.sun_path)) return -1;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        ::unlink(name.constData());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

private:
    static void writeNumber(char* out, long value) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value > 0);
        while (count > 0) *out++ = digits[--count];
        *out = '\0';
    }

    void activate() {
        // The helper accepts its clients itself once it runs.
        notifier_->setEnabled(false);
        if (const pid_t pid = spawn(fd_); pid > 0) live_.push_back(pid);
    }

    // Only its own children: the test's other processes are waited for by their owners.
    void reap() {
        std::erase_if(live_, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; });
        if (live_.empty() && notifier_) notifier_->setEnabled(true);
    }

    QString socketPath_;
    QString program_;
    QStringList arguments_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer reaper_;
    std::vector<pid_t> started_;
    std::vector<pid_t> live_;  // started on demand and not yet ended
};

}  // namespace kestro::testing
