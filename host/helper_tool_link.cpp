/*
 * Installs the privileged helper, keeps one connection to it and brings each new connection to
 * readiness before callers may use it. A start runs access, then tunnelInit, then a replay of the
 * plug-in's stored settings, and only then are the queued callers released. An interruption or a
 * reinstallation leads to a reconnection that repeats this start and turns the VPN on again if it
 * was on. Answers and time limits overlap, so shared guards let the first one win and a generation
 * number silences those of an earlier start. The link's state is changed on the main thread, while
 * installations may run on a pool thread.
 */
#include "host/helper_tool_link.h"

#include "engine/method_channel.h"
#include "host/core_library.h"
#include "host/host_profile.h"
#include "host/latin1_text.h"
#include "host/system/helper_installer.h"
#include "host/system/installed_helper_start.h"
#include "host/system/user_notifier.h"
#include "host/tunnel_setting_defaults.h"
#include "host/vpn_plugin.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace kestro::host {

namespace {

Q_LOGGING_CATEGORY(lcLink, "kestro.host.helper_link")

constexpr char kLabel[] = "com.nettlewick.app.helper";
constexpr char kBlessRight[] = "com.apple.ServiceManagement.blesshelper";
constexpr char kDefaultInstallPath[] =
    "/usr/local/lib/kestro/PrivilegedHelperTools/com.nettlewick.app.helper";
constexpr char kDefaultSocket[] = "/run/com.nettlewick.app.helper/helper.sock";
constexpr char kShippedHelper[] = "kestro-helper";

constexpr char kInstalledButUnreachable[] = "Unable to connect to Helper although it is installed";
constexpr char kNotInitialized[] = "Helper not initialized";
constexpr char kNoEmptyAuthorization[] =
    "Unable to get a valid empty authorization reference to load Helper daemon";
constexpr char kNoLoadingAuthorization[] =
    "Unable to get a valid loading authorization reference to load Helper daemon";
constexpr char kBlessFailed[] = "Error while installing the Helper: ";

// The two codes given to onFail: this one when a start runs past its limit, the next when access
// is refused or no plug-in is attached.
constexpr char kUnreachable[] = "1000";
constexpr char kRefused[] = "2000";
constexpr char kNoticeId[] = "vpn_helper_unavailable";
constexpr char kNoticeTitleKey[] = "vpn_helper_unavailable_title";
constexpr char kNoticeBodyKey[] = "vpn_helper_unavailable_body";
constexpr char kDefaultForce[] = "on";

// The flush makes the line appear at once even when standard output is a pipe or a file, which is
// otherwise buffered in blocks.
void consoleLine(const char* line) {
    std::fprintf(stdout, "%s\n", line);
    std::fflush(stdout);
}

// Runs `work` on the main thread, unless the link is gone by then.
template <typename Work>
void onMain(QPointer<HelperToolLink> link, Work work) {
    // The call is queued even when made from the main thread, so work never runs inside its
    // caller. The link is tested right before work, on the thread that runs it, which is why the
    // callbacks passed here may use their link pointer without testing it again.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [link, work = std::move(work)]() mutable {
            if (link) work();
        },
        Qt::QueuedConnection);
}

