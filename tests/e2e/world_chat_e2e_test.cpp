#include "app/engagement/home_notice_dialog.h"
#include "app/ui_kit/menu_row.h"
#include "tests/e2e/host_app_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

namespace kestro {
namespace {

using namespace std::chrono_literals;

// The member account of the shared world in the support chat, reached as a person reaches it:
// the help menu's online-support row, the history read by scrolling, a message typed and sent.
class WorldChatEndToEnd : public testing::HostAppEndToEnd {
protected:
    void SetUp() override {
        HostAppEndToEnd::SetUp();
        // Once the service listens: the chat's picture is on its address.
        QString error;
        ASSERT_TRUE(service.useWorld(&error)) << error.toStdString();
        startHost();
        ASSERT_NO_FATAL_FAILURE(agreeToConsent());
        ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    }

    bool showsText(const char* name, const QString& text) const {
        return shownTexts(name).contains(text);
    }
    // When the world's home tour is over the home screen, a person skips it first with its
    // close button.
    void skipHomeTour() {
        const auto tours = shown<QWidget>("tourOverlay");
        if (tours.isEmpty()) return;
        auto* close = tours.last()->findChild<QAbstractButton*>(QStringLiteral("tourClose"));
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        ASSERT_TRUE(testing::spinUntil([&] { return shown<QWidget>("tourOverlay").isEmpty(); }));
    }
    // Turns the mouse wheel over the message list until its top is in view.
    void scrollToTop() {
        const auto lists = shown<QScrollArea>("chatMessageList");
        ASSERT_FALSE(lists.isEmpty());
        QScrollArea* list = lists.last();
        QWidget* viewport = list->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        ASSERT_TRUE(testing::spinUntil([&] {
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 480), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewport, &wheel);
            return list->verticalScrollBar()->value() == 0;
        }));
    }
    // The "load earlier" button at the top of the list, as a person clicks it once it shows.
    void loadEarlier() {
        ASSERT_NO_FATAL_FAILURE(scrollToTop());
        QPushButton* button = nullptr;
        ASSERT_TRUE(testing::spinUntil([&] {
            const auto found = shown<QPushButton>("loadEarlierButton");
            button = found.isEmpty() ? nullptr : found.last();
            return button && button->isEnabled() &&
                   button->visibleRegion().boundingRect().height() > 0;
        }));
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

TEST_P(WorldChatEndToEnd, TheMemberReadsTheHistoryPicturesAndQuotesAndTheAgentAnswers) {
    ASSERT_NO_FATAL_FAILURE(
        signInToHome(QStringLiteral("member"), testservice::AccountStore::kSamplePassword));
    ASSERT_NO_FATAL_FAILURE(closeHomeNotice());
    ASSERT_NO_FATAL_FAILURE(skipHomeTour());

    clickShown<QToolButton>("bottomBarItem_helpMenu");
    clickShown<ui_kit::MenuTile>("menu_liveChatInApp");

    // The newest page of the current session: the agent's last question, the answer that
    // quotes the customer's question, and the customer's picture, loaded from the service.
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            return showsText("messageText",
                             QStringLiteral("Great. Is there anything else I can help with?"));
        },
        30s))
        << logMessages().join('\n').toStdString();
    // The rows above the newest one may still be filling in.
    EXPECT_TRUE(testing::spinUntil([&] {
        return showsText("quoteText", QStringLiteral("Since this morning the Frankfurt VIP "
                                                     "node is much slower than usual."));
    })) << shownTexts("quoteText").join('|').toStdString();
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            for (auto* picture : shown<QLabel>("attachmentImage")) {
                if (!picture->pixmap().isNull() && !picture->property("brokenImage").toBool())
                    return true;
            }
            return false;
        },
        30s))
        << "the chat's picture did not load\n"
        << [&] {
               QStringList states;
               for (auto* picture : shown<QLabel>())
                   if (picture->objectName() == "attachmentImage")
                       states << QStringLiteral("pixmap %1 broken %2 children %3 text %4")
                                     .arg(!picture->pixmap().isNull())
                                     .arg(picture->property("brokenImage").toBool())
                                     .arg(picture->findChildren<QWidget*>().size())
                                     .arg(picture->text());
               return states.join('\n').toStdString();
           }();
    EXPECT_FALSE(showsText("messageText", QStringLiteral("Connection check 1: the Tokyo node "
                                                         "answers.")));

    // Scrolling up: the older page of this session, then the earlier session.
    ASSERT_NO_FATAL_FAILURE(loadEarlier());
    ASSERT_TRUE(testing::spinUntil([&] {
        return showsText("messageText",
                         QStringLiteral("Connection check 1: the Tokyo node answers."));
    }));
    ASSERT_NO_FATAL_FAILURE(loadEarlier());
    ASSERT_TRUE(testing::spinUntil([&] {
        return showsText("messageText", QStringLiteral("Hello, my points did not arrive after the "
                                                       "check-in yesterday."));
    }));

    // A message typed and sent with the send button; the agent answers it.
    const auto inputs = shown<QLineEdit>("composerInput");
    ASSERT_FALSE(inputs.isEmpty());
    QLineEdit* input = inputs.last();
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::keyClicks(input, QStringLiteral("Is London free too?"));
    clickShown<QAbstractButton>("composerSend");
    EXPECT_TRUE(input->text().isEmpty());
    ASSERT_TRUE(testing::spinUntil(
        [&] { return showsText("messageText", QStringLiteral("Is London free too?")); }));
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            for (const QString& text : shownTexts("messageText")) {
                if (text.startsWith(QLatin1String("Thanks, Mia from support here."))) return true;
            }
            return false;
        },
        20s))
        << shownTexts("messageText").mid(-4).join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, WorldChatEndToEnd,
                         ::testing::Values(testing::Backend::PacketTunnel), testing::backendName);

}  // namespace
}  // namespace kestro
