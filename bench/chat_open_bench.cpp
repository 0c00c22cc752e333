// The support chat's opening over the test service's world, as the help menu opens it: the
// chat view made and shown, connected, its history shown whole and scrolled to the end. The
// figure is the longest single event the UI thread handled meanwhile (what holds a frame up);
// the counters give the time to the whole list and how many events took longer than a frame.
#include "app/service/api_client.h"
#include "app/support_chat/chat_api.h"
#include "app/support_chat/chat_client.h"
#include "app/support_chat/chat_controller.h"
#include "app/support_chat/chat_http_client.h"
#include "app/support_chat/chat_list_items.h"
#include "app/support_chat/chat_theme.h"
#include "app/support_chat/chat_token_service.h"
#include "app/support_chat/pages/chat_message_list.h"
#include "app/support_chat/pages/chat_view.h"
#include "bench/bench_support.h"
#include "tests/app/support_chat/scripted_chat_api.h"
#include "testservice/test_service.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSslCertificate>

#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace kestro::support_chat;
using namespace kestro::support_chat::chat_testing;
using kestro::bench::spinUntil;
using namespace std::chrono_literals;

// Times every event delivered on the UI thread from the event loop (not the ones nested in
// it) while it is watching, and keeps the longest.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0 || !watching_) {
            ++depth_;
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        // Read before the delivery: it may delete the receiver.
        const char* kind = receiver->metaObject()->className();
        const QString name = receiver->objectName();
        const int type = int(event->type());
        QElapsedTimer clock;
        clock.start();
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        const double took = double(clock.nsecsElapsed()) / 1e6;
        if (took > longest_) {
            longest_ = took;
            longestLabel_ =
                QStringLiteral("%1 \"%2\", event %3").arg(QLatin1String(kind), name).arg(type);
        }
        if (took > 16.0) ++overFrame_;
        return handled;
    }

    void watch() {
        watching_ = true;
        longest_ = 0;
        overFrame_ = 0;
    }
    void stop() { watching_ = false; }
    [[nodiscard]] double longestMs() const { return longest_; }
    [[nodiscard]] int overFrame() const { return overFrame_; }
    [[nodiscard]] const QString& longestLabel() const { return longestLabel_; }

private:
    int depth_ = 0;
    bool watching_ = false;
    double longest_ = 0;
    QString longestLabel_;
    int overFrame_ = 0;
};

// The test service with its world, and what a chat view needs to reach its chat.
struct WorldChat {
    WorldChat() {
        kestro::service::addTrustedRootCertificates(
            QSslCertificate::fromPath(kestro::testservice::TestService::caCertificatePath()));
        QString problem;
        if (!server.start() || !server.useWorld(&problem)) return;
        base = server.chatBaseUrl();
        ready = true;
    }

    ChatConfig config() {
        ChatConfig made;
        made.identity.externalId = QStringLiteral("1001");
        made.identity.appToken = QStringLiteral("app-token");
        made.identity.loginState = ParloLoginState::LoggedIn;
        made.identity.name = QStringLiteral("mia");
        made.baseUrl = [this] { return base; };
        made.tokenProvider = [this](ChatIdentity who) {
            return tokens.fetchChatToken(std::move(who));
        };
        made.invalidateToken = [this] { tokens.clearChatToken(); };
        made.language = QStringLiteral("en");
        made.httpClient = &http;
        made.direct = true;
        return made;
    }

    // Opens a chat view and waits until its whole history shows at the end; false when it
    // did not.
    bool open() {
        auto timerState = timer;
        view = std::make_unique<ChatView>(
            ChatSetup{config(), buildChatTheme()}, nullptr,
            [timerState](const ChatConfig& made, const ChatStrings& strings) {
                auto client = std::make_unique<ChatClient>(
                    std::make_shared<ChatApi>(chatClientOptionsFor(made)),
                    std::make_unique<ManualPollTimer>(timerState));
                return std::make_unique<ChatController>(made, strings, std::move(client));
            });
        view->resize(420, 720);
        view->show();
        return spinUntil(
            [this] {
                ChatMessageList* list = view->messageList();
                return view->controller() && !view->controller()->connecting() && list &&
                       view->strings() && !view->controller()->messageViews().isEmpty() &&
                       list->itemCount() ==
                           currentListItems(*view->controller(), *view->strings()).size() &&
                       !view->scrollingToEnd();
            },
            std::chrono::seconds(30), QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }

    kestro::testservice::TestService server;
    QString base;
    ChatHttpClient http{QStringLiteral("chat.kestro.test"), 5s};
    ChatTokenService tokens{ChatTokenService::Sources{
        [this] { return base; }, [] { return QStringLiteral("client-7"); }, 5s, &http}};
    std::shared_ptr<ManualTimerState> timer = std::make_shared<ManualTimerState>();
    std::unique_ptr<ChatView> view;
    bool ready = false;
};

// Made once, and left to the end of the process: it must not outlive the application object.
WorldChat& worldChat() {
    static auto* chat = new WorldChat;
    return *chat;
}

void BM_ChatOpenWorldHistory(benchmark::State& state) {
    WorldChat& chat = worldChat();
    if (!chat.ready) {
        state.SkipWithError("the test service did not start with its world");
        return;
    }
    auto* application = static_cast<TimedApplication*>(QCoreApplication::instance());
    double whole = 0;
    double worst = 0;
    int overFrame = 0;
    int rows = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        application->watch();
        if (!chat.open()) {
            application->stop();
            state.SkipWithError("the chat did not open");
            return;
        }
        application->stop();
        whole += double(clock.nsecsElapsed()) / 1e6;
        worst = std::max(worst, application->longestMs());
        if (qEnvironmentVariableIsSet("CHAT_OPEN_BENCH_VERBOSE"))
            qInfo("longest %.1f ms: %s", application->longestMs(),
                  qPrintable(application->longestLabel()));
        overFrame += application->overFrame();
        rows = chat.view->messageList()->itemCount();
        state.SetIterationTime(application->longestMs() / 1e3);
        chat.view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["items"] = rows;
    state.counters["worst_event_ms"] = worst;
    state.counters["events_over_16ms"] =
        benchmark::Counter(overFrame, benchmark::Counter::kAvgIterations);
    state.counters["to_whole_list_ms"] =
        benchmark::Counter(whole, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ChatOpenWorldHistory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

}  // namespace

int main(int argc, char** argv) {
    return kestro::bench::runBenchmarks<TimedApplication>(argc, argv);
}
