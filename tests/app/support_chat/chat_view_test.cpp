#include "app/support_chat/pages/chat_view.h"

#include "app/core/base/screen_state_defaults.h"
#include "app/core/base/service_registry.h"
#include "app/core/base/signal_or_gone.h"
#include "app/platform/file_picker.h"
#include "app/platform/video_player.h"
#include "app/support_chat/chat_client.h"
#include "app/support_chat/pages/attachment_view.h"
#include "app/support_chat/pages/chat_composer.h"
#include "app/support_chat/pages/chat_error_view.h"
#include "app/support_chat/pages/chat_message_list.h"
#include "app/support_chat/pages/chat_scope.h"
#include "app/support_chat/pages/image_viewer.h"
#include "app/support_chat/pages/message_row.h"
#include "app/support_chat/pages/quote_block.h"
#include "app/support_chat/pages/selectable_message_text.h"
#include "app/support_chat/pages/video_viewer.h"
#include "app/ui_kit/colour_contrast.h"
#include "app/ui_kit/snack_bar.h"
#include "tests/app/support_chat/chat_fixture.h"
#include "tests/app/support_chat/scripted_chat_api.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace kestro::support_chat {
namespace {

using chat_testing::ChatEndpoint;
using chat_testing::ChatFault;
using chat_testing::ManualPollTimer;
using chat_testing::ManualTimerState;
using kestro::testing::spinFor;
using kestro::testing::spinUntil;
using namespace std::chrono_literals;

// Hands out one document; no pictures or videos.
class DocumentPicker : public platform::FilePicker {
public:
    explicit DocumentPicker(QString path) : path_(std::move(path)) {}
    QCoro::Task<std::optional<QString>> pickImage(QWidget*, int, int) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> pickVideo(QWidget*) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> pickDocument(QWidget*, QStringList) override {
        std::optional<QString> picked = path_;
        co_return picked;
    }

private:
    QString path_;
};

// A chat view on the test service's chat, its polls paced by a manual timer.
class ChatViewTest : public chat_testing::ChatServiceTest {
protected:
    ChatConfig config() {
        ChatConfig made;
        made.identity = identity();
        made.baseUrl = [this] { return base; };
        made.tokenProvider = [this](ChatIdentity who) {
            return tokens.fetchChatToken(std::move(who));
        };
        made.invalidateToken = [this] { tokens.clearChatToken(); };
        made.language = QStringLiteral("en");
        made.requestTimeout = requestTimeout;
        made.httpClient = &http;
        made.direct = true;
        made.supportLink = supportLink;
        return made;
    }

    ChatView* makeView() {
        ChatSetup setup{config(), buildChatTheme()};
        auto timerState = timer;
        auto* view = new ChatView(std::move(setup), nullptr,
                                  [timerState](const ChatConfig& made, const ChatStrings& strings) {
                                      auto client = std::make_unique<ChatClient>(
                                          std::make_shared<ChatApi>(chatClientOptionsFor(made)),
                                          std::make_unique<ManualPollTimer>(timerState));
                                      return std::make_unique<ChatController>(made, strings,
                                                                              std::move(client));
                                  });
        view->resize(480, 720);
        view->show();
        return view;
    }

    bool ready(ChatView* view) {
        return spinUntil([&] {
            return view->controller() && !view->controller()->connecting() && view->composer();
        });
    }

    // The message rows shown, top to bottom.
    QStringList rowIds(ChatView* view) {
        QList<MessageRow*> rows;
        for (auto* row : view->messageList()->content()->findChildren<MessageRow*>()) {
            if (!row->isHidden()) rows << row;
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [](MessageRow* a, MessageRow* b) { return a->y() < b->y(); });
        QStringList ids;
        for (auto* row : rows) ids << row->message().id;
        return ids;
    }

    std::optional<QString> supportLink;
    std::shared_ptr<ManualTimerState> timer = std::make_shared<ManualTimerState>();
};

TEST_F(ChatViewTest, LoadsConnectsSendsAndShowsTheServersCopyAndTheReply) {
    server.chat().setScriptedReplies(true);
    std::unique_ptr<ChatView> view(makeView());
    EXPECT_EQ(view->controller(), nullptr);
    ASSERT_TRUE(ready(view.get()));
    ASSERT_FALSE(view->controller()->failure());

    QLineEdit* input = view->composer()->input();
    EXPECT_FALSE(view->composer()->sendButton()->isEnabled());
    QTest::keyClicks(input, QStringLiteral("   "));
    EXPECT_FALSE(view->canSend());
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(view->controller()->messageViews().isEmpty());
    input->clear();
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("hello"));
    EXPECT_TRUE(view->composer()->sendButton()->isEnabled());
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(input->text().isEmpty());
    EXPECT_FALSE(input->hasFocus());
    ASSERT_FALSE(view->controller()->messageViews().isEmpty());
    EXPECT_EQ(view->controller()->messageViews().first().status, MessageStatus::Sending);
    // The list shows its new rows once the event loop has run.
    ASSERT_TRUE(spinUntil([&] { return rowIds(view.get()) == QStringList{"-1"}; }))
        << rowIds(view.get()).join(",").toStdString();

    ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
    ASSERT_TRUE(spinUntil([&] {
        const auto& views = view->controller()->messageViews();
        return !views.isEmpty() && views.first().status == MessageStatus::Sent;
    }));
    timer->fire();
    ASSERT_TRUE(spinUntil([&] {
        return rowIds(view.get()).size() == 2 && !rowIds(view.get()).contains("-1");
    })) << rowIds(view.get()).join(",").toStdString();
    const auto& views = view->controller()->messageViews();
    EXPECT_FALSE(views[0].isSupport);
    EXPECT_TRUE(views[1].isSupport);
    EXPECT_EQ(views[1].text, QStringLiteral("Reply to: hello"));
}

