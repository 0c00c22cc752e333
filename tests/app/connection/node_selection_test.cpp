/*
 * Checks the rules around the selected node: which plans may use which node type, what is
 * published when the selection changes, and when a selection survives a comparison with the node
 * list. The tests work on a node controller that asks for the current user through a callback, so
 * a user signed in midway takes effect at the next call. Whether a host counts as valid is global
 * state that several rules depend on; it is set before each test and switched within some of them.
 */
#include "app/connection/node_selection.h"

#include "app/account/user_model.h"
#include "app/connection/plan_gate.h"
#include "app/service/host_state.h"
#include "tests/app/connection/vpn_fixture.h"

namespace kestro::connection::testing {
namespace {

using core::Json;

// Built through the JSON reader so that the fields take the form that reader gives them. Host and
// port are the same for each node, which leaves id and ip to tell two nodes of a region apart.
ServerNode makeNode(const char* id, const char* ip, const char* type = "free",
                    const char* region = "us") {
    return serverNodeFromJson(Json{{"id", id},
                                   {"ip", ip},
                                   {"host", "h"},
                                   {"port", "1"},
                                   {"type", type},
                                   {"region", region},
                                   {"name", std::string("node ") + id}});
}

class NodeSelectionTest : public VpnTest {
protected:
    void SetUp() override {
        VpnTest::SetUp();
        service::setValidHost(true);
        // The callback reads screenUser when it is called, so signIn may come after the controller
        // has been built; until then it yields null.
        nodes = std::make_unique<NodeController>(controller.get(), nullptr,
                                                 [this] { return screenUser; });
    }

    void signIn(bool valid, const char* type = "free", bool admin = false) {
        account::UserAccount user;
        user.token = "t";
        user.uid = "1";
        // Leaving out the name is what makes the user not valid here; token, uid and status are
        // set in both cases.
        if (valid) user.name = "n";
        user.type = type;
        user.data = Json{{"status", "ok"}};
        if (admin) user.roles.insert("admin");
        model.setUser(user);
        screenUser = &model;
    }

    // Writes the selection directly and so bypasses setNodeSelection and its publishing. The node
    // must have a type and a region, since both are dereferenced; makeNode sets them.
    void select(const ServerNode& node) {
        nodes->selection = NodeSelection{*node.type, *node.region, node};
    }

    account::UserModel model;
    account::UserModel* screenUser = nullptr;
    // Declared last, so it is destroyed before the user model its callback points to.
    std::unique_ptr<NodeController> nodes;
};

TEST_F(NodeSelectionTest, PlanGate) {
    struct Case {
        const char* nodeType;
        std::optional<const char*> planType;  // none: no user
        bool admin;
        bool passes;
        QString title;
    };
    // Free types pass even without a user, "regular" needs at least that plan, and "vip" needs
    // "vip". An admin passes on a free plan, and a type the gate does not know is let through.
    const std::vector<Case> cases{
        {"free", std::nullopt, false, true, ""},
        {"free_signup", std::nullopt, false, true, ""},
        {"regular", std::nullopt, false, false, "vip_location_not_allowed_title"},
        {"regular", "free", false, false, "vip_location_not_allowed_title"},
        {"regular", "regular", false, true, ""},
        {"vip", "regular", false, false, "svip_location_not_allowed_title"},
        {"vip", "vip", false, true, ""},
        {"vip", "free", true, true, ""},
        {"other", "free", false, true, ""},
    };
    QStringList titles;
    QColor colour;
    planGateHooks().showShareAndEarnDialog = [&](QWidget*, QWidget* icon, QColor titleColor,
                                                 QString title,
                                                 QString) -> QCoro::Task<std::optional<QVariant>> {
        delete icon;
        titles << title;
        colour = titleColor;
        co_return QVariant(QStringLiteral("close"));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.nodeType) + " / " + (c.planType ? *c.planType : "none"));
        account::UserModel user;
        if (c.planType) {
            account::UserAccount account;
            account.type = *c.planType;
            if (c.admin) account.roles.insert("admin");
            user.setUser(account);
        }
        titles.clear();
        EXPECT_EQ(passesPlanGate(*nodes, c.nodeType, nullptr, true, &user), c.passes);
        // The flag changes from true to false but the verdict must not. The size check below
        // expects one title for the two calls, so just one of them may open the dialog.
        EXPECT_EQ(passesPlanGate(*nodes, c.nodeType, nullptr, false, &user), c.passes);
        // A refused case waits up to 2 s for its dialog; a passing case spins for 10 ms to give an
        // unwanted dialog the chance to show up.
        spinUntil([&] { return !titles.isEmpty(); },
                  std::chrono::milliseconds(c.passes ? 10 : 2000));
        // The key or its text: the dialog of the node type's plan.
        if (!c.passes)
            EXPECT_EQ(titles.value(0).toLower().startsWith("svip"), c.title.startsWith("svip"));
        EXPECT_EQ(titles.size(), c.passes ? 0 : 1);
    }
    // Each dialog overwrites the colour, so this is the one from the last refused case, a "vip"
    // node on a "regular" plan.
    EXPECT_EQ(colour.rgba(), 0xFFFBC02D);
}

