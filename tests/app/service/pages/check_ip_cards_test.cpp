/*
 * Builds the cards of the IP check page from fixed values, without any network, and looks up their
 * child widgets by object name to see which rows, titles and buttons exist and whether they are
 * enabled.
 */
#include "app/service/pages/check_ip_cards.h"

#include "app/ui_kit/app_theme.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

// The values sit on both sides of each limit: below 150 is the accent colour, 150 to 499 yellow,
// and from 500 the warning colour. A name without a Chinese form is shown unchanged.
TEST(CheckIpCards, LatencyColoursAndChineseNames) {
    const auto& theme = ui_kit::currentTheme();
    EXPECT_EQ(latencyColor(149, theme), theme.accentColor());
    EXPECT_EQ(latencyColor(150, theme), QColor::fromRgba(0xFFFBC02D));
    EXPECT_EQ(latencyColor(499, theme), QColor::fromRgba(0xFFFBC02D));
    EXPECT_EQ(latencyColor(500, theme), theme.warningColor());
    const ConnectionTarget wechat{"WeChat", "weixin.example", 443, false};
    EXPECT_EQ(targetDisplayName(wechat, "zh_hans"), QString::fromUtf8("微信"));
    EXPECT_EQ(targetDisplayName(wechat, "en"), "WeChat");
    EXPECT_EQ(targetDisplayName({"GitHub", "g", 443, false}, "zh_hans"), "GitHub");
}

TEST(CheckIpCards, RefreshWaitsWhileATargetIsPendingAndEmptyGroupsKeepTheirTitle) {
    // A result that is present but empty counts as finished; only nullopt, as in the third row
    // added below, means pending.
    std::vector<TargetRow> rows{{{"A", "a", 443, false}, TargetResult(120)},
                                {{"B", "b", 443, false}, TargetResult()}};
    EXPECT_FALSE(ConnectivityCard::testing(rows));
    ConnectivityCard done(rows, [] {});
    EXPECT_TRUE(done.findChild<QToolButton*>(QStringLiteral("check_ip_conn_refresh"))->isEnabled());
    // There is no domestic row here, yet the title of that group must stay.
    EXPECT_NE(done.findChild<QLabel*>(QStringLiteral("check_ip_domestic_title")), nullptr);
    for (auto* row : done.findChildren<QWidget*>(QStringLiteral("check_ip_target"))) {
        EXPECT_FALSE(row->property("domestic").toBool());
    }
    rows.push_back({{"C", "c", 443, true}, std::nullopt});
    EXPECT_TRUE(ConnectivityCard::testing(rows));
    ConnectivityCard busy(rows, [] {});
    EXPECT_FALSE(
        busy.findChild<QToolButton*>(QStringLiteral("check_ip_conn_refresh"))->isEnabled());
    EXPECT_FALSE(ConnectivityCard::testing({}));
}

TEST(CheckIpCards, WhileLoadingOnlyTheStatusAndAddressRowsShow) {
    AddressCardValues values;
    // The details are filled in although loading is set, so a missing row is due to the flag and
    // not to missing data.
    values.loading = true;
    values.ip = "198.51.100.9";
    values.ispName = "Example Net";
    values.asn = "AS1";
    values.ipv6 = "2001:db8::1";
    AddressCard loading(values);
    EXPECT_NE(loading.findChild<QWidget*>(QStringLiteral("check_ip_status_row")), nullptr);
    EXPECT_NE(loading.findChild<QWidget*>(QStringLiteral("check_ip_address_row")), nullptr);
    for (const char* hidden : {"check_ip_isp_row", "check_ip_asn_row", "check_ip_ipv6_row"}) {
        EXPECT_EQ(loading.findChild<QWidget*>(QString::fromLatin1(hidden)), nullptr) << hidden;
    }
    values.loading = false;
    values.ipShown = true;
    // A card is built from the values it is given, so the changed flags need a new one.
    AddressCard shown(values);
    EXPECT_NE(shown.findChild<QToolButton*>(QStringLiteral("check_ip_copy")), nullptr);
    EXPECT_NE(shown.findChild<QWidget*>(QStringLiteral("check_ip_ipv6_row")), nullptr);
}

}  // namespace
}  // namespace kestro::service
