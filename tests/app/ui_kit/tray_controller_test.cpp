/*
 * Drives a TrayController against a fake tray and a fake window, and checks its status text, its
 * menus, its clicks and the ways in which quitting can end. The fixture hands the tray over but
 * keeps a plain pointer to it, supplies the connection state through callbacks that read its own
 * fields, and records exit codes instead of ending the process. Texts come from the shared
 * Translator, fed with a prepared answer, so a case calls loadTexts() before it expects them.
 * Tasks are finished with runTask(), and effects that follow a click or a timer are awaited with
 * spinUntil().
 */
#include "app/ui_kit/tray_controller.h"

#include "app/core/base/app_error.h"
#include "app/core/base/execution_context.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/platform/tray_service.h"
#include "app/platform/window_service.h"
#include "tests/app/core/config/fake_config_ports.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace kestro::ui_kit {
namespace {

using kestro::testing::runTask;
using kestro::testing::spinUntil;
using namespace std::chrono_literals;
using platform::TrayMenuItem;

// Keeps just what the cases look at. Its coroutines finish without suspending, so a delay seen in
// a test comes from elsewhere.
class FakeWindow : public platform::WindowService {
public:
    bool visible = true;
    int destroyed = 0;
    QString title;
    QCoro::Task<> ensureInitialized() override { co_return; }
    QCoro::Task<> setBounds(QSize) override { co_return; }
    QCoro::Task<> setMinimumSize(QSize) override { co_return; }
    QCoro::Task<> setMaximumSize(QSize) override { co_return; }
    QCoro::Task<> show() override {
        visible = true;
        co_return;
    }
    QCoro::Task<> hide() override {
        visible = false;
        co_return;
    }
    QCoro::Task<bool> isVisible() override { co_return visible; }
    // Leaves `visible` as it was, so a window found invisible after quitting must have been hidden
    // by a separate call.
    QCoro::Task<> destroy() override {
        ++destroyed;
        co_return;
    }
    QCoro::Task<> setTitle(QString text) override {
        title = text;
        co_return;
    }
};

// The placeholders in double braces are filled in by the controller. The selected region
// "JP_tokyo" is shown as "Japan" through the "jp" entry.
const QHash<QString, QString> kTrayTexts = {
    {"tray_status_connected", "Connected: {{region}}"},
    {"tray_status_validating", "Checking: {{region}}"},
    {"tray_status_internet_unverified", "No internet: {{region}}"},
    {"tray_status_disconnected", "Disconnected"},
    {"tray_show", "Show window"},
    {"tray_hide", "Hide window"},
    {"tray_quit", "Quit app"},
    {"tray_tooltip", "{{app_name}} - {{connection_status}}"},
    {"jp", "Japan"},
};

class TrayTest : public ::testing::Test {
protected:
    core::ExecutionContext context_{QStringLiteral("tray-test")};
    // Declared right after its context and ahead of the rest, so it is entered before the other
    // members are built and left after they are gone.
    core::ExecutionContext::Scope scope_{context_};
    std::shared_ptr<core::testing::FakeConfigPorts> ports_ =
        std::make_shared<core::testing::FakeConfigPorts>();
    QWidget host_;
    core::AppRouter* router_ = new core::AppRouter(&host_, &host_);
    FakeWindow window_;
    // Not owned: it points to the tray inside `controller_` and is valid as long as that
    // controller lives.
    platform::FakeTrayService* tray_ = nullptr;
    // Declared after `window_`, whose address it is given, so it is destroyed before the window.
    std::unique_ptr<TrayController> controller_;
    QList<int> exits_;

    // Connection state the cases set.
    bool connected_ = false;
    int status_ = 0;
    bool checking_ = false;
    bool disconnects_ = false;

    void loadTexts(QHash<QString, QString> texts) {
        core::setConfigPorts(ports_);
        core::Json data = core::Json::object();
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            data[it.key().toStdString()] = it.value().toStdString();
        }
        // Queued before the load starts, so that the translator's request for this path finds its
        // answer.
        ports_->answers["/api/v3/translations"].push_back(core::Json{{"data", data}});
        ASSERT_TRUE(runTask(core::Translator::instance().loadTranslationsAndPosterBackgrounds()));
    }

    void SetUp() override {
        auto tray = std::make_unique<platform::FakeTrayService>();
        tray_ = tray.get();
        controller_ = std::make_unique<TrayController>(std::move(tray), &window_);
        controller_->exitProcess = [this](int code) { exits_ << code; };
        auto& c = controller_->connection;
        // These callbacks read the fields when they are called, so a case changes the connection
        // by assigning to them, without building a new controller.
        c.connected = [this] { return connected_; };
        c.tunnelStatus = [this] { return status_; };
        c.internetChecksRunning = [this] { return checking_; };
        c.failureActionDisconnects = [this] { return disconnects_; };
        c.selectedRegion = [] { return QStringLiteral("JP_tokyo"); };
    }