TEST_F(ChatViewTest, TheErrorViewOffersWhatTheFailuresTierAllows) {
    struct Case {
        const char* name;
        ChatFault fault;
        std::optional<QString> link;
        QString button;  // "" for none
    };
    const std::vector<Case> cases = {
        {"retryable", ChatFault::serverError(500, "INTERNAL_ERROR", "down"),
         QStringLiteral("https://help"), QStringLiteral("parlo_retry_btn")},
        {"blocked with a link", ChatFault::serverError(403, "CHAT_BLOCKED", "no"),
         QStringLiteral("https://help.example.com"), QStringLiteral("parlo_support_btn")},
        {"blocked with an empty link", ChatFault::serverError(403, "CHAT_BLOCKED", "no"), QString(),
         ""},
        {"unexpected without a link", ChatFault::serverError(418, "TEAPOT", "?"), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        server.chat().addFault(ChatEndpoint::Connect, c.fault);
        supportLink = c.link;
        std::unique_ptr<ChatView> view(makeView());
        ASSERT_TRUE(spinUntil([&] { return view->controller() && view->controller()->failure(); }))
            << c.name;
        ASSERT_TRUE(spinUntil([&] { return qobject_cast<ChatErrorView*>(view->stateWidget()); }))
            << c.name;
        auto* error = qobject_cast<ChatErrorView*>(view->stateWidget());
        const auto& strings = *view->strings();
        if (c.button.isEmpty()) {
            EXPECT_EQ(error->actionButton(), nullptr) << c.name;
        } else {
            ASSERT_NE(error->actionButton(), nullptr) << c.name;
            EXPECT_EQ(error->actionButton()->text(), chatText(strings, c.button)) << c.name;
        }
    }
    // Retry goes back to connecting and on to the list.
    server.chat().addFault(ChatEndpoint::Connect,
                           ChatFault::serverError(500, "INTERNAL_ERROR", "down"));
    std::unique_ptr<ChatView> view(makeView());
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<ChatErrorView*>(view->stateWidget()); }));
    qobject_cast<ChatErrorView*>(view->stateWidget())->actionButton()->click();
    ASSERT_TRUE(ready(view.get()));
    EXPECT_FALSE(view->controller()->failure());
}

TEST_F(ChatViewTest, NoticesReplaceEachOtherAndOnlyServerMessagesTakeReplies) {
    server.chat().scriptChat(QStringLiteral("1001"), {4});
    std::unique_ptr<ChatView> view(makeView());
    ASSERT_TRUE(ready(view.get()));
    ASSERT_TRUE(spinUntil([&] { return rowIds(view.get()).size() == 4; }));

    view->showChatNotice(QStringLiteral("first"), true);
    QTest::qWait(50);
    view->showChatNotice(QStringLiteral("second"), false);
    ASSERT_TRUE(view->shownNotice());
    EXPECT_EQ(view->shownNotice()->noticeText, QStringLiteral("second"));
    EXPECT_FALSE(view->shownNotice()->isError);
    view->showChatNotice(QString(), true);
    EXPECT_EQ(view->shownNotice()->noticeText, QStringLiteral("second"));
    ASSERT_TRUE(spinUntil([&] { return !view->shownNotice(); }, 2500ms));

    // A local message cannot be replied to; a server message can, until it is gone.
    MessageView local;
    local.id = QStringLiteral("-3");
    view->startReply(local);
    EXPECT_FALSE(view->replyingTo());
    const MessageView target = view->controller()->messageViews()[1];
    view->startReply(target);
    ASSERT_TRUE(view->replyingTo());
    EXPECT_EQ(QString::number(view->replyingTo()->quotedMessageId), target.id);
    view->cancelReply();
    EXPECT_FALSE(view->replyingTo());
}

TEST_F(ChatViewTest, FollowsNewMessagesOnlyNearTheEnd) {
    server.chat().scriptChat(QStringLiteral("1001"), {40});
    std::unique_ptr<ChatView> view(makeView());
    ASSERT_TRUE(ready(view.get()));
    ChatMessageList* list = view->messageList();
    ASSERT_TRUE(spinUntil(
        [&] {
            return list->maxScrollExtent() > 400 && list->scrollOffset() == list->maxScrollExtent();
        },
        15s));
    EXPECT_FALSE(view->showJumpToLatest());

    // 60 px above the end: a new message scrolls the list down to it.
    list->jumpTo(list->maxScrollExtent() - 60);
    server.chat().addAgentMessage(QStringLiteral("near"));
    ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
    timer->fire();
    ASSERT_TRUE(
        spinUntil([&] { return view->controller()->messageViews().last().text == "near"; }));
    ASSERT_TRUE(spinUntil([&] { return list->scrollOffset() == list->maxScrollExtent(); }, 15s));
    ASSERT_TRUE(spinUntil([&] { return !view->scrollingToEnd(); }, 15s));

    // Far up: it stays where the reader is, and the jump button shows.
    const int readingAt = list->maxScrollExtent() / 2;
    list->jumpTo(readingAt);
    ASSERT_TRUE(spinUntil([&] { return view->showJumpToLatest(); }));
    server.chat().addAgentMessage(QStringLiteral("far"));
    ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
    timer->fire();
    // The poll is over once the next one is armed; then the frame after it runs.
    ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
    EXPECT_EQ(view->controller()->messageViews().last().text, QStringLiteral("far"));
    QCoreApplication::processEvents();
    EXPECT_EQ(list->scrollOffset(), readingAt);
    EXPECT_TRUE(view->showJumpToLatest());
}

