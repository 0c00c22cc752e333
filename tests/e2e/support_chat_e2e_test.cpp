/*
 * Opens the support chat from the help page and sends a text and a picture through the real
 * composer to the test service's chat. The fixture sets the service to answer by script and to be
 * polled at a short interval before the app starts. The test replaces the file picker, waits for
 * the chat to connect, sends both messages and then watches the controller's message views until
 * the service's copies and the reply are there. Request counts on the service confirm that the
 * messages were sent and the picture was fetched back.
 */
#include "app/core/base/service_registry.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/platform/file_picker.h"
#include "app/support_chat/chat_controller.h"
#include "app/support_chat/pages/chat_composer.h"
#include "app/support_chat/pages/chat_view.h"
#include "app/support_chat/pages/help_page.h"
#include "tests/e2e/host_app_fixture.h"
#include "testservice/chat_service.h"
#include "testservice/web_content_routes.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>

namespace kestro {
namespace {

using namespace std::chrono_literals;
using support_chat::MessageStatus;

// Hands out one picture made for the test; nothing else.
class PictureOnlyPicker : public platform::FilePicker {
public:
    explicit PictureOnlyPicker(QString path) : path_(std::move(path)) {}
    // Answers at once with the prepared path and ignores the parent and the two numbers, so no
    // system dialog opens that the test could not operate.
    QCoro::Task<std::optional<QString>> pickImage(QWidget*, int, int) override {
        std::optional<QString> picked = path_;
        co_return picked;
    }
    // An empty result stands for a user who picked nothing.
    QCoro::Task<std::optional<QString>> pickVideo(QWidget*) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> pickDocument(QWidget*, QStringList) override {
        co_return std::nullopt;
    }

private:
    QString path_;
};

// The support chat through its route, the host and the test service's chat: a text and a
// picture go out, the service's copies replace the sending ones, and the support answers.
class SupportChatEndToEnd : public testing::PacketTunnelHostApp {
protected:
    // Configuration, scripted replies and poll interval are set before startHost(), so the app
    // meets them from its first request on.
    void SetUp() override {
        service.configContent().config[QStringLiteral("en")] =
            core::dumpJson(testservice::supportPageConfigValues()).toUtf8();
        service.chat().setScriptedReplies(true);
        service.chat().setPollInterval(1);
        PacketTunnelHostApp::SetUp();
        startHost();
        ASSERT_NO_FATAL_FAILURE(agreeToConsent());
        ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    }

    // Picks the chat view that is shown in the window; one that is hidden or left behind is
    // ignored.
    [[nodiscard]] support_chat::ChatView* chatView() const {
        for (auto* view : window->findChildren<support_chat::ChatView*>()) {
            if (view->isVisibleTo(window.get())) return view;
        }
        return nullptr;
    }
    // A view can exist before it has a controller; it then counts as having no messages.
    [[nodiscard]] static QList<support_chat::MessageView> views(support_chat::ChatView* view) {
        return view->controller() ? view->controller()->messageViews()
                                  : QList<support_chat::MessageView>();
    }
};

TEST_F(SupportChatEndToEnd, ATextAndAPictureGoOutAndTheSupportAnswers) {
    const QString picture = home.filePath(QStringLiteral("picture.png"));
    // A real image is written, because the picture is uploaded and later loaded again for its
    // tile.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture, "PNG"));
    auto& registry = core::services();
    // The app has already started and may have registered its own picker, so reassignment is
    // allowed before this one takes its place. It must happen before the attachment sheet is used.
    registry.setAllowReassignment(true);
    registry.registerInstance<platform::FilePicker>(std::make_unique<PictureOnlyPicker>(picture));

    // From the help page's in-app chat row.
    auto& router = *core::AppRouter::current();
    ASSERT_TRUE(
        testing::runTask(core::openRoute(QStringLiteral("helpMenu"), router.contextWidget())));
    QWidget* chatRow = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] {
        auto* help = window->findChild<support_chat::HelpPage*>();
        // Reset to null on a pass without a help page, so the condition below never uses a row
        // from an earlier pass.
        chatRow = help ? help->findChild<QWidget*>(QStringLiteral("menu_liveChatInApp")) : nullptr;
        return chatRow && chatRow->isVisibleTo(window.get());
    }));
    QTest::mouseClick(chatRow, Qt::LeftButton);
    support_chat::ChatView* view = nullptr;
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            view = chatView();
            // The order of the checks matters: view and controller are tested for null before the
            // connection state is read.
            return view && view->controller() && !view->controller()->connecting() &&
                   view->composer();
        },
        20s))
        << logMessages().join('\n').toStdString();
    // An attempt that failed is no longer connecting either, so the wait above does not yet prove
    // a working chat.
    ASSERT_FALSE(view->controller()->failure());

    QLineEdit* input = view->composer()->input();
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("hello support"));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_FALSE(views(view).isEmpty());
    // Read straight after the key press, without letting the event loop run in between, so the
    // message is still seen as sending.
    EXPECT_EQ(views(view).last().status, MessageStatus::Sending);

    // The picture through the attachment sheet and the picker.
    QTest::mouseClick(
        view->composer()->findChild<QAbstractButton*>(QStringLiteral("composerAttach")),
        Qt::LeftButton);
    QPushButton* gallery = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] {
        // Searched from the window and not from the chat view, since the attachment sheet need not
        // be a child of the view.
        gallery = window->findChild<QPushButton*>(QStringLiteral("attachGallery"));
        return gallery && gallery->isVisible();
    }));
    QTest::mouseClick(gallery, Qt::LeftButton);
    QWidget* pending = nullptr;
    // The picked file reaches the composer after the click. Sending before it is shown there would
    // leave the picture out.
    ASSERT_TRUE(testing::spinUntil([&] {
        pending = view->findChild<QWidget*>(QStringLiteral("pendingAttachment"));
        return pending != nullptr;
    }));
    QTest::mouseClick(view->composer()->sendButton(), Qt::LeftButton);

    // Both are the service's copies; the reply to the text arrives by polling.
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            // Taken afresh on each pass, because sending entries are replaced by the service's
            // copies.
            const auto shown = views(view);
            int sent = 0;
            bool replied = false;
            for (const auto& message : shown) {
                // A leading '-' marks the id of an entry made locally: "-1" is not counted even
                // when sent, while "17" is.
                if (!message.isSupport && !message.id.startsWith(QLatin1Char('-')) &&
                    message.status == MessageStatus::Sent)
                    ++sent;
                // The scripted reply repeats the text it answers, which ties it to this message
                // and not to a greeting.
                if (message.isSupport && message.text.contains(QStringLiteral("hello support")))
                    replied = true;
            }
            // Two sent copies are needed, the text and the picture, and the reply can arrive
            // before or after the second.
            return sent >= 2 && replied;
        },
        30s))
        << logMessages().join('\n').toStdString();
    bool pictureFromService = false;
    for (const auto& message : views(view)) {
        for (const auto& attachment : message.attachments) {
            // An https address shows that the attachment now points to the uploaded file and no
            // longer to the local path.
            if (attachment.fileUrl.startsWith(QLatin1String("https://"))) pictureFromService = true;
        }
    }
    EXPECT_TRUE(pictureFromService);
    // The picture tile loads the service's copy from its https address.
    EXPECT_TRUE(testing::spinUntil(
        [&] { return service.chat().hits(testservice::ChatEndpoint::File) > 0; }, 10s));
    // One request for the text and one for the picture; more are accepted.
    EXPECT_GE(service.chat().hits(testservice::ChatEndpoint::Send), 2);
}

}  // namespace
}  // namespace kestro