TEST_F(NodeSelectionTest, SelectionChangesPublishThePreviousNode) {
    // There is no previous node yet, so the name published is either null or not published at all.
    setNodeSelection(*nodes, NodeSelection{"free", "us", makeNode("1", "1.1.1.1")});
    const auto first = published("node_name");
    EXPECT_TRUE(first.empty() || first.back().is_null());
    setNodeSelection(*nodes, NodeSelection{"free", "us", makeNode("2", "2.2.2.2")});
    const auto names = published("node_name");
    const auto types = published("node_type");
    ASSERT_FALSE(names.empty());
    ASSERT_FALSE(types.empty());
    // Selecting node 2 publishes node 1, the one being left.
    EXPECT_EQ(names.back(), "node 1");
    EXPECT_EQ(types.back(), "free");
    // The helper back-end sends changed settings while the tunnel is off.
    EXPECT_TRUE(spinUntil([&] { return host.count("set_hive") >= 2; }));
}

TEST_F(NodeSelectionTest, Revalidation) {
    signIn(true);
    appendNode(nodes->enabledNodes, "free", "us", makeNode("1", "1.1.1.1"));

    // An empty list at start, before any host answered, keeps the selection.
    service::setValidHost(false);
    // A controller of its own, because the shared one already has a node in its list and this case
    // needs an empty one.
    NodeController empty(controller.get(), nullptr, [this] { return screenUser; });
    empty.selection = NodeSelection{"free", "us", makeNode("1", "1.1.1.1")};
    runTask(revalidateSelection(empty, false, false));
    EXPECT_TRUE(empty.selection);
    service::setValidHost(true);

    // The region left the list.
    select(makeNode("1", "1.1.1.1", "free", "jp"));
    runTask(revalidateSelection(*nodes, false));
    EXPECT_FALSE(nodes->selection);

    // The same id at another address counts only for a user who is not valid.
    select(makeNode("1", "9.9.9.9"));
    runTask(revalidateSelection(*nodes, false));
    EXPECT_FALSE(nodes->selection);
    signIn(false);
    select(makeNode("1", "9.9.9.9"));
    runTask(revalidateSelection(*nodes, false));
    EXPECT_TRUE(nodes->selection);

    // A changed "disable" flag is taken over for a valid user.
    signIn(true);
    // Emptied first, so that the list does not also hold the earlier copy of node 1 without the
    // flag.
    nodes->enabledNodes.clear();
    ServerNode disabled = makeNode("1", "1.1.1.1");
    disabled.disable = true;
    appendNode(nodes->enabledNodes, "free", "us", disabled);
    ServerNode selected = makeNode("1", "1.1.1.1");
    // Set on the selected node but not on the listed one. It must still be "5" afterwards, which
    // shows that the flag is merged into the selection and the node is not replaced by its list
    // entry.
    selected.tls_mode = "5";
    select(selected);
    runTask(revalidateSelection(*nodes, false));
    ASSERT_TRUE(nodes->selection && nodes->selection->selected);
    EXPECT_TRUE(nodes->selection->selected->disable);
    EXPECT_EQ(nodes->selection->selected->tls_mode, "5");
}

TEST_F(NodeSelectionTest, ClearingNeedsAnAnsweringHost) {
    select(makeNode("1", "1.1.1.1"));
    service::setValidHost(false);
    // The same call is made twice and only the host state differs: with no valid host the
    // selection stays, with one it is cleared.
    runTask(clearNodeSelection(*nodes));
    EXPECT_TRUE(nodes->selection);
    service::setValidHost(true);
    runTask(clearNodeSelection(*nodes));
    EXPECT_FALSE(nodes->selection);
}

}  // namespace
}  // namespace kestro::connection::testing