// The reader scrolled up with some text selected: polls, with news or without, leave the
// place, the selection and the rows as they are; the new message gets a row of its own, the
// notice on screen and the typing dots are not made again.
TEST_F(ChatViewTest, PollsKeepThePlaceTheSelectionAndTheRowsOnScreen) {
    server.chat().scriptChat(QStringLiteral("1001"), {40});
    std::unique_ptr<ChatView> view(makeView());
    ASSERT_TRUE(ready(view.get()));
    ChatMessageList* list = view->messageList();
    SelectableMessageText* area = view->selectableArea();
    ASSERT_TRUE(spinUntil(
        [&] {
            return list->maxScrollExtent() > 400 && list->scrollOffset() == list->maxScrollExtent();
        },
        15s));

    // The customer writes (the typing dots show), then scrolls up and selects a text.
    QLineEdit* input = view->composer()->input();
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("are you there?"));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] {
        const auto& views = view->controller()->messageViews();
        return views.last().status == MessageStatus::Sent;
    }));
    ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
    timer->fire();
    ASSERT_TRUE(spinUntil([&] { return rowIds(view.get()).size() == 41 && timer->armed(); }));
    ASSERT_FALSE(rowIds(view.get()).contains("-1"));
    ASSERT_TRUE(spinUntil([&] { return !view->scrollingToEnd(); }, 15s));
    QPointer<TypingIndicator> typing = list->content()->findChild<TypingIndicator*>();
    ASSERT_TRUE(typing);

    const int readingAt = list->maxScrollExtent() / 2;
    list->jumpTo(readingAt);
    ASSERT_TRUE(spinUntil([&] { return !area->messageTexts().isEmpty(); }));
    QLabel* shown = nullptr;
    for (QLabel* text : area->messageTexts()) {
        const QRect box(text->mapTo(list->viewport(), QPoint(0, 0)), text->size());
        if (!shown && list->viewport()->rect().contains(box)) shown = text;
    }
    ASSERT_NE(shown, nullptr);
    QPointer<QLabel> selectedLabel = shown;
    QTest::mousePress(shown, Qt::LeftButton, {}, QPoint(1, shown->height() / 2));
    QTest::mouseMove(shown, QPoint(shown->width() - 1, shown->height() / 2));
    QTest::mouseRelease(shown, Qt::LeftButton, {}, QPoint(shown->width() - 1, shown->height() / 2));
    ASSERT_TRUE(shown->hasSelectedText());
    const QString selection = shown->selectedText();
    ASSERT_TRUE(area->selectedText());
    EXPECT_EQ(*area->selectedText(), selection);
    view->showChatNotice(QStringLiteral("kept"), true);
    QPointer<QWidget> toast = view->noticeToast();
    ASSERT_TRUE(toast);

    QList<QPointer<MessageRow>> rowsBefore;
    for (auto* row : list->content()->findChildren<MessageRow*>()) rowsBefore << row;
    const int offsetBefore = list->scrollOffset();
    ASSERT_EQ(offsetBefore, readingAt);

    const auto poll = [&] {
        ASSERT_TRUE(timer->fire());
        ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
        QCoreApplication::processEvents();
    };
    // A poll with nothing new: the typing dots go on as they were.
    poll();
    EXPECT_TRUE(typing) << "the typing dots were made again";
    EXPECT_EQ(list->content()->findChild<TypingIndicator*>(), typing.data());
    // Then one with an agent's answer.
    server.chat().addAgentMessage(QStringLiteral("the answer"));
    poll();
    ASSERT_EQ(view->controller()->messageViews().last().text, QStringLiteral("the answer"));
    ASSERT_TRUE(rowIds(view.get()).contains(view->controller()->messageViews().last().id));

    EXPECT_EQ(list->scrollOffset(), offsetBefore);
    EXPECT_TRUE(view->showJumpToLatest());
    for (const auto& row : rowsBefore) EXPECT_TRUE(row) << "a row was made again";
    ASSERT_TRUE(selectedLabel);
    EXPECT_EQ(selectedLabel->selectedText(), selection);
    ASSERT_TRUE(area->selectedText());
    EXPECT_EQ(*area->selectedText(), selection);
    // Unless its time ran out meanwhile, the notice is the same toast, not faded in again.
    if (view->shownNotice()) EXPECT_EQ(view->noticeToast(), toast.data());
    // The answer ended the wait: the dots went with it.
    EXPECT_FALSE(typing);

    // The menu offers the selection that is still there.
    const QPoint at = selectedLabel->mapToGlobal(QPoint(2, 2));
    QTest::mousePress(selectedLabel, Qt::RightButton, {}, selectedLabel->mapFromGlobal(at));
    ASSERT_TRUE(spinUntil([&] { return area->openMenu() != nullptr; }));
    EXPECT_EQ(area->openMenu()->labels().value(0),
              chatText(*view->strings(), "parlo_copy_selection_btn"));
}

// Messages of every length get labels as tall as their wrapped text, own and support alike.
TEST_F(ChatViewTest, EveryMessageTextGetsTheHeightItsLinesNeed) {
    server.chat().setAgentReply(QString());
    std::unique_ptr<ChatView> view(makeView());
    ASSERT_TRUE(ready(view.get()));
    const QStringList texts = {
        QStringLiteral("ok"),
        QStringLiteral("line 1 of the history"),
        QStringLiteral("Your refund was approved today and will reach your card within five "
                       "working days; we will write again then."),
        QString(QStringLiteral("A long answer that goes on and on so that it wraps over many lines "
                               "in the bubble, and its last sentence must still be seen. "))
            .repeated(4),
        QStringLiteral("Line one\nline two\n\nand a fourth after an empty one"),
    };
    for (const auto& text : texts) server.chat().addAgentMessage(text);
    QLineEdit* input = view->composer()->input();
    input->setFocus();
    const QString own = QStringLiteral(
        "My own message is long enough to need a second line in "
        "its bubble, or even a third one.");
    QTest::keyClicks(input, own);
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
    timer->fire();
    ASSERT_TRUE(spinUntil([&] { return rowIds(view.get()).size() == texts.size() + 1; }));

    QList<MessageRow*> rows;
    for (auto* row : view->messageList()->content()->findChildren<MessageRow*>()) {
        if (!row->isHidden()) rows << row;
    }
    ASSERT_TRUE(spinUntil([&] {
        for (auto* row : rows) {
            if (!row->textLabel() || !row->textLabel()->isVisible()) return false;
        }
        return true;
    }));
    const int bubbleWidth = int(view->window()->width() * 0.72);
    int checked = 0;
    for (auto* row : rows) {
        QLabel* label = row->textLabel();
        SCOPED_TRACE((label->text().left(30) + QStringLiteral(" w=%1 min=%2 hfw=%3 max=%4")
                                                   .arg(label->width())
                                                   .arg(label->minimumHeight())
                                                   .arg(label->heightForWidth(label->width()))
                                                   .arg(label->maximumHeight()))
                         .toStdString());
        const QFontMetrics metrics(label->font());
        const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 1 << 20),
                                                  Qt::TextWordWrap, label->text());
        EXPECT_GE(label->height(), needed.height());
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        EXPECT_LE(row->bubble()->width(), bubbleWidth);
        EXPECT_GE(row->bubble()->height(), label->height());
        ++checked;
    }
    EXPECT_EQ(checked, texts.size() + 1);
    // A short text keeps a short bubble.
    for (auto* row : rows) {
        if (row->message().text == QLatin1String("ok"))
            EXPECT_LT(row->textLabel()->width(), bubbleWidth / 2);
    }
}

