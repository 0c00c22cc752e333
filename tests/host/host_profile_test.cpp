/*
 * Covers the path from a deployment profile file to the settings the host runs with, and what the
 * user sees when that path fails. Texts are written to a temporary file, read by the engine,
 * turned into a HostProfile and, for the helper's values, into a HelperSite. A bad profile has to
 * give an error that names the cause, and the error window has to show such a reason unchanged.
 */
#include "host/host_profile.h"

#include "engine/deployment_profile_file.h"
#include "host/helper_tool_link.h"
#include "host/host_strings.h"
#include "host/profile_error_window.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <unistd.h>

namespace kestro::host::testing {
namespace {

// The profile as the program reads it at start, from a file with `text`.
std::optional<HostProfile> profileOf(const QByteArray& text, QString* error) {
    QTemporaryDir dir;
    QFile file(dir.filePath("profile.json"));
    file.open(QIODevice::WriteOnly);
    file.write(text);
    // Closing flushes the buffered text before the file is read back by name. The directory is
    // deleted on return, so the profile must not depend on the file afterwards.
    file.close();
    return HostProfile::fromFile(engine::readDeploymentProfileFile(file.fileName()), error);
}

TEST(HostProfile, HandsTheHostKeysOnWithOneRuleForEmptyValues) {
    QString error;
    const auto profile = profileOf(R"({"packet_tunnel": false, "helper_socket": "/run/k/h.sock",
        "helper_install_path": "/opt/k/helper", "helper_core_path": "/opt/k/libcore.so",
        "helper_allowed_uids": [1000, 1001], "update_signing_key": "/etc/k/update.pub",
        "api_hosts": ["https://a.example"]})",
                                   &error);
    ASSERT_TRUE(profile) << error.toStdString();
    // Comparing with false passes only for a value that is present and false; an absent one would
    // be unequal.
    EXPECT_EQ(profile->packetTunnel, false);
    EXPECT_EQ(profile->helperAllowedUids, (std::vector<uid_t>{1000, 1001}));
    const HelperSite site = HelperSite::fromProfile(*profile);
    EXPECT_EQ(site.installPath, QStringLiteral("/opt/k/helper"));
    EXPECT_EQ(site.connection.socketPath, QStringLiteral("/run/k/h.sock"));
    // Root and the current user, not the uids 1000 and 1001 from helper_allowed_uids, which are a
    // separate list.
    EXPECT_EQ(site.connection.trustedOwners, (std::vector<uid_t>{0, ::getuid()}));
    ASSERT_TRUE(site.authorization);

    // Empty texts and lists are the built-in values, as absent keys are.
    const auto empty = profileOf(R"({"helper_socket": "", "helper_install_path": "",
        "helper_core_path": "", "helper_allowed_uids": [], "update_signing_key": ""})",
                                 &error);
    ASSERT_TRUE(empty) << error.toStdString();
    EXPECT_FALSE(empty->packetTunnel.has_value());
    const HelperSite builtIn = HelperSite::fromProfile(HostProfile{});
    EXPECT_EQ(HelperSite::fromProfile(*empty).installPath, builtIn.installPath);
    EXPECT_EQ(HelperSite::fromProfile(*empty).connection.socketPath, builtIn.connection.socketPath);
    // Shows that /opt/k/helper is not the default, so the earlier check on site could not pass
    // with the profile's path ignored.
    EXPECT_NE(builtIn.installPath, site.installPath);

    // No profile named: every built-in value.
    const auto none = HostProfile::fromFile(engine::DeploymentProfileFile{}, &error);
    // A default-constructed file result means no profile and succeeds, unlike a named file that
    // cannot be read, which the next test expects to fail.
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->packetTunnel.has_value());
    EXPECT_TRUE(none->helperSocket.isEmpty());
}

TEST(HostProfile, AnUnusableProfileIsAnErrorNeverIgnored) {
    struct Case {
        const char* text;
        const char* reason;  // a part of the error
    };
    // An explicit null is refused although an absent key is fine, and one bad entry spoils the uid
    // list. 99999999999 is above 4294967295, the largest unsigned 32-bit value, and must not be
    // cut down to some other uid.
    const Case cases[] = {
        {"{not json", "not valid JSON"},
        {"[1, 2]", "not a JSON object"},
        {R"({"packet_tunnel": "yes"})", "\"packet_tunnel\" must be true or false"},
        {R"({"packet_tunnel": null})", "\"packet_tunnel\" must be true or false"},
        {R"({"helper_socket": 5})", "\"helper_socket\" must be a text"},
        {R"({"update_signing_key": ["/k.pub"]})", "\"update_signing_key\" must be a text"},
        {R"({"helper_allowed_uids": [-1]})", "\"helper_allowed_uids\" must be a list"},
        {R"({"helper_allowed_uids": ["1000"]})", "\"helper_allowed_uids\" must be a list"},
        {R"({"helper_allowed_uids": 1000})", "\"helper_allowed_uids\" must be a list"},
        {R"({"helper_allowed_uids": [99999999999]})", "\"helper_allowed_uids\" must be a list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        EXPECT_FALSE(profileOf(c.text, &error).has_value());
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
    }
    QString error;
    EXPECT_FALSE(HostProfile::fromFile(
        engine::readDeploymentProfileFile(QStringLiteral("/nonexistent/kestro/profile.json")),
        &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot read"))) << error.toStdString();
}

TEST(ProfileErrorWindow, ShowsTheReasonInTheProgramsLanguageAndQuits) {
    struct Case {
        const char* language;
        const char* title;
        const char* quit;
    };
    const Case cases[] = {
        {"en", "KestroVPN cannot start", "Quit"},
        {"zh_hans", "KestroVPN 无法启动", "退出"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const QString reason = QStringLiteral("the deployment profile /p.json is not valid JSON");
        ProfileErrorWindow window(reason, HostStrings(QString::fromLatin1(c.language)));
        window.show();
        // The expected texts hold Chinese in UTF-8, so they need fromUtf8. Only the title and the
        // button are translated; the reason is the same in both languages.
        EXPECT_EQ(window.windowTitle(), QString::fromUtf8(c.title));
        // Widgets are found by object name, so renaming one breaks the test even if the window
        // looks the same.
        auto* details = window.findChild<QLabel*>(QStringLiteral("profileErrorDetails"));
        ASSERT_NE(details, nullptr);
        EXPECT_EQ(details->text(), reason);
        auto* quit = window.findChild<QPushButton*>(QStringLiteral("quitButton"));
        ASSERT_NE(quit, nullptr);
        EXPECT_EQ(quit->text(), QString::fromUtf8(c.quit));
        QTest::mouseClick(quit, Qt::LeftButton);
        EXPECT_FALSE(window.isVisible());
    }
}

}  // namespace
}  // namespace kestro::host::testing
