#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/service/pages/check_ip_page.h"
#include "app/service/pages/dns_fast_test_page.h"
#include "tests/e2e/host_app_fixture.h"
#include "tests/support/run_task.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace kestro {
namespace {

using namespace std::chrono_literals;

QString labelText(QWidget* row, const char* name) {
    auto* label = row ? row->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
    return label ? label->text() : QString();
}

// The host program with the application library and the profile the test service gives:
// the diagnostics that reach farthest out (the check-IP page's lookups and connection
// targets, the DNS test) meet the service on 127.0.0.1 and nothing else.
class OutsideAddressesEndToEnd : public testing::PacketTunnelHostApp {
protected:
    void SetUp() override {
        PacketTunnelHostApp::SetUp();
        startHost();
        ASSERT_NO_FATAL_FAILURE(agreeToConsent());
        ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    }

    template <typename Page>
    Page* visiblePage() const {
        for (auto* page : window->findChildren<Page*>()) {
            if (page->isVisibleTo(window.get())) return page;
        }
        return nullptr;
    }

    // The current card's rows: the page makes its cards again on every change.
    QList<QWidget*> rows(const QString& name) const {
        QList<QWidget*> shown;
        for (auto* row : window->findChildren<QWidget*>(name)) {
            if (row->isVisibleTo(window.get())) shown << row;
        }
        return shown;
    }
};

TEST_F(OutsideAddressesEndToEnd, TheCheckIpPageAndTheDnsTestAskOnlyTheService) {
    auto& router = *core::AppRouter::current();
    ASSERT_TRUE(
        testing::runTask(core::openRoute(QStringLiteral("checkIp"), router.contextWidget())));
    service::CheckIpPage* page = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] { return (page = visiblePage<service::CheckIpPage>()); }));

    // Every target gets its badge: the service's TLS listener answers in some milliseconds,
    // its own-TCP one fails the handshake. Only the profile's two targets are tried.
    const QString timeout =
        core::Translator::instance().translate(QStringLiteral("check_ip_conn_timeout"));
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            const auto targets = rows(QStringLiteral("check_ip_target"));
            return targets.size() == 2 &&
                   std::all_of(targets.begin(), targets.end(),
                               [](auto* row) { return !labelText(row, "badge").isEmpty(); });
        },
        30s))
        << logMessages().join('\n').toStdString();
    QHash<QString, QString> badges;
    for (auto* row : rows(QStringLiteral("check_ip_target")))
        badges.insert(labelText(row, "name"), labelText(row, "badge"));
    EXPECT_EQ(badges.keys().size(), 2);
    EXPECT_TRUE(badges.value(QStringLiteral("Test API")).contains(QRegularExpression("^\\d+ ")))
        << badges.value(QStringLiteral("Test API")).toStdString();
    EXPECT_EQ(badges.value(QStringLiteral("Test relay")), timeout);

    // The address the service's lookups give, shown on a tap of the eye.
    QWidget* toggle = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] {
        for (auto* button : window->findChildren<QWidget*>(QStringLiteral("check_ip_toggle"))) {
            if (button->isVisibleTo(window.get())) toggle = button;
        }
        return toggle != nullptr;
    }));
    QTest::mouseClick(toggle, Qt::LeftButton);
    QString shown;
    EXPECT_TRUE(testing::spinUntil([&] {
        const auto address = rows(QStringLiteral("check_ip_address_row"));
        shown = address.size() == 1 ? labelText(address[0], "value") : QString();
        return shown == QStringLiteral("203.0.113.7");
    })) << "shown: " << shown.toStdString();
    EXPECT_GE(service.hits(QStringLiteral("/lookup/info/json")), 1);
    EXPECT_GE(service.hits(QStringLiteral("/lookup/info6/json")), 1);

    // The DNS test, as the about page of a tester shows it, times the service's responder.
    service::DnsFastTestLimits limits;
    limits.pause = 10ms;
    auto* dns = new service::DnsFastTestPage(limits, page);
    dns->show();
    auto* start = dns->findChild<QPushButton*>(QStringLiteral("dns_fast_test_button"));
    ASSERT_NE(start, nullptr);
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] { return dns->state().resultsShown; }, 30s));
    EXPECT_EQ(dns->state().successful, limits.attempts);
    EXPECT_EQ(service.dns().queries().size(), limits.attempts);
}

}  // namespace
}  // namespace kestro