// A quote shows whole lines of the width it has: all of a text that fits in its lines (2 in
// the composer, 4 in a row), and only past the last of them an ellipsis. Replies to texts of
// narrow, plain and wide letters are started from the message menu and sent.
TEST_F(ChatViewTest, QuotesShowWholeLinesUpToTheirLimitAndCutOnlyAfterIt) {
    server.chat().setAgentReply(QString());
    std::unique_ptr<ChatView> view(makeView());
    ASSERT_TRUE(ready(view.get()));
    struct Case {
        QString text;
        std::optional<bool> wholeInComposer;  // none: depends on the font's letters
        bool wholeInRow;
    };
    const Case cases[] = {
        {QStringLiteral("Thanks, that works."), true, true},
        {QStringLiteral("ill lil ").repeated(30).trimmed(), std::nullopt, true},
        {QStringLiteral("WMW MWM ").repeated(19).trimmed(), false, false},
        {QStringLiteral("Your refund was approved today and will reach your card within five "
                        "working days; we will write again when it has gone out. ")
             .repeated(5)
             .trimmed(),
         false, false},
    };
    for (const auto& c : cases) server.chat().addAgentMessage(c.text);
    ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
    timer->fire();
    ASSERT_TRUE(spinUntil([&] { return rowIds(view.get()).size() == std::size(cases); }));
    const auto& strings = *view->strings();

    // The body of a quote holds at most `lines` lines and is never cut in height; cut, it
    // shows a start of the text that takes every line it may and then the ellipsis.
    const auto expectQuote = [](QuoteBlock* block, const QString& full, int lines,
                                std::optional<bool> whole) {
        ASSERT_NE(block, nullptr);
        auto* label = block->findChild<QLabel*>(QStringLiteral("quoteText"));
        ASSERT_NE(label, nullptr);
        const int lineHeight = QFontMetrics(label->font()).lineSpacing();
        const int needed = label->heightForWidth(label->width());
        const int shownLines = (needed + lineHeight / 2) / lineHeight;
        SCOPED_TRACE((label->text().left(24) + QStringLiteral(" w=%1 h=%2 need=%3 lines=%4")
                                                   .arg(label->width())
                                                   .arg(label->height())
                                                   .arg(needed)
                                                   .arg(shownLines))
                         .toStdString());
        EXPECT_GE(label->height(), needed);
        EXPECT_LE(shownLines, lines);
        const bool shownWhole = label->text() == full;
        if (whole) EXPECT_EQ(shownWhole, *whole);
        if (shownWhole) return;
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
        EXPECT_TRUE(full.startsWith(label->text().chopped(1)));
        EXPECT_EQ(shownLines, lines);
    };

    QLineEdit* input = view->composer()->input();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.left(24).toStdString());
        MessageRow* row = nullptr;
        for (auto* shown : view->messageList()->content()->findChildren<MessageRow*>()) {
            if (!shown->isHidden() && shown->message().text == c.text) row = shown;
        }
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(spinUntil([&] { return row->textLabel() && row->textLabel()->isVisible(); }));
        SelectableMessageText* area = view->selectableArea();
        // Scrolled to, and pressed again while the list still moves after the last send
        // (a scroll closes the menu).
        ASSERT_TRUE(spinUntil([&] {
            if (area->openMenu()) return true;
            QLabel* text = row->textLabel();
            view->messageList()->ensureWidgetVisible(text);
            QTest::mousePress(text, Qt::RightButton, {}, QPoint(4, 4));
            QTest::mouseRelease(text, Qt::RightButton, {}, QPoint(4, 4));
            return false;
        }));
        QPushButton* reply = nullptr;
        for (auto* button : area->openMenu()->findChildren<QPushButton*>("messageMenuItem")) {
            if (button->text() == chatText(strings, "parlo_reply_btn")) reply = button;
        }
        ASSERT_NE(reply, nullptr);
        QTest::mouseClick(reply, Qt::LeftButton);
        QuoteBlock* composing = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            composing = nullptr;
            for (auto* block : view->composer()->findChildren<QuoteBlock*>()) {
                if (block->isVisible()) composing = block;
            }
            return composing != nullptr;
        }));
        expectQuote(composing, c.text, 2, c.wholeInComposer);
        input->setFocus();
        QTest::keyClicks(input, QStringLiteral("ok"));
        QTest::keyClick(input, Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return !view->replyingTo(); }));
    }

    // The service's copies of the replies, each with its quote inside the row.
    ASSERT_TRUE(spinUntil([&] {
        if (timer->armed()) timer->fire();
        const QStringList ids = rowIds(view.get());
        return ids.size() == 2 * std::size(cases) &&
               std::none_of(ids.begin(), ids.end(),
                            [](const QString& id) { return id.startsWith(QLatin1Char('-')); });
    }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.left(24).toStdString());
        QuoteBlock* quoted = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            for (auto* row : view->messageList()->content()->findChildren<MessageRow*>()) {
                if (row->isHidden() || row->message().isSupport || !row->message().quote ||
                    row->message().quote->text != c.text)
                    continue;
                quoted = row->findChild<QuoteBlock*>();
            }
            return quoted && quoted->isVisible();
        }));
        expectQuote(quoted, c.text, 4, c.wholeInRow);
    }
}

// A file that grew past its limit after it was picked is refused at the send with the size
// notice; the text, the reply and the attachment stay, and nothing goes out. Back within its
// limit it goes.
TEST_F(ChatViewTest, AnAttachmentThatGrewPastItsLimitIsRefusedAtTheSendAndNothingIsLost) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("statement.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4 small");
    file.close();
    auto& registry = core::services();
    registry.setAllowReassignment(true);
    registry.registerInstance<platform::FilePicker>(std::make_unique<DocumentPicker>(path));

    server.chat().scriptChat(QStringLiteral("1001"), {2});
    std::unique_ptr<ChatView> view(makeView());
    ASSERT_TRUE(ready(view.get()));
    ASSERT_TRUE(spinUntil([&] { return rowIds(view.get()).size() == 2; }));
    const int sendsBefore = server.chat().hits(ChatEndpoint::Send);
    view->startReply(view->controller()->messageViews()[1]);
    ASSERT_TRUE(view->replyingTo());

    auto* attach = view->composer()->findChild<QAbstractButton*>(QStringLiteral("composerAttach"));
    ASSERT_NE(attach, nullptr);
    QTest::mouseClick(attach, Qt::LeftButton);
    QPushButton* document = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        document = view->findChild<QPushButton*>(QStringLiteral("attachDocument"));
        return document && document->isVisible();
    }));
    QTest::mouseClick(document, Qt::LeftButton);
    ASSERT_TRUE(spinUntil(
        [&] { return view->findChild<QWidget*>(QStringLiteral("pendingAttachment")) != nullptr; }));
    QLineEdit* input = view->composer()->input();
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("my statement"));

    // Replaced meanwhile by a file over the 25 MB of a document.
    ASSERT_TRUE(QFile::resize(path, 25 * 1024 * 1024 + 1));
    const int viewsBefore = view->controller()->messageViews().size();
    QTest::mouseClick(view->composer()->sendButton(), Qt::LeftButton);
    const QString refusal = chatText(*view->strings(), QStringLiteral("parlo_attachment_too_large"),
                                     {{QStringLiteral("limit"), QStringLiteral("25MB")}});
    ASSERT_TRUE(spinUntil([&] {
        for (auto* bar : view->window()->findChildren<ui_kit::SnackBar*>()) {
            if (bar->text() == refusal) return true;
        }
        return false;
    }));
    EXPECT_EQ(input->text(), QStringLiteral("my statement"));
    EXPECT_TRUE(view->replyingTo());
    EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("pendingAttachment")), nullptr);
    EXPECT_EQ(view->controller()->messageViews().size(), viewsBefore);
    EXPECT_EQ(server.chat().hits(ChatEndpoint::Send), sendsBefore);

    ASSERT_TRUE(QFile::resize(path, 2048));
    QTest::mouseClick(view->composer()->sendButton(), Qt::LeftButton);
    EXPECT_TRUE(input->text().isEmpty());
    EXPECT_FALSE(view->replyingTo());
    EXPECT_TRUE(spinUntil([&] { return server.chat().hits(ChatEndpoint::Send) > sendsBefore; }));
}