// Compares two texts, runs of digits by their value.
int numericCompare(const QString& a, const QString& b) {
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            int endA = i;
            int endB = j;
            while (endA < a.size() && a[endA].isDigit()) ++endA;
            while (endB < b.size() && b[endB].isDigit()) ++endB;
            // Digit runs are compared as text and never converted, so a run of any length cannot
            // overflow. Without leading zeros the longer run is the larger number: for 1.010
            // against 1.9 the runs become 10 and 9, two digits against one, and the first text is
            // greater. The inner loops keep at least one digit, so 000 still compares as 0.
            QStringView runA = QStringView(a).mid(i, endA - i);
            QStringView runB = QStringView(b).mid(j, endB - j);
            while (runA.size() > 1 && runA.front() == u'0') runA = runA.mid(1);
            while (runB.size() > 1 && runB.front() == u'0') runB = runB.mid(1);
            if (runA.size() != runB.size()) return runA.size() < runB.size() ? -1 : 1;
            if (const int order = runA.compare(runB); order != 0) return order < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is a prefix of the other, up to leading zeros, and the one with something left over
    // is the greater.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace

HelperSite HelperSite::fromProfile(const HostProfile& profile) {
    const QString programDir = QCoreApplication::applicationDirPath();
    const auto orBuiltIn = [](const QString& value, const QString& builtIn) {
        return value.isEmpty() ? builtIn : value;
    };
    HelperSite site;
    site.installPath = orBuiltIn(profile.helperInstallPath, text(kDefaultInstallPath));
    // The same path goes into the connection here and into the helper's --socket argument below,
    // so that both ends meet at one socket.
    site.connection.socketPath = orBuiltIn(profile.helperSocket, text(kDefaultSocket));
    const QString corePath =
        orBuiltIn(profile.helperCorePath, programDir + QLatin1Char('/') + text(kCoreLibraryFile));
    std::vector<uid_t> uids = profile.helperAllowedUids;
    // With no users named in the profile, only the user running this program is let in. Each user
    // gets an option of its own, so 1000 and 1001 become --allow-uid 1000 --allow-uid 1001.
    if (uids.empty()) uids.push_back(::getuid());
    // The helper runs as root or, in a user's own folders, as the user.
    site.connection.trustedOwners = {0, ::getuid()};
    // An installed helper that is not running is started on demand: by the service manager
    // where it is a system service, by the link where it runs as the user.
    site.connection.startService = [installPath = site.installPath] {
        return startInstalledHelper(installPath) > 0;
    };
    QStringList arguments{QStringLiteral("--socket"),      site.connection.socketPath,
                          QStringLiteral("--core"),        corePath,
                          QStringLiteral("--package-dir"), site.installPath + ".packages"};
    for (const uid_t uid : uids) arguments << QStringLiteral("--allow-uid") << QString::number(uid);
    if (!profile.updateSigningKey.isEmpty()) {
        arguments << QStringLiteral("--signing-key") << profile.updateSigningKey;
    }
    const QVNXPC shipped = shippedHelperVersion();
    arguments << QStringLiteral("--helper-version") << shipped.ver
              << QStringLiteral("--helper-build") << shipped.bld;
    BlessingAuthorization::Setup setup{programDir + QLatin1Char('/') + text(kShippedHelper),
                                       site.installPath, arguments};
    // The setup is captured by value, so each installation builds a fresh authorization, and may
    // do so on a pool thread after this function has returned.
    site.authorization = [setup] { return std::make_unique<BlessingAuthorization>(setup); };
    return site;
}

VersionOrder compareDottedVersions(const QString& installed, const QString& shipped) {
    QStringList a = installed.split(QLatin1Char('.'));
    QStringList b = shipped.split(QLatin1Char('.'));
    QString left = installed;
    QString right = shipped;
    // The shorter version is padded with zero parts, so 2.1 against 2.1.0 becomes 2.1.0 on both
    // sides and is the same; unpadded, the longer text would count as newer. 1.2 against 1.2.1
    // compares 1.2.0 with 1.2.1 and is ascending, meaning that the installed one is older.
    if (a.size() != b.size()) {
        while (a.size() < b.size()) a << QStringLiteral("0");
        while (b.size() < a.size()) b << QStringLiteral("0");
        left = a.join(QLatin1Char('.'));
        right = b.join(QLatin1Char('.'));
    }
    const int order = numericCompare(left, right);
    if (order < 0) return VersionOrder::Ascending;
    return order == 0 ? VersionOrder::Same : VersionOrder::Descending;
}

// Goes from an empty authorization to the right to install and then to the installation itself,
// and stops at the first step that fails; an empty result is success. It blocks until the steps
// are over and uses nothing but the site, so it can run off the main thread on a copy.
std::optional<XPCError> installHelper(const HelperSite& site) {
    auto authorization = site.authorization ? site.authorization() : nullptr;
    if (!authorization || !authorization->createEmpty()) {
        return XPCError::helperInstallation(text(kNoEmptyAuthorization));
    }
    if (!authorization->acquireRight(text(kBlessRight))) {
        return XPCError::helperInstallation(text(kNoLoadingAuthorization));
    }
    if (const auto error = authorization->bless(text(kLabel))) {
        // A dismissed prompt is the right that was not granted.
        if (authorization->authorizationRefused()) {
            return XPCError::helperInstallation(text(kNoLoadingAuthorization));
        }
        return XPCError::helperInstallation(text(kBlessFailed) + *error);
    }
    return std::nullopt;
}

std::shared_ptr<XpcConnection> makeHelperConnection(
    const HelperSite& site, std::function<void()> onInterrupted,
    std::function<void(const XpcConnection*)> onInvalidated) {
    auto connection = std::make_shared<XpcConnection>(site.connection);
    // The raw pointer only tells the link which connection ended and is compared, never followed.
    // Capturing the shared pointer in the connection's own handler would make the connection keep
    // itself alive.
    const XpcConnection* identity = connection.get();
    const QString installPath = site.installPath;
    connection->setInvalidationHandler([identity, installPath, onInvalidated] {
        consoleLine(QFileInfo::exists(installPath) ? kInstalledButUnreachable : kNotInstalled);
        if (onInvalidated) onInvalidated(identity);
    });
    if (onInterrupted) {
        connection->setInterruptionHandler([onInterrupted] {
            // Moved to the main thread, because the link's interruption handler reads and changes
            // its state without a lock.
            QMetaObject::invokeMethod(QCoreApplication::instance(), onInterrupted,
                                      Qt::QueuedConnection);
        });
    }
    // Both handlers are in place before the connection starts, so an early failure is not missed.
    connection->resume();
    return connection;
}

HelperToolLink::HelperToolLink(HelperSite site, std::shared_ptr<UserNotifier> notifier,
                               HelperLinkLimits limits, HostStrings strings, QObject* parent)
    : QObject(parent),
      site_(std::move(site)),
      notifier_(notifier ? std::move(notifier) : std::make_shared<DesktopNotifier>()),
      limits_(limits),
      strings_(std::move(strings)) {}

HelperToolLink::~HelperToolLink() = default;

void HelperToolLink::attach(VPNPlugin* plugin) { plugin_ = plugin; }

bool HelperToolLink::connectHelper(Failure onFailure) {
    return connect(std::move(onFailure), Reach::InstallMissing);
}

bool HelperToolLink::connectInstalledHelper(Failure onFailure) {
    return connect(std::move(onFailure), Reach::StartInstalled);
}

bool HelperToolLink::connectRunningHelper(Failure onFailure) {
    return connect(std::move(onFailure), Reach::RunningOnly);
}

void HelperToolLink::connectHelperLater(std::function<void(std::optional<QString>)> done) {
    if (connection_ || QFileInfo::exists(site_.installPath)) {
        std::optional<QString> failure;
        // StartInstalled rather than InstallMissing: should the file vanish after the test above,
        // this fails instead of installing on the main thread.
        const bool connected =
            connect([&failure](const QString& description) { failure = description; },
                    Reach::StartInstalled);
        if (connected) {
            done(std::nullopt);
        } else {
            done(failure.value_or(text(kNotInstalled)));
        }
        return;
    }
    installWaiters_.push_back(std::move(done));
    // The first waiter starts the installation and later ones only join the list, so several
    // requests lead to a single installation and share its outcome.
    if (installWaiters_.size() > 1) return;
    // The installation may wait minutes for the administrator's password: off the main thread.
    QPointer<HelperToolLink> self(this);
    QThreadPool::globalInstance()->start([self, site = site_] {
        auto failure = host::installHelper(site);
        onMain(self, [self, failure = std::move(failure)] { self->finishInstall(failure); });
    });
}

void HelperToolLink::finishInstall(std::optional<XPCError> failure) {
    // The list is emptied before any waiter runs, so a waiter that calls connectHelperLater again
    // does not change the list being walked.
    auto waiters = std::move(installWaiters_);
    installWaiters_.clear();
    std::optional<QString> outcome;
    if (failure) {
        qCWarning(lcLink) << "helper installation failed:" << failure->description();
        outcome = failure->description();
    } else if (!connect([&outcome](const QString& description) { outcome = description; },
                        Reach::StartInstalled)) {
        if (!outcome) outcome = text(kNotInstalled);
    }
    for (auto& waiter : waiters) waiter(outcome);
}

// Makes a connection object unless there is one already. True says that this object exists, not
// that the helper has answered; a transport failure shows up later through the handlers or the
// proxy's error callback. Whether the helper is installed is judged only by the file at the
// install path, and reach decides what happens when it is missing.
bool HelperToolLink::connect(Failure onFailure, Reach reach) {
    if (connection_) return true;
    resetReadiness();
    if (!QFileInfo::exists(site_.installPath)) {
        if (reach != Reach::InstallMissing) {
            if (onFailure) onFailure(text(kNotInstalled));
            return false;
        }
        if (const auto error = host::installHelper(site_)) {
            qCWarning(lcLink) << "helper installation failed:" << error->description();
            if (onFailure) onFailure(error->description());
            return false;
        }
    }
    QPointer<HelperToolLink> self(this);
    // Each connection's interruption handler carries its own number. When connection 1 has been
    // replaced by connection 2, a late interruption of 1 finds 2 here and is ignored, so it cannot
    // restart a healthy connection.
    const quint64 serial = ++connectionSerial_;
    HelperSite site = site_;
    // What only reaches a running helper (quitting) starts none.
    if (reach == Reach::RunningOnly) site.connection.startService = nullptr;
    connection_ = makeHelperConnection(
        site,
        [self, serial] {
            // Only the current connection's interruption counts.
            if (self && self->connection_ && self->connectionSerial_ == serial) {
                self->onInterrupted();
            }
        },
        [self](const XpcConnection* which) {
            onMain(self, [self, which] { self->dropHelperConnection(which); });
        });
    return true;
}

void HelperToolLink::onInterrupted() {
    // Tested first, so that a helper asked to exit is not brought back, even during a
    // reinstallation.
    if (exitExpected_) return;
    // The tool going down is normal while its file is being replaced, and reconnecting now would
    // compete with the installation. The event is only noted, and finishReinstall acts on it if
    // the installation fails; after a success it reconnects anyway.
    if (reinstalling_) {
        interruptedWhileReinstalling_ = true;
        return;
    }
    reconnect();
}

void HelperToolLink::resetReadiness() {
    // Whatever the previous start still has under way (its limits, its late answers) is over.
    ++generation_;
    if (plugin_) plugin_->setHelperReady(false);
    helperInitializing_ = false;
    // The queued callers are dropped without either callback being called. Whoever must hear of an
    // end in any case needs a limit of its own, as reconnect has.
    pendingCompletions_.clear();
}

// Forgets the connection without making a new one; the next connect call does that. The
// invalidation may be reported once more, but by then connection_ no longer matches and that
// report is ignored.
void HelperToolLink::dropHelperConnection(const XpcConnection* which) {
    if (connection_.get() != which) return;  // a replaced connection's late invalidation
    connection_->invalidate();
    connection_.reset();
    resetReadiness();
}

std::shared_ptr<QVNHelperProtocol> HelperToolLink::remoteObject(Failure onError) {
    if (!connection_) return nullptr;
    return connection_->remoteObjectProxy(std::move(onError));
}

// Runs onReady at once on a ready helper; otherwise it queues the caller and starts one
// initialisation for all who wait. Unless the helper is ready or already starting, proxy must not
// be null, as it is used without a test.
void HelperToolLink::ensureHelperReady(std::shared_ptr<QVNHelperProtocol> proxy,
                                       std::function<void()> onReady,
                                       std::function<void(QString)> onFail) {
    if (plugin_ && plugin_->helperReady()) {
        onReady();
        return;
    }
    pendingCompletions_.push_back({std::move(onReady), std::move(onFail)});
    if (helperInitializing_) return;
    helperInitializing_ = true;
    auto guard = std::make_shared<bool>(false);
    const quint64 generation = generation_;
    QPointer<HelperToolLink> self(this);
    // Whether this initialisation may still act: its guard is free and readiness has not
    // started over since (new connection, interruption, reconnection).
    const auto take = [self, guard, generation] {
        // The link is used untested because each call comes through onMain or a timer bound to
        // this, both of which do nothing once the link is gone. They also share the main thread,
        // so a plain bool is enough for the guard.
        if (*guard || self->generation_ != generation) return false;
        *guard = true;
        return true;
    };
    // One limit covers access and tunnelInit together. The guard is not taken between the two
    // steps, so the limit can still end a start that is stuck in the second.
    QTimer::singleShot(limits_.initialisation, this, [this, take] {
        if (take()) failPendingCompletions(text(kUnreachable));
    });
    const QString dylib = plugin_ ? plugin_->dylib() : QString();
    proxy->access(dylib, [self, take, proxy, dylib](bool granted, QString, QString) {
        onMain(self, [self, take, proxy, dylib, granted] {
            if (!self->plugin_ || !granted) {
                if (take()) self->failPendingCompletions(text(kRefused));
                return;
            }
            const auto value = [&](const char* field) {
                return self->plugin_->storedSetting(text(field)).value_or(QString());
            };
            proxy->tunnelInit(dylib, value("deviceApp"), value("deviceName"), value("deviceBrand"),
                              value("deviceModel"), value("deviceOsVersion"), [self, take, proxy] {
                                  onMain(self, [self, take, proxy] {
                                      if (take()) self->replayStateToHelper(proxy);
                                  });
                              });
        });
    });
}

void HelperToolLink::failPendingCompletions(const QString& code) {
    // Cleared before the callbacks run, so one that tries again from onFail starts a new
    // initialisation instead of waiting on the finished one. It joins a new list, since the old
    // one has been moved out.
    helperInitializing_ = false;
    auto pending = std::move(pendingCompletions_);
    pendingCompletions_.clear();
    for (auto& entry : pending) entry.onFail(code);
}

void HelperToolLink::replayStateToHelper(std::shared_ptr<QVNHelperProtocol> proxy) {
    if (!plugin_) return;
    // From here on, a caller that finds the helper ready goes ahead at once, while those already
    // queued wait for the replay's answers or its limit.
    plugin_->setHelperReady(true);
    helperInitializing_ = false;

    struct Group {
        int outstanding = 0;
        bool released = false;
    };
    auto group = std::make_shared<Group>();
    QPointer<HelperToolLink> self(this);
    const quint64 generation = generation_;
    // Releases only the callers of this start: after an interruption they are gone, and
    // those waiting then belong to the next initialisation.
    const auto release = [self, group, generation] {
        if (!self || group->released || self->generation_ != generation) return;
        group->released = true;
        self->flushPendingCompletions();
    };
    const auto leave = [self, group, release] {
        // Answers are counted on the main thread and always queued, so none is counted before this
        // method has sent everything. Counted in place, an immediate first answer would bring the
        // count from 1 to 0 and release the callers before the other settings were sent.
        onMain(self, [group, release] {
            if (--group->outstanding == 0) release();
        });
    };
    const auto value = [this](const char* field) { return plugin_->storedSetting(text(field)); };
    const QString dylib = plugin_->dylib();

    const auto app = value("app"), uid = value("uid"), token = value("token"),
               device = value("device"), version = value("version");
    // A group is sent only when all its required values are stored; a partial one is skipped and
    // not counted.
    if (app && uid && token && device && version) {
        ++group->outstanding;
        proxy->setToken(dylib, *app, *uid, *token, *device, *version, leave);
    }
    const auto ip = value("ip"), port = value("port"), hive = value("hive");
    if (ip && port && hive) {
        ++group->outstanding;
        proxy->setHive(dylib, *ip, *port, *hive,
                       value("dnsProtocol").value_or(text(kDefaultDnsProtocol)),
                       value("uploadSpeedLimit").value_or(text(kDefaultUploadLimit)),
                       value("downloadSpeedLimit").value_or(text(kDefaultDownloadLimit)),
                       value("ipv6Enable").value_or(text(kDefaultIpv6)), leave);
    }
    // The force state is sent even when none is stored, so at least one answer is awaited and the
    // count can reach zero. With a full token group and rules but nothing else stored, three
    // answers are due and the third releases the callers.
    ++group->outstanding;
    proxy->setForce(dylib, value("state").value_or(text(kDefaultForce)), leave);
    if (const auto rules = value("rules")) {
        ++group->outstanding;
        proxy->setRule(dylib, *rules, leave);
    }
    if (const auto cidrRules = value("cidrRules")) {
        ++group->outstanding;
        proxy->setCidrRule(dylib, *cidrRules, leave);
    }
    // A setting that is never answered must not hold the callers, so they are released after this
    // limit; an answer that comes later finds released set and changes nothing.
    QTimer::singleShot(limits_.release, this, release);
}

void HelperToolLink::flushPendingCompletions() {
    auto pending = std::move(pendingCompletions_);
    pendingCompletions_.clear();
    for (auto& entry : pending) entry.onReady();
}

void HelperToolLink::checkHelperVersion(QVNXPC carried,
                                        std::function<void(std::optional<bool>)> outcome) {
    if (!connection_) {
        consoleLine(kNotInitialized);
        outcome(std::nullopt);
        return;
    }
    // The answer, a transport error and the time limit may come on different threads. The atomic
    // exchange lets exactly one of them call outcome.
    struct Once {
        std::atomic<bool> taken{false};
        std::function<void(std::optional<bool>)> outcome;
    };
    auto once = std::make_shared<Once>();
    once->outcome = std::move(outcome);
    const auto deliver = [once](std::optional<bool> value) {
        if (!once->taken.exchange(true)) once->outcome(value);
    };
    auto proxy =
        connection_->remoteObjectProxy([deliver](const QString&) { deliver(std::nullopt); });
    proxy->getVersion([deliver, carried](QString, QString build) {
        // Only the build counts: an installed 41 against a carried 42 is ascending and gives true,
        // while an equal or newer build gives false.
        deliver(compareDottedVersions(build, carried.bld) == VersionOrder::Ascending);
    });
    QTimer::singleShot(limits_.versionCheck, this, [deliver] { deliver(std::nullopt); });
}

void HelperToolLink::reinstallHelper(std::function<void(bool)> done) {
    reinstalling_ = true;
    interruptedWhileReinstalling_ = false;
    QPointer<HelperToolLink> self(this);
    QThreadPool::globalInstance()->start([self, site = site_, done = std::move(done)] {
        auto failure = host::installHelper(site);
        onMain(self, [self, failure = std::move(failure), done] {
            self->finishReinstall(failure, done);
        });
    });
}

void HelperToolLink::finishReinstall(std::optional<XPCError> failure,
                                     const std::function<void(bool)>& done) {
    reinstalling_ = false;
    if (failure) {
        qCWarning(lcLink) << "helper reinstallation failed:" << failure->description();
        // The old helper may have stopped on the way: reconnect as its interruption asked.
        if (interruptedWhileReinstalling_) reconnect();
        done(false);
        return;
    }
    reconnectHelper();
    // Reports the installation alone; the reconnection started above may still be under way.
    done(true);
}

void HelperToolLink::reconnectHelper() {
    // A reconnection under way on the replaced tool ends without a word: this one replaces it.
    if (reconnectGuard_) *reconnectGuard_ = true;
    reconnectInProgress_ = false;
    // The replaced tool's connection is dropped as it is, without invalidating it.
    connection_.reset();
    reconnect();
}

void HelperToolLink::reconnect() {
    if (reconnectInProgress_) return;
    reconnectInProgress_ = true;
    auto guard = std::make_shared<bool>(false);
    reconnectGuard_ = guard;
    // Without this, a helper still marked ready would make ensureHelperReady call restored at
    // once, before the restarted helper has been given its settings.
    resetReadiness();
    QPointer<HelperToolLink> self(this);
    // An error of the transport, a failed start and the time limit all end here, and the shared
    // guard lets only the first count, so the user is told at most once per reconnection. With the
    // VPN off nobody is told.
    const auto failed = [self, guard] {
        if (!self || *guard) return;
        *guard = true;
        if (self->plugin_ && self->plugin_->vpnOn()) self->notifyHelperUnavailable();
        self->reconnectInProgress_ = false;
    };
    // After an interruption connection_ is still set, so this returns true at once and the same
    // connection is used again.
    if (!connectHelper(nullptr) || !connection_) {
        failed();
        return;
    }
    auto proxy =
        connection_->remoteObjectProxy([self, failed](const QString&) { onMain(self, failed); });
    QTimer::singleShot(limits_.reconnection, this, failed);
    // Runs as a released caller of ensureHelperReady, so the stored settings have been answered,
    // or their limit has passed, before the VPN is turned on again. The answer to iosOn is not
    // awaited.
    const auto restored = [self, guard, proxy] {
        if (!self || *guard || !self->plugin_) return;
        *guard = true;
        VPNPlugin* plugin = self->plugin_;
        if (plugin->vpnOn()) {
            proxy->iosOn(
                plugin->dylib(),
                plugin->storedSetting(QStringLiteral("tlsMode")).value_or(text(kDefaultTlsMode)),
                plugin->storedSetting(QStringLiteral("dnsMode")).value_or(QString()),
                plugin->useProxy(), [] {});
        }
        self->reconnectInProgress_ = false;
    };
    ensureHelperReady(proxy, restored, [failed](const QString&) { failed(); });
}

void HelperToolLink::notifyHelperUnavailable() {
    notifier_->notify(text(kNoticeId), strings_.lookup(kNoticeTitleKey),
                      strings_.lookup(kNoticeBodyKey));
    // The application layer gets the same id as a method name, and its reply is ignored.
    if (plugin_ && plugin_->methodChannel()) {
        plugin_->methodChannel()->invokeMethod(
            text(kNoticeId), QVariant(), [](engine::MethodResult) {}, this);
    }
}

}  // namespace kestro::host
