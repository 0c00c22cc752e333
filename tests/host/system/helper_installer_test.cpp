/*
 * Checks which program a BlessingAuthorization hands to pkexec when the install path lies outside
 * the user's own folders. A shell script named pkexec, placed first on PATH, records its
 * arguments, and the test compares that record with what each policy file should lead to. The
 * cases share one temporary folder, one record path and one policy path, so nothing from one case
 * may be left for the next. In each case acquireRight comes first, and bless follows only when the
 * right was granted.
 */
#include "host/system/helper_installer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

namespace kestro::host::testing {
namespace {

// The decoy action stands first and names /bin/false, so a search that took the first exec.path in
// the text, whatever its action, would give the wrong program. With an empty `program` the action
// keeps its messages but has no path, and the decoy's is the only one left.
QString policyWith(const QString& id, const QString& program) {
    const QString annotation = program.isEmpty()
                                   ? QString()
                                   : QStringLiteral(
                                         "<annotate key=\"org.freedesktop.policykit.exec.path\">"
                                         "%1</annotate>")
                                         .arg(program);
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<policyconfig>\n"
               "<action id=\"other.action\"><message>Not this one</message>"
               "<annotate key=\"org.freedesktop.policykit.exec.path\">/bin/false</annotate>"
               "</action>\n<action id=\"%1\"><description>Install</description>"
               "<message>An administrator installs the helper.</message>"
               "<message xml:lang=\"zh\">管理员安装助手。</message>%2</action>\n</policyconfig>\n")
        .arg(id, annotation);
}

// Closed before it returns because Linux refuses to execute a file that is still open for writing.
bool writeFile(const QString& path, const QString& text, bool executable = false) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(text.toUtf8());
    file.close();
    return !executable ||
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// An installation outside the user's folders runs pkexec on the program of the installed
// polkit action, so the prompt shows that action's message; without the action nothing is
// run as an administrator.
TEST(HelperAdministratorInstall, PkexecRunsOnlyTheInstalledActionsProgram) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("bin");
    QDir(dir.path()).mkpath("actions");
    const QString record = dir.filePath("pkexec-record");
    // pkexec as the test plays it: it writes what it was asked to run.
    ASSERT_TRUE(writeFile(dir.filePath("bin/pkexec"),
                          QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(record),
                          true));
    const QString actionProgram = dir.filePath("bin/installed-kestro-helper");
    const QString shipped = dir.filePath("bin/kestro-helper");
    ASSERT_TRUE(writeFile(actionProgram, QStringLiteral("#!/bin/sh\n"), true));
    ASSERT_TRUE(writeFile(shipped, QStringLiteral("#!/bin/sh\n"), true));
    // Reads PATH before the change below and puts it back when the test ends, also when an ASSERT
    // returns early, so later tests in the process find the old value.
    struct PathGuard {
        QByteArray saved = qgetenv("PATH");
        ~PathGuard() { qputenv("PATH", saved); }
    } path;
    qputenv("PATH", QFile::encodeName(dir.filePath("bin")) + ':' + path.saved);
    // A folder of another user, as a system folder is for a user.
    QString installPath = QStringLiteral("/kestro-absent-%1/helper").arg(::getpid());
    // Root owns "/", so an absent path there would not count as another user's. Only root can give
    // a folder away, so here it goes to uid 65534, with the install path two levels below it.
    if (::getuid() == 0) {
        QDir(dir.path()).mkpath("system");
        ASSERT_EQ(::chown(QFile::encodeName(dir.filePath("system")).constData(), 65534, 65534), 0);
        installPath = dir.filePath("system/lib/helper");
    }
    ASSERT_FALSE(BlessingAuthorization::inUsersOwnFolders(installPath));

    struct Case {
        const char* name;
        QString policy;  // empty: none installed
        bool installs;
    };
    const QString id = QString::fromLatin1(kInstallHelperAction);
    // Only the first row has both the right id and a program that exists; each of the others takes
    // away one condition.
    const Case cases[] = {
        {"the action", policyWith(id, actionProgram), true},
        {"no policy", {}, false},
        {"another action only", policyWith("com.example.other", actionProgram), false},
        {"an action without a program", policyWith(id, {}), false},
        {"an action whose program is missing", policyWith(id, dir.filePath("bin/gone")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The script creates the record only when it runs, so a record left by the first case
        // would look like a pkexec run in the second.
        QFile::remove(record);
        QFile::remove(dir.filePath("actions/kestrovpn.policy"));
        if (!c.policy.isEmpty()) {
            ASSERT_TRUE(writeFile(dir.filePath("actions/kestrovpn.policy"), c.policy));
        }
        BlessingAuthorization::Setup setup{shipped, installPath, {"--socket", "/run/x.sock"}};
        setup.actionsFolder = dir.filePath("actions");
        BlessingAuthorization authorization(setup);
        ASSERT_TRUE(authorization.createEmpty());
        const bool right = authorization.acquireRight(QStringLiteral("right"));
        EXPECT_EQ(right, c.installs);
        if (right) EXPECT_EQ(authorization.bless(QStringLiteral("label")), std::nullopt);
        QFile ran(record);
        EXPECT_EQ(ran.exists(), c.installs);
        // The record holds one argument per line, five in all; SkipEmptyParts drops the empty
        // piece after the last newline.
        if (c.installs && ran.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(
                QString::fromUtf8(ran.readAll()).split('\n', Qt::SkipEmptyParts),
                QStringList({actionProgram, "--install", installPath, "--socket", "/run/x.sock"}));
        }
    }
}

}  // namespace
}  // namespace kestro::host::testing