// The list's items stand one below the other, 12 px apart and as wide as the list: at the
// bottom while they are fewer than the screen holds, from the top once they are more, and in
// place after polls that add to them.
TEST_F(ChatViewTest, TheItemsStackInOrderAtTheBottomUntilTheyFillTheList) {
    server.chat().scriptChat(QStringLiteral("1001"), {3});
    std::unique_ptr<ChatView> view(makeView());
    ASSERT_TRUE(ready(view.get()));
    ASSERT_TRUE(spinUntil([&] { return rowIds(view.get()).size() == 3; }));
    ChatMessageList* list = view->messageList();
    QWidget* content = list->content();
    const auto stacked = [&](bool filled) -> ::testing::AssertionResult {
        QList<QWidget*> shown;
        for (auto* child : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isHidden()) shown << child;
        }
        if (shown.size() != list->itemCount())
            return ::testing::AssertionFailure()
                   << shown.size() << " shown of " << list->itemCount();
        std::sort(shown.begin(), shown.end(),
                  [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        for (int i = 0; i < shown.size(); ++i) {
            const QRect place = shown[i]->geometry();
            if (place.height() < shown[i]->minimumSizeHint().height())
                return ::testing::AssertionFailure() << "item " << i << " squeezed";
            if (place.left() != 8 || place.width() != content->width() - 16)
                return ::testing::AssertionFailure()
                       << "item " << i << " at x " << place.left() << " width " << place.width();
            if (i > 0 && place.top() != shown[i - 1]->geometry().bottom() + 1 + 12)
                return ::testing::AssertionFailure()
                       << "item " << i << " at " << place.top() << " after one ending at "
                       << shown[i - 1]->geometry().bottom();
        }
        const int end = content->height() - 8;
        if (shown.last()->geometry().bottom() + 1 != end && !(filled && shown.first()->y() == 8))
            return ::testing::AssertionFailure()
                   << "the last item ends at " << shown.last()->geometry().bottom() << " of "
                   << content->height();
        if (filled != (content->height() > list->viewport()->height()))
            return ::testing::AssertionFailure()
                   << "content " << content->height() << " in " << list->viewport()->height();
        if (filled && shown.first()->y() != 8)
            return ::testing::AssertionFailure() << "the first item at " << shown.first()->y();
        return ::testing::AssertionSuccess();
    };
    ASSERT_TRUE(spinUntil([&] { return bool(stacked(false)); })) << stacked(false);

    for (int i = 0; i < 30; ++i)
        server.chat().addAgentMessage(QStringLiteral("answer %1 of a long run").arg(i));
    ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
    timer->fire();
    ASSERT_TRUE(spinUntil([&] { return rowIds(view.get()).size() == 33 && timer->armed(); }));
    // Right after the poll, before any later turn of the loop.
    EXPECT_TRUE(stacked(true));
    EXPECT_EQ(list->maxScrollExtent(), content->height() - list->viewport()->height());
    server.chat().addAgentMessage(QStringLiteral("one more"));
    timer->fire();
    ASSERT_TRUE(spinUntil([&] { return rowIds(view.get()).size() == 34 && timer->armed(); }));
    EXPECT_TRUE(stacked(true));
    EXPECT_EQ(list->maxScrollExtent(), content->height() - list->viewport()->height());
}

// The world's long history opens at its end: the newest rows come first and the older ones
// are made above them while the reader is already there. A message the customer sends at once
// and an answer a poll brings meanwhile land after the history. Either way the list ends whole
// and in order, with its quote and picture.
TEST_F(ChatViewTest, ALongHistoryOpensAtItsEndAndFillsInAboveWhileTheCustomerWrites) {
    QString problem;
    ASSERT_TRUE(server.useWorld(&problem)) << problem.toStdString();
    const auto ids = [](ChatView* view) {
        QStringList made;
        for (const auto& message : view->controller()->messageViews()) made << message.id;
        return made;
    };
    // The list of `view` whole: every message a row in order, every item in its place.
    const auto whole = [&](ChatView* view) {
        ChatMessageList* list = view->messageList();
        EXPECT_EQ(rowIds(view), ids(view));
        EXPECT_EQ(list->itemCount(),
                  currentListItems(*view->controller(), *view->strings()).size());
        QList<QWidget*> shown;
        for (auto* child : list->content()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isHidden()) shown << child;
        }
        EXPECT_EQ(shown.size(), list->itemCount());
        std::sort(shown.begin(), shown.end(),
                  [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        for (int i = 1; i < shown.size(); ++i)
            EXPECT_EQ(shown[i]->y(), shown[i - 1]->geometry().bottom() + 1 + 12) << "item " << i;
        QStringList quotes;
        for (auto* label : list->content()->findChildren<QLabel*>(QStringLiteral("quoteText")))
            quotes << label->text();
        EXPECT_TRUE(quotes.contains(
            QStringLiteral("Since this morning the Frankfurt VIP node is much slower than usual.")))
            << quotes.join('|').toStdString();
        EXPECT_FALSE(
            list->content()->findChildren<QLabel*>(QStringLiteral("attachmentImage")).isEmpty());
    };

    // Opened and left alone: the newest rows first, the older ones waiting.
    QStringList history;
    {
        std::unique_ptr<ChatView> view(makeView());
        ASSERT_TRUE(ready(view.get()));
        ChatMessageList* list = view->messageList();
        history = ids(view.get());
        ASSERT_GE(history.size(), 100);
        ASSERT_GT(list->waitingCount(), 0);
        const QStringList first = rowIds(view.get());
        ASSERT_FALSE(first.isEmpty());
        ASSERT_LT(first.size(), history.size());
        const QStringList newest = history.mid(history.size() - first.size());
        EXPECT_EQ(QSet<QString>(first.begin(), first.end()),
                  QSet<QString>(newest.begin(), newest.end()));
        ASSERT_TRUE(
            spinUntil([&] { return list->waitingCount() == 0 && !view->scrollingToEnd(); }, 30s));
        whole(view.get());
    }

    // Opened again, and the customer writes at once: the row is at the end while the older
    // ones still wait; the agent's answer comes with the next poll.
    std::unique_ptr<ChatView> view(makeView());
    ASSERT_TRUE(ready(view.get()));
    ChatMessageList* list = view->messageList();
    ASSERT_GT(list->waitingCount(), 0);
    QLineEdit* input = view->composer()->input();
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("Is London free too?"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_GT(list->waitingCount(), 0);
    EXPECT_EQ(ids(view.get()).value(ids(view.get()).size() - 1), QStringLiteral("-1"));
    EXPECT_TRUE(rowIds(view.get()).contains(QStringLiteral("-1")));
    server.chat().addAgentMessage(QStringLiteral("London is free all week."));
    ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
    timer->fire();
    ASSERT_TRUE(spinUntil(
        [&] {
            const QStringList now = ids(view.get());
            const auto& views = view->controller()->messageViews();
            const bool answered = std::any_of(views.begin(), views.end(), [](const auto& v) {
                return v.text == QStringLiteral("London is free all week.");
            });
            return list->waitingCount() == 0 && !view->scrollingToEnd() && answered &&
                   !now.contains(QStringLiteral("-1")) && rowIds(view.get()).size() == now.size();
        },
        30s))
        << list->waitingCount() << " waiting, rows " << rowIds(view.get()).size();
    whole(view.get());
    const QStringList now = ids(view.get());
    EXPECT_EQ(now.mid(0, history.size()), history);
    ASSERT_GT(now.size(), history.size());
    QStringList added;
    for (const auto& message : view->controller()->messageViews().mid(history.size()))
        added << message.text;
    EXPECT_TRUE(added.contains(QStringLiteral("Is London free too?")))
        << added.join('|').toStdString();
    EXPECT_TRUE(added.contains(QStringLiteral("London is free all week.")))
        << added.join('|').toStdString();
    // Where the scroll to the end left the reader, the jump button tells.
    EXPECT_EQ(view->showJumpToLatest(), !view->isChatAtBottom());
}

// The scroll to the end that opens the chat ends at the true end, though most rows are made
// above the reader while it runs or after it.
TEST_F(ChatViewTest, TheOpeningScrollEndsAtTheEndWhileTheOlderRowsAreMadeAboveIt) {
    server.chat().scriptChat(QStringLiteral("1001"), {20, 100});
    std::unique_ptr<ChatView> view(makeView());
    ASSERT_TRUE(ready(view.get()));
    ChatMessageList* list = view->messageList();
    ASSERT_GT(list->waitingCount(), 0);
    int moves = 0;
    QObject::connect(list, &ChatMessageList::grewAbove, list, [&](int) { ++moves; });
    ASSERT_TRUE(
        spinUntil([&] { return list->waitingCount() == 0 && !view->scrollingToEnd(); }, 30s));
    EXPECT_GT(moves, 0);
    EXPECT_EQ(rowIds(view.get()).size(), view->controller()->messageViews().size());
    EXPECT_EQ(list->scrollOffset(), list->maxScrollExtent());
    EXPECT_FALSE(view->showJumpToLatest());
}

TEST_F(ChatViewTest, TextsArrivingAfterTheViewClosedMakeNoController) {
    { std::unique_ptr<ChatView> view(makeView()); }
    QTest::qWait(300);
    EXPECT_EQ(server.chat().hits(ChatEndpoint::Connect), 0);
    EXPECT_EQ(server.chat().hits(ChatEndpoint::Token), 0);
}

TEST_F(ChatViewTest, MenuOpensOnASecondaryClickClosesOnEscapeAndCopiesNothingWithoutSelection) {
    server.chat().scriptChat(QStringLiteral("1001"), {2});
    std::unique_ptr<ChatView> view(makeView());
    ASSERT_TRUE(ready(view.get()));
    ASSERT_TRUE(spinUntil([&] { return rowIds(view.get()).size() == 2; }));
    MessageRow* row = nullptr;
    for (auto* shownRow : view->messageList()->content()->findChildren<MessageRow*>()) {
        if (!shownRow->isHidden() && !row) row = shownRow;
    }
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->textLabel(), nullptr);
    // The row's request for a pointer-down, then the same pointer-down reaching the area.
    SelectableMessageText* area = view->selectableArea();
    const QPoint at = row->textLabel()->mapToGlobal(QPoint(4, 4));
    row->requestMenu(77, at);
    area->onPointerDown(Qt::RightButton, 77, at);
    ASSERT_NE(area->openMenu(), nullptr);
    const auto& strings = *view->strings();
    EXPECT_EQ(area->openMenu()->labels(), (QStringList{chatText(strings, "parlo_copy_all_btn"),
                                                       chatText(strings, "parlo_reply_btn")}));
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(area->openMenu(), nullptr);

    // A request left from another pointer-down does not count; with no selection nothing opens.
    row->requestMenu(78, at);
    area->onPointerDown(Qt::RightButton, 79, at);
    EXPECT_EQ(area->openMenu(), nullptr);
    // A primary pointer-down closes an open menu.
    row->requestMenu(80, at);
    area->onPointerDown(Qt::RightButton, 80, at);
    ASSERT_NE(area->openMenu(), nullptr);
    area->onPointerDown(Qt::LeftButton, 81, at);
    EXPECT_EQ(area->openMenu(), nullptr);

    // Copy with nothing selected: no notice.
    area->setSelectedText(std::nullopt);
    area->copyMessageText(QString());
    EXPECT_FALSE(view->shownNotice());
    EXPECT_EQ(view->selectableArea(), area);
    area->copyMessageText(QStringLiteral("abc"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abc"));
}

// A real secondary press on a message text: Qt hands it on from the text to its parents, and
// the one press opens the menu once, with the row's copy-all and reply; copy all from the
// menu copies the text and the screen shows the copied notice.
TEST_F(ChatViewTest, ASecondaryPressOnAMessageTextOpensItsMenu) {
    server.chat().scriptChat(QStringLiteral("1001"), {2});
    std::unique_ptr<ChatView> view(makeView());
    ASSERT_TRUE(ready(view.get()));
    ASSERT_TRUE(spinUntil([&] { return rowIds(view.get()).size() == 2; }));
    SelectableMessageText* area = view->selectableArea();
    // The rows laid out and shown (rows built again are shown a moment later).
    ASSERT_TRUE(spinUntil([&] { return area->messageTexts().size() == 2; }));
    const QList<QLabel*> texts = area->messageTexts();
    QPointer<QLabel> text = texts.first();
    const QString content = text->text();
    const auto& strings = *view->strings();

    QTest::mousePress(text, Qt::RightButton, {}, QPoint(4, 4));
    if (text) QTest::mouseRelease(text, Qt::RightButton, {}, QPoint(4, 4));
    ASSERT_TRUE(spinUntil([&] { return area->openMenu() != nullptr; }));
    QTest::qWait(20);  // every copy of the press has reached the area
    ASSERT_NE(area->openMenu(), nullptr);
    EXPECT_TRUE(area->openMenu()->isVisible());
    EXPECT_EQ(area->openMenu()->labels(), (QStringList{chatText(strings, "parlo_copy_all_btn"),
                                                       chatText(strings, "parlo_reply_btn")}));

    QPushButton* copyAll = nullptr;
    for (auto* button : area->openMenu()->findChildren<QPushButton*>("messageMenuItem")) {
        if (button->text() == chatText(strings, "parlo_copy_all_btn")) copyAll = button;
    }
    ASSERT_NE(copyAll, nullptr);
    QTest::mouseClick(copyAll, Qt::LeftButton);
    EXPECT_EQ(area->openMenu(), nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), content);
    ASSERT_TRUE(view->shownNotice());
    EXPECT_EQ(view->shownNotice()->noticeText, chatText(strings, "parlo_message_copied"));
    EXPECT_FALSE(view->shownNotice()->isError);

    // A selection marks the ground in the theme's text colour at 35 %.
    ASSERT_FALSE(area->messageTexts().isEmpty());
    QLabel* shown = area->messageTexts().first();
    const ChatTheme& theme = ChatScope::of(shown).theme();
    EXPECT_EQ(shown->palette().color(QPalette::Highlight), chatColorAt(theme.text, 0.35));
    EXPECT_EQ(shown->palette().color(QPalette::HighlightedText), theme.text);
}

TEST_F(ChatViewTest, AReplyTargetThatIsDeletedEndsTheReplyWithANotice) {
    server.chat().scriptChat(QStringLiteral("1001"), {3});
    std::unique_ptr<ChatView> view(makeView());
    ASSERT_TRUE(ready(view.get()));
    ASSERT_TRUE(spinUntil([&] { return rowIds(view.get()).size() == 3; }));
    const MessageView target = view->controller()->messageViews()[1];
    view->startReply(target);
    ASSERT_TRUE(view->replyingTo());
    server.chat().deleteMessage(target.id.toLongLong());
    ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
    timer->fire();
    ASSERT_TRUE(spinUntil([&] { return !view->replyingTo(); }));
    ASSERT_TRUE(view->shownNotice());
    EXPECT_EQ(view->shownNotice()->noticeText,
              chatText(*view->strings(), "parlo_quote_unavailable_msg"));
    EXPECT_TRUE(view->shownNotice()->isError);
}

// A drag from the first row's text to the third's selects over all three; the copy shortcut
// copies that one selection and the screen shows the copied notice.
TEST_F(ChatViewTest, OneSelectionRunsAcrossRowsAndTheShortcutCopiesIt) {
    server.chat().scriptChat(QStringLiteral("1001"), {3});
    std::unique_ptr<ChatView> view(makeView());
    ASSERT_TRUE(ready(view.get()));
    ASSERT_TRUE(spinUntil([&] { return rowIds(view.get()).size() == 3; }));
    SelectableMessageText* area = view->selectableArea();
    // The rows laid out and shown (rows built again are shown a moment later).
    ASSERT_TRUE(spinUntil([&] { return area->messageTexts().size() == 3; }));
    QTest::qWait(50);
    const QList<QLabel*> texts = area->messageTexts();
    ASSERT_EQ(texts.size(), 3);
    QLabel* first = texts[0];
    QLabel* last = texts[2];
    QTest::mousePress(first, Qt::LeftButton, {}, QPoint(first->width() / 2, first->height() / 2));
    QTest::mouseMove(texts[1], QPoint(2, texts[1]->height() / 2));
    QTest::mouseMove(last, QPoint(last->width() / 2, last->height() / 2));
    QTest::mouseRelease(last, Qt::LeftButton, {}, QPoint(last->width() / 2, last->height() / 2));
    EXPECT_TRUE(first->hasSelectedText());
    EXPECT_LT(first->selectedText().size(), first->text().size());
    EXPECT_EQ(texts[1]->selectedText(), texts[1]->text());
    EXPECT_TRUE(last->hasSelectedText());
    EXPECT_LT(last->selectedText().size(), last->text().size());
    const QString selected = first->selectedText() + QLatin1Char('\n') + texts[1]->text() +
                             QLatin1Char('\n') + last->selectedText();
    ASSERT_TRUE(area->selectedText());
    EXPECT_EQ(*area->selectedText(), selected);

    QTest::keyClick(first, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), selected);
    ASSERT_TRUE(view->shownNotice());
    EXPECT_EQ(view->shownNotice()->noticeText, chatText(*view->strings(), "parlo_message_copied"));
    EXPECT_FALSE(view->shownNotice()->isError);

    // A primary click elsewhere in the list ends the selection.
    QTest::mouseClick(texts[1], Qt::LeftButton, {}, QPoint(2, 2));
    for (QLabel* text : texts) EXPECT_FALSE(text->hasSelectedText());
}

// A player whose set-up has not finished yet.
class ChatUnreadyVideoPlayer : public platform::FakeVideoPlayer {
public:
    QCoro::Task<bool> initialize(QUrl, std::chrono::milliseconds) override {
        auto changing =
            core::signalOrGone(this, &platform::VideoPlayer::changed, std::chrono::hours(1));
        co_await changing;
        co_return false;
    }
};

// Made fresh, the chat view and the video viewer hold what their rows of the screen defaults
// say: no reply target, pending attachment or message key, cleared flags; the viewer's
// controls shown and every other flag clear.
TEST_F(ChatViewTest, TheChatViewAndTheVideoViewerStartFromTheirScreenDefaults) {
    std::unique_ptr<ChatView> view(makeView());
    EXPECT_EQ(core::screenStartValue("ChatView", "pendingQuote"), "empty");
    EXPECT_FALSE(view->replyingTo());
    EXPECT_EQ(core::screenStartValue("ChatView", "pendingAttachments"), "empty");
    EXPECT_TRUE(view->pendingAttachments().isEmpty());
    EXPECT_EQ(core::screenStartValue("ChatView", "messageKeys"), "empty");
    EXPECT_EQ(view->messageKeyCount(), 0);
    EXPECT_FALSE(view->showJumpToLatest());
    EXPECT_FALSE(view->canSend());

    const auto* row = core::screenStateDefaultsOf(QStringLiteral("VideoViewer"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->flagsTrue, 1);
    VideoViewer viewer(QStringLiteral("https://127.0.0.1/clip.mp4"), {}, nullptr,
                       [] { return std::make_unique<ChatUnreadyVideoPlayer>(); });
    EXPECT_TRUE(viewer.controlsVisible());
    EXPECT_FALSE(viewer.playing());
    EXPECT_FALSE(viewer.hasError());
    EXPECT_FALSE(viewer.initialized());
}

// A quote's title in someone else's bubble reads on it, in both looks: the accent alone is too
// faint on the dark look's grey bubble, so there the title is a lighter shade of it.
TEST(ChatQuoteTitle, ReadsOnTheBubbleItSitsIn) {
    struct Look {
        const char* name;
        QColor background;
        QColor text;
        QColor accent;
    };
    const Look looks[] = {
        {"dark", QColor(0x31, 0x3f, 0x53), QColor(Qt::white), QColor(0x0e, 0xba, 0x6c)},
        {"light", QColor(Qt::white), QColor(Qt::black), QColor(0xf8, 0xb5, 0x00)},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        ChatTheme theme = buildChatTheme();
        theme.background = look.background;
        theme.text = look.text;
        theme.highlight = look.accent;
        ChatScope scope(theme, ChatStrings{});
        scope.resize(360, 200);
        auto* bubble = new QWidget(&scope);
        bubble->setAutoFillBackground(true);
        QPalette ground = bubble->palette();
        ground.setColor(QPalette::Window, look.background);
        bubble->setPalette(ground);
        bubble->setGeometry(0, 0, 360, 200);
        QuoteView quote;
        quote.authorLabel = QStringLiteral("You");
        quote.text = QStringLiteral("Thanks, that works.");
        auto* block = new QuoteBlock(quote, false, false, {}, {}, bubble);
        block->setGeometry(10, 10, 300, 80);
        scope.show();
        auto* title = block->findChild<QLabel*>(QStringLiteral("quoteTitle"));
        ASSERT_NE(title, nullptr);
        const QImage shot = bubble->grab().toImage();
        const QRect area = title->geometry().translated(block->pos());
        const QColor behind = shot.pixelColor(area.topLeft());
        double best = 1;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                best = std::max(best, ui_kit::contrastRatio(shot.pixelColor(x, y), behind));
            }
        }
        EXPECT_GE(best, 4.5) << "behind " << behind.name().toStdString();
    }
}

// A picture fills the bubble's width whatever its own: smaller ones are drawn larger, larger
// ones smaller, each at its own proportions.
TEST(ChatImageTile, APictureIsDrawnAcrossTheBubblesWidth) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ChatScope scope(buildChatTheme(), ChatStrings{});
    scope.resize(480, 720);
    scope.show();
    constexpr int kWidth = 300;
    const QSize sizes[] = {{64, 48}, {300, 100}, {1200, 600}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        const QString path = folder.filePath(QStringLiteral("picture-%1.png").arg(size.width()));
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(path, "PNG"));
        ChatAttachment attachment;
        attachment.fileType = QStringLiteral("image");
        attachment.fileUrl = path;
        auto* tile = new AttachmentView(attachment, false, true, kWidth, &scope);
        tile->show();
        auto* picture = tile->findChild<QLabel*>(QStringLiteral("attachmentImage"));
        ASSERT_NE(picture, nullptr);
        ASSERT_TRUE(spinUntil([&] { return !picture->pixmap().isNull(); }));
        EXPECT_EQ(picture->pixmap().width(), kWidth);
        EXPECT_EQ(picture->pixmap().height(), size.height() * kWidth / size.width());
        EXPECT_EQ(tile->size(), picture->pixmap().size());
        delete tile;
    }
}