    QStringList menuLabels() const {
        QStringList labels;
        for (const auto& item : tray_->menu()) {
            labels << (item.kind == TrayMenuItem::Kind::Separator ? QStringLiteral("-")
                                                                  : item.label);
        }
        return labels;
    }
};

TEST_F(TrayTest, StatusTextFollowsTheConnection) {
    loadTexts(kTrayTexts);
    struct Case {
        bool connected;
        int status;
        bool checking;
        bool disconnects;
        const char* want;
    };
    // Without a connection the status number does not matter: {false, 1} still reads
    // "Disconnected". With one, 1 and 2 read as connected. At 0 the text depends on the checks:
    // none running gives "No internet", running gives "Checking", and running with a failure
    // action that disconnects gives "Disconnected".
    const Case cases[] = {
        {false, 1, false, false, "Disconnected"},   {true, 1, false, false, "Connected: Japan"},
        {true, 0, true, false, "Checking: Japan"},  {true, 0, false, false, "No internet: Japan"},
        {true, 0, true, true, "Disconnected"},  // the internet test disconnects on failure
        {true, 2, false, true, "Connected: Japan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        connected_ = c.connected;
        status_ = c.status;
        checking_ = c.checking;
        disconnects_ = c.disconnects;
        EXPECT_EQ(controller_->statusText(), QString::fromUtf8(c.want));
    }
    // The loop leaves `checking_` false and `disconnects_` true; with status 1 the menu still has
    // to say connected.
    connected_ = true;
    status_ = 1;
    ASSERT_TRUE(runTask(controller_->buildTrayMenu()));
    EXPECT_EQ(menuLabels(), (QStringList{"Connected: Japan", "-", "Show window", "Hide window", "-",
                                         "Quit app"}));
    // buildTrayMenu() sets the tooltip along with the menu, from the same status text.
    EXPECT_EQ(tray_->toolTip(),
              core::Translator::instance().appDisplayName() + " - Connected: Japan");
}

TEST_F(TrayTest, MissingKeysFallBackInOrder) {
    // The built-in texts hold every tray key; an empty text from the server counts as none.
    QHash<QString, QString> texts = kTrayTexts;
    texts["tray_status_validating"] = "";
    texts["tray_tooltip"] = "";
    texts.remove("jp");
    loadTexts(texts);
    connected_ = true;
    checking_ = true;
    // Checks are running, yet the text falls to the one for unverified internet, and with "jp"
    // removed the region appears as its raw key.
    EXPECT_EQ(controller_->statusText(), "No internet: JP_tokyo");
    EXPECT_EQ(controller_->toolTipFor("Off"),
              core::Translator::instance().appDisplayName() + " ( Off )");
}

TEST_F(TrayTest, SetUpShowsTheStartMenuAndRegistersOnce) {
    ASSERT_TRUE(runTask(controller_->setUpTray()));
    // The start menu has no status line and uses shorter labels than the menu built later from the
    // loaded texts.
    EXPECT_EQ(menuLabels(), (QStringList{"Show", "Hide", "-", "Quit"}));
    EXPECT_EQ(tray_->listener(), controller_.get());
    // The icon may arrive after setUpTray() has finished, so it is awaited.
    ASSERT_TRUE(spinUntil([&] { return !tray_->icon().isEmpty(); }));
    EXPECT_TRUE(tray_->icon().endsWith(".png"));
    // A tray with a listener keeps it.
    auto other =
        std::make_unique<TrayController>(std::make_unique<platform::FakeTrayService>(), &window_);
    other->tray().setListener(controller_.get());
    ASSERT_TRUE(runTask(other->setUpTray()));
    EXPECT_TRUE(other->tray().hasListener());
    // Takes the fixture's controller out of the second tray before that tray is destroyed.
    other->tray().setListener(nullptr);
}

TEST_F(TrayTest, ShowAndHideRebuildTheMenuAndClicksFindTheirItems) {
    loadTexts(kTrayTexts);
    ASSERT_TRUE(runTask(controller_->hideMainWindow()));
    EXPECT_FALSE(window_.visible);
    // A visible window gets both items, as in the status test; a hidden one gets no item for
    // hiding.
    EXPECT_FALSE(menuLabels().contains("Hide window"));
    EXPECT_TRUE(menuLabels().contains("Show window"));

    // Hide is not in the current menu: its click does nothing.
    const int menus = tray_->menusSet();
    controller_->onTrayMenuItemClick(controller_->hideItem().item.id);
    controller_->onTrayMenuItemClick(12345);
    // Nothing is meant to happen, so there is no condition to wait for. The event loop gets 10 ms
    // in which a rebuild started by mistake would raise the count.
    kestro::testing::spinFor(10ms);
    EXPECT_EQ(tray_->menusSet(), menus);

    controller_->onTrayMenuItemClick(controller_->showItem().item.id);
    // The click starts the work and returns, so both the window and the rebuilt menu are awaited.
    ASSERT_TRUE(spinUntil([&] { return window_.visible && menuLabels().contains("Hide window"); }));

    controller_->onTrayIconRightMouseDown();
    ASSERT_TRUE(spinUntil([&] { return tray_->popUps() == 1; }));
    // The window is hidden again so that the next click, which has to show it, has something to
    // change.
    ASSERT_TRUE(runTask(controller_->hideMainWindow()));
    controller_->onTrayIconMouseDown();
    ASSERT_TRUE(spinUntil([&] { return window_.visible; }));
}

TEST_F(TrayTest, MenuWaitsForTheApplicationView) {
    // With no router alive, buildTrayMenu() still completes but sets no menu.
    delete router_;
    router_ = nullptr;
    ASSERT_TRUE(runTask(controller_->buildTrayMenu()));
    EXPECT_EQ(tray_->menusSet(), 0);
}

TEST_F(TrayTest, QuitSwitchesOffThenDestroysTheWindow) {
    int offs = 0;
    // The lambda is itself a coroutine, and its captures live in the stored closure, not in the
    // coroutine's frame. disconnectVpn must therefore not be replaced while its task is running.
    controller_->connection.disconnectVpn = [&]() -> QCoro::Task<> {
        ++offs;
        co_return;
    };
    controller_->limits.quitWatchdog = 50ms;
    ASSERT_TRUE(runTask(controller_->quitApp()));
    EXPECT_EQ(offs, 1);
    EXPECT_EQ(window_.destroyed, 1);
    EXPECT_FALSE(window_.visible);
    // On the good path quitApp() does not end the process itself. This check holds as long as the
    // quit finishes within the 50 ms of the watchdog.
    EXPECT_TRUE(exits_.isEmpty());
    // The watchdog is armed all the same; here it ends the process once the window is gone.
    ASSERT_TRUE(spinUntil([&] { return !exits_.isEmpty(); }));
}

TEST_F(TrayTest, QuitEndsWithinTheWatchdogWhenTheNativeSideHangs) {
    controller_->connection.disconnectVpn = []() -> QCoro::Task<> {
        // Far longer than the 30 ms watchdog, so the disconnect is still pending when the watchdog
        // fires.
        co_await core::sleepFor(400ms);
    };
    controller_->limits.quitWatchdog = 30ms;
    // The task is kept instead of being run to its end, so that the exit can be observed while the
    // disconnect is still waiting.
    auto quit = controller_->quitApp();
    ASSERT_TRUE(spinUntil([&] { return !exits_.isEmpty(); }, 5s));
    EXPECT_EQ(exits_, QList<int>{0});
    // Destroying the window comes after the disconnect, so it has not happened yet.
    EXPECT_EQ(window_.destroyed, 0);
    // Lets the coroutine finish while the controller and the window it uses still exist.
    ASSERT_TRUE(runTask(std::move(quit)));
}

TEST_F(TrayTest, QuitFailureEndsAtOnce) {
    controller_->connection.disconnectVpn = []() -> QCoro::Task<> {
        throw core::AppError(QStringLiteral("channel gone"));
        // Never reached, but it makes the lambda a coroutine: the error is then stored in the task
        // and appears where the task is awaited, not at the call.
        co_return;
    };
    controller_->limits.quitWatchdog = 20ms;
    ASSERT_TRUE(runTask(controller_->quitApp()));
    // quitApp() handles the error itself: it skips destroying the window and asks for exit code 0,
    // and its own task still completes.
    EXPECT_EQ(exits_, QList<int>{0});
    EXPECT_EQ(window_.destroyed, 0);
    // A real exit would end the process at the first call; the recorder lets the watchdog, still
    // armed, add a second one.
    ASSERT_TRUE(spinUntil([&] { return exits_.size() == 2; }));  // the watchdog, harmless now
}

TEST_F(TrayTest, WindowTitleIsTheDisplayName) {
    // No texts are loaded here, so the expected name is read from the same translator instance and
    // not written out.
    ASSERT_TRUE(runTask(controller_->setWindowTitle(core::Translator::instance())));
    EXPECT_EQ(window_.title, core::Translator::instance().appDisplayName());
}

}  // namespace
}  // namespace kestro::ui_kit
