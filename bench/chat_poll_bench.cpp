// The UI thread's share of one chat poll with 600 messages on screen: the answer published,
// the controller's views made, the list brought up to date and everything painted. The
// answers come from a scripted chat API at once, so the figure is the UI thread's alone.
#include "app/support_chat/chat_client.h"
#include "app/support_chat/chat_controller.h"
#include "app/support_chat/chat_theme.h"
#include "app/support_chat/pages/chat_message_list.h"
#include "app/support_chat/pages/chat_view.h"
#include "bench/bench_support.h"
#include "tests/app/support_chat/scripted_chat_api.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace kestro::support_chat;
using namespace kestro::support_chat::chat_testing;
using kestro::bench::spinUntil;

constexpr qint64 kBenchMessages = 600;
constexpr qint64 kBenchSession = 501;

// A chat view on a scripted chat with 600 messages, its polls fired by hand.
struct BenchChat {
    BenchChat() {
        api = std::make_shared<ScriptedChatApi>();
        api->connect.queue(chatConnected(kBenchSession));
        QList<ChatMessage> history;
        for (qint64 id = 1; id <= kBenchMessages; ++id) {
            ChatMessage message = chatMessage(
                id, kBenchSession,
                QStringLiteral("Message %1 of the history, long enough to wrap over two or three "
                               "lines in its bubble like a real answer would.")
                    .arg(id),
                id % 2 ? QStringLiteral("agent") : QStringLiteral("customer"));
            message.createdAt = QDateTime::currentDateTime().addSecs(id - kBenchMessages - 60);
            history.append(message);
        }
        api->history.queue(history);
        api->poll.queue(chatPollAnswer(kBenchMessages, kBenchSession));
        ChatConfig config;
        config.language = QStringLiteral("en");
        config.direct = true;
        auto scripted = api;
        auto timerState = timer;
        view = std::make_unique<ChatView>(
            ChatSetup{config, buildChatTheme()}, nullptr,
            [scripted, timerState](const ChatConfig& made, const ChatStrings& strings) {
                auto client = std::make_unique<ChatClient>(
                    scripted, std::make_unique<ManualPollTimer>(timerState));
                return std::make_unique<ChatController>(made, strings, std::move(client));
            });
        view->resize(420, 720);
        view->show();
        ready = spinUntil([this] {
            return view->controller() && !view->controller()->connecting() && view->messageList() &&
                   timer->armed() && view->messageList()->itemCount() >= kBenchMessages;
        });
        // Let the first layout, paint and scroll settle.
        spinUntil([this] { return !view->scrollingToEnd(); });
    }

    // One poll answered at once; the UI thread's time for it and for the turn of the loop
    // after it (deferred layout, deletions and painting).
    double poll(QList<ChatMessage> fresh) {
        cursor += fresh.size();
        api->poll.queue(chatPollAnswer(cursor, kBenchSession, std::move(fresh)));
        QElapsedTimer clock;
        clock.start();
        timer->fire();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        // Not counted: the scroll animation to a new message, which runs over later frames.
        spinUntil([this] { return timer->armed(); });
        return seconds;
    }

    std::shared_ptr<ScriptedChatApi> api;
    std::shared_ptr<ManualTimerState> timer = std::make_shared<ManualTimerState>();
    std::unique_ptr<ChatView> view;
    qint64 cursor = kBenchMessages;
    qint64 nextId = kBenchMessages + 1;
    bool ready = false;
};

// Made once, and left to the end of the process: it must not outlive the application object.
BenchChat& benchChat() {
    static auto* chat = new BenchChat;
    return *chat;
}

void BM_ChatPollNothingNewWith600Messages(benchmark::State& state) {
    BenchChat& chat = benchChat();
    if (!chat.ready) {
        state.SkipWithError("the chat did not open");
        return;
    }
    for (auto _ : state) state.SetIterationTime(chat.poll({}));
}
BENCHMARK(BM_ChatPollNothingNewWith600Messages)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);

void BM_ChatPollOneNewMessageWith600Messages(benchmark::State& state) {
    BenchChat& chat = benchChat();
    if (!chat.ready) {
        state.SkipWithError("the chat did not open");
        return;
    }
    for (auto _ : state) {
        const qint64 id = chat.nextId++;
        state.SetIterationTime(chat.poll(
            {chatMessage(id, kBenchSession, QStringLiteral("A new answer from the agent."),
                         QStringLiteral("agent"))}));
    }
}
BENCHMARK(BM_ChatPollOneNewMessageWith600Messages)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);

}  // namespace

int main(int argc, char** argv) { return kestro::bench::runBenchmarks<QApplication>(argc, argv); }