// A local picture opens in the viewer; a missing file or one that is no picture shows the
// broken-picture mark.
TEST(ChatImageViewer, ALocalPictureShowsAndAnythingElseFails) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString picture = folder.filePath(QStringLiteral("picture.png"));
    QImage image(QSize(120, 80), QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture, "PNG"));
    const QString notes = folder.filePath(QStringLiteral("notes.png"));
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    struct Case {
        QString path;
        bool shown;
    };
    const Case cases[] = {
        {picture, true}, {notes, false}, {folder.filePath(QStringLiteral("gone.png")), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ImageViewer viewer(c.path);
        viewer.resize(480, 720);
        viewer.show();
        EXPECT_EQ(viewer.imageShown(), c.shown);
        EXPECT_EQ(viewer.failed(), !c.shown);
    }
}

TEST(ChatVideoViewer, AMissingLocalVideoFailsAtOnceAndAnExistingOnePlays) {
    ChatStrings strings{{"parlo_video_loading_fail", "cannot play"}};
    VideoViewer missing(QStringLiteral("/no/such/video.mp4"), strings);
    EXPECT_TRUE(missing.hasError());
    EXPECT_EQ(missing.player(), nullptr);

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("x");
    file.flush();
    VideoViewer local(file.fileName(), strings, nullptr,
                      [] { return std::make_unique<platform::FakeVideoPlayer>(); });
    ASSERT_TRUE(spinUntil([&] { return local.initialized(); }));
    EXPECT_TRUE(local.playing());
    EXPECT_TRUE(local.controlsVisible());
    local.toggleControls();
    EXPECT_FALSE(local.controlsVisible());
    static_cast<platform::FakeVideoPlayer*>(local.player())->failPlayback();
    EXPECT_TRUE(local.hasError());
}

