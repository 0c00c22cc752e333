/*
 * Runs the DNS speed test page against a loopback responder that plays one queued reply per query,
 * then compares the table and the state with what was queued. The profile must name the
 * responder's port before a run starts. One test awaits the run directly, the other presses the
 * button and polls running().
 */
#include "app/service/pages/dns_fast_test_page.h"

#include "app/core/base/deployment_profile.h"
#include "tests/support/run_task.h"
#include "testservice/dns_responder.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

using namespace std::chrono_literals;
using testservice::DnsReply;

class DnsFastTestPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(responder.listen());
        core::setDeploymentProfile(core::DeploymentProfile(
            core::Json{{"dns_resolver", "127.0.0.1:" + std::to_string(responder.port())}}));
    }
    void TearDown() override { core::setDeploymentProfile({}); }

    // Column 1 holds the values: row 0 the queries sent, row 1 the answers received, row 2 the
    // fastest time. The table and the cell must exist, as nothing is checked for null here.
    static QString cell(DnsFastTestPage& page, int row) {
        return page.findChild<QTableWidget*>(QStringLiteral("dns_fast_test_table"))
            ->item(row, 1)
            ->text();
    }

    testservice::DnsResponder responder;
    // The first number is the count of queries in a run, which is why both tests queue five
    // replies.
    DnsFastTestLimits limits{5, 300ms, 1ms};
};

TEST_F(DnsFastTestPageTest, ThreeAnswersOfFiveGiveTheTable) {
    // Two silences out of five leave three answers: the garbage reply counts as received, so row 1
    // reads 3 and not 2.
    responder.queue({DnsReply::Kind::Answer, 0ms});
    responder.queue({DnsReply::Kind::Silence, 0ms});
    responder.queue({DnsReply::Kind::Garbage, 0ms});
    responder.queue({DnsReply::Kind::Silence, 0ms});
    responder.queue({DnsReply::Kind::Answer, 0ms});
    DnsFastTestPage page(limits);
    ASSERT_TRUE(testing::runTask(page.runDnsFastTest()));
    EXPECT_EQ(responder.queries().size(), 5);
    EXPECT_TRUE(page.state().resultsShown);
    EXPECT_EQ(cell(page, 0), "5");
    EXPECT_EQ(cell(page, 1), "3");
    EXPECT_LE(page.state().fastest.value(), page.state().slowest.value());
    EXPECT_EQ(cell(page, 2), QString::number(*page.state().fastest, 'f', 2));
}

TEST_F(DnsFastTestPageTest, NoAnswerShowsTheTimeoutAndAPressDuringARunIsIgnored) {
    for (int i = 0; i < 5; ++i) responder.queue({DnsReply::Kind::Silence, 0ms});
    // All five queries go unanswered here, so 60 ms replaces the fixture's 300 ms to keep the run
    // short.
    DnsFastTestPage page({5, 60ms, 1ms});
    auto* button = page.findChild<QPushButton*>(QStringLiteral("dns_fast_test_button"));
    button->click();
    // True without a turn of the event loop, so the click itself starts the run.
    EXPECT_TRUE(page.running());
    EXPECT_EQ(page.state().messageKey, "dns_fast_test_running_msg");
    button->click();  // ignored: one run at a time
    ASSERT_TRUE(testing::spinUntil([&] { return !page.running(); }));
    // Five and not ten: the second press sent no queries.
    EXPECT_EQ(responder.queries().size(), 5);
    EXPECT_FALSE(page.state().resultsShown);
    EXPECT_EQ(page.state().messageKey, "dns_fast_test_timeout");
}

}  // namespace
}  // namespace kestro::service
