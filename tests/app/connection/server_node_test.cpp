/*
 * Checks how a server node is read from loosely typed JSON, written to its stored form and
 * compared, and how region codes become numbered labels. Reading evens out types and fills gaps,
 * so storing a node and reading it back has to give an equal node.
 */
#include "app/connection/server_node.h"

#include "app/connection/node_controller.h"

#include <gtest/gtest.h>

namespace kestro::connection {
namespace {

using core::Json;

TEST(ServerNodeTest, ReadsTheServerForm) {
    // Mixed on purpose: "mode" wins over "type", numbers become text, an empty "status_ip" falls
    // back to "ip", and 12.7 is cut to 12.
    const Json object = Json::parse(R"({
        "mode": "vip", "type": "free", "id": 7, "name": "Tokyo 1", "host": "jp1.example", "ip": "10.0.0.7",
        "status_ip": "", "port": 443, "region": "jp_tokyo", "max_online": 12.7, "tls_mode": "3",
        "core_versions": {"a": 1, "b": "x"}, "ipv6_enable": true, "disable": "false", "status": "offline",
        "isp": " one , ,two,"
    })");
    const ServerNode node = serverNodeFromJson(object);
    EXPECT_EQ(node.type, "vip");
    EXPECT_EQ(node.id, "7");
    EXPECT_EQ(node.status_ip, "10.0.0.7");
    EXPECT_EQ(node.port, "443");
    EXPECT_EQ(node.max_online, 12);
    EXPECT_EQ(node.provider, std::nullopt);
    EXPECT_TRUE(node.ipv6_enable);
    // The text "false" alone would leave the node enabled; the status "offline" disables it.
    EXPECT_TRUE(node.disable);
    // Parts are trimmed and blank ones dropped, so " one , ,two," gives two entries.
    EXPECT_EQ(node.isp, (QStringList{"one", "two"}));
    ASSERT_TRUE(node.core_versions);
    EXPECT_EQ(node.core_versions->value("a"), "1");

    struct Case {
        const char* json;
        qint64 maxOnline;
        bool disable;
        std::optional<QString> statusIp;
    };
    // Text that is no number gives 0 and "30" gives 30. 1e300 doesn't fit into 64 bits and gives 0
    // as well. With neither address present, status_ip stays unset rather than empty.
    const std::vector<Case> cases{
        {R"({"max_online": "x", "ip": "1.1.1.1"})", 0, false, "1.1.1.1"},
        {R"({"max_online": "30", "disable": "true", "status_ip": "2.2.2.2", "ip": "1.1.1.1"})", 30,
         true, "2.2.2.2"},
        {R"({"max_online": 1e300, "disable": true})", 0, true, std::nullopt},
        {R"({"status": "online", "disable": null})", 0, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const ServerNode read = serverNodeFromJson(Json::parse(c.json));
        EXPECT_EQ(read.max_online, c.maxOnline) << c.json;
        EXPECT_EQ(read.disable, c.disable) << c.json;
        EXPECT_EQ(read.status_ip, c.statusIp) << c.json;
    }
    // JSON that isn't an object yields a default node instead of an exception.
    EXPECT_EQ(serverNodeFromJson(Json::array()), ServerNode{});
}

TEST(ServerNodeTest, TheStoredFormReadsBackEqual) {
    const ServerNode node = serverNodeFromJson(Json::parse(R"({
        "type": "regular", "id": "1", "host": "h", "ip": "1.2.3.4", "port": "8443", "region": "us_ny",
        "max_online": 5, "core_versions": {"k": "v"}, "ipv6_enable": "true", "status": "offline",
        "isp": "a,b", "linkup_limit": "100"
    })"));
    const Json stored = serverNodeToJson(node);
    // Unset fields are written too, as null, so the number of keys doesn't depend on the node.
    ASSERT_EQ(stored.size(), 20u);
    // The keys keep the order in which they were written, not the alphabetical one, in which
    // "core_versions" would come before "type".
    EXPECT_EQ(stored.begin().key(), "type");
    auto last = stored.end();
    --last;
    EXPECT_EQ(last.key(), "isp");
    EXPECT_TRUE(stored["name"].is_null());
    EXPECT_TRUE(stored["max_online"].is_number_integer());
    EXPECT_EQ(stored["isp"], "a,b");
    EXPECT_EQ(serverNodeFromJson(stored), node);
    // A node with nothing set has to survive the round trip as well: its nulls must read back as
    // unset.
    EXPECT_EQ(serverNodeFromJson(serverNodeToJson(ServerNode{})), ServerNode{});
}

TEST(ServerNodeTest, SameNodeComparesTheAddress) {
    ServerNode a;
    a.id = "1";
    a.host = "h";
    a.ip = "1.1.1.1";
    a.port = "1";
    // A different name leaves it the same node; a different ip makes it another one.
    ServerNode b = a;
    b.name = "other";
    EXPECT_TRUE(sameNode(a, b));
    b.ip = "2.2.2.2";
    EXPECT_FALSE(sameNode(a, b));
}

TEST(MaskedLabelsTest, CountriesAreNumberedAndRegionsCounted) {
    // Countries are numbered by first appearance: us is 1, jp is 2, de is 3. Regions count within
    // their country, so us_la is "1 - 2". A code without a region gets the bare number, and the
    // countries us and de get labels although the input has only their regions.
    const auto labels = maskedRegionLabels({"us_ny", "us_la", "jp", "de_x"});
    EXPECT_EQ(labels.value("us_ny"), "1 - 1");
    EXPECT_EQ(labels.value("us_la"), "1 - 2");
    EXPECT_EQ(labels.value("jp"), "2");
    EXPECT_EQ(labels.value("us"), "1");
    EXPECT_EQ(labels.value("de_x"), "3 - 1");
    EXPECT_EQ(labels.value("de"), "3");
}

}  // namespace
}  // namespace kestro::connection