// The progress bar shows how much of the video has arrived: the arrived part brighter than
// the rest, and all of it once the whole video is there.
TEST(ChatVideoViewer, TheProgressBarShowsTheArrivedPart) {
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("x");
    file.flush();
    VideoViewer viewer(file.fileName(), ChatStrings{}, nullptr,
                       [] { return std::make_unique<platform::FakeVideoPlayer>(); });
    viewer.resize(480, 720);
    viewer.show();
    ASSERT_TRUE(spinUntil([&] { return viewer.initialized(); }));
    auto* player = static_cast<platform::FakeVideoPlayer*>(viewer.player());
    auto* progress = viewer.findChild<QSlider*>(QStringLiteral("videoProgress"));
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(progress->isVisible());
    // The groove's brightness at a share of its length, on a black ground.
    const auto grooveAt = [&](double share) {
        QImage shot(progress->size(), QImage::Format_ARGB32);
        shot.fill(Qt::black);
        progress->render(&shot);
        return qGray(shot.pixel(int(progress->width() * share), progress->height() / 2));
    };
    player->setBufferedFraction(0.5);
    const int arrived = grooveAt(0.3);
    const int rest = grooveAt(0.8);
    EXPECT_GT(arrived, rest);
    player->setBufferedFraction(1.0);
    EXPECT_EQ(grooveAt(0.8), arrived);
    player->setBufferedFraction(0.0);
    EXPECT_EQ(grooveAt(0.3), rest);
}

}  // namespace
}  // namespace kestro::support_chat
