/*
 * Probes two loopback ports of known state, one held by a listener and one just released, and
 * checks that results and text follow the order in which the ports were given.
 */
#include "app/service/port_check.h"

#include "tests/support/run_task.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

using namespace std::chrono_literals;

TEST(PortCheck, OneListenerReadsOpenAndTheOtherClosedInPortOrder) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    QTcpServer closed;  // a port that was free a moment ago and is now nobody's
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    // Read before close(), since a server that is not listening reports port 0.
    const quint16 closedPort = closed.serverPort();
    closed.close();

    const PortCheckLimits limits{{closedPort, listener.serverPort()}, 300ms};
    const auto probes = testing::runTask(probeLocalPortSet(limits));
    ASSERT_TRUE(probes);
    ASSERT_EQ(probes->size(), 2u);
    EXPECT_FALSE((*probes)[0].open);
    EXPECT_TRUE((*probes)[1].open);
    EXPECT_EQ(portCheckText(*probes), QString::number(closedPort) + ": closed\n" +
                                          QString::number(listener.serverPort()) + ": OPEN");
    // Fixed ports pin the exact text: one line per port and no newline at the end.
    EXPECT_EQ(portCheckText({{1234, false}, {9876, true}}), "1234: closed\n9876: OPEN");
}

}  // namespace
}  // namespace kestro::service
