#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/engagement/home_notice_dialog.h"
#include "app/ui_kit/menu_row.h"
#include "tests/e2e/host_app_fixture.h"
#include "testservice/test_world.h"

#include <QImage>
#include <QLabel>
#include <QTextDocument>
#include <QToolButton>

#include <sys/inotify.h>
#include <unistd.h>

namespace kestro {
namespace {

using namespace std::chrono_literals;

// Markup that a server, another device or a user could put in a text: a bold word and a
// picture of a local file.
QString markupOf(const QString& picture) {
    return QStringLiteral("<b>x</b><img src=\"file://%1\">").arg(picture);
}

// The same markup written with entities, as a server writes it in a field of HTML text.
QString entityMarkupOf(const QString& picture) { return markupOf(picture).toHtmlEscaped(); }

// Whether a file was opened since the watch began: the kernel's note of every open.
class OpenWatch {
public:
    explicit OpenWatch(const QString& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) {
            watch_ = inotify_add_watch(fd_, path.toLocal8Bit().constData(), IN_OPEN | IN_ACCESS);
        }
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] bool watching() const { return fd_ >= 0 && watch_ >= 0; }
    [[nodiscard]] bool opened() {
        alignas(inotify_event) char buffer[4096];
        while (true) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) return opened_;
            opened_ = true;
        }
    }

private:
    int fd_;
    int watch_ = -1;
    bool opened_ = false;
};

// The shared world with markup in the texts that reach labels: the member's account name,
// region names, top-site titles (entity-escaped, as HTML fields are), default bookmark titles
// and the support chat's messages and quotes. Every screen shows them as written.
class OutsideTextEndToEnd : public testing::PacketTunnelHostApp {
protected:
    void SetUp() override {
        PacketTunnelHostApp::SetUp();
        picture_ = home.filePath(QStringLiteral("outside.png"));
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(picture_));
        markup_ = markupOf(picture_);
        const std::string raw = markup_.toStdString();
        const std::string escaped = entityMarkupOf(picture_).toStdString();
        // The world's nodes answer on the latency probes, as with the shared world.
        ASSERT_TRUE(service.nodeProbes().isListening() || service.nodeProbes().start());
        QString error;
        ASSERT_TRUE(testservice::TestWorld::apply(
            service,
            [&](const QString& area, core::Json& data) {
                if (area == QLatin1String("accounts")) {
                    for (auto& account : data["accounts"]) {
                        if (account["username"] == "member") account["username"] = raw + "member";
                    }
                } else if (area == QLatin1String("membership")) {
                    auto& accounts = data["accounts"];
                    accounts[raw + "member"] = accounts["member"];
                    accounts.erase("member");
                } else if (area == QLatin1String("nodes")) {
                    for (auto& [key, region] : data["regions"].items()) {
                        region["en"] = raw + region["en"].get<std::string>();
                    }
                } else if (area == QLatin1String("engagement")) {
                    for (auto& site : data["web_contents"]["top-sites"]["en"]) {
                        site["title"] = escaped + site["title"].get<std::string>();
                    }
                    for (auto& bookmark : data["config"]["en"]["bookmark_default"]) {
                        bookmark["title"] = raw + bookmark["title"].get<std::string>();
                    }
                } else if (area == QLatin1String("chat")) {
                    for (auto& session : data["sessions"]) {
                        for (auto& message : session["messages"]) {
                            message["text"] = raw + message["text"].get<std::string>();
                        }
                    }
                }
            },
            &error))
            << error.toStdString();
        watch_ = std::make_unique<OpenWatch>(picture_);
        ASSERT_TRUE(watch_->watching());
        startHost();
        ASSERT_NO_FATAL_FAILURE(agreeToConsent());
        ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    }

    void skipHomeTour() {
        const auto tours = shown<QWidget>("tourOverlay");
        if (tours.isEmpty()) return;
        auto* close = tours.last()->findChild<QAbstractButton*>(QStringLiteral("tourClose"));
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        ASSERT_TRUE(testing::spinUntil([&] { return shown<QWidget>("tourOverlay").isEmpty(); }));
    }

    // What a label draws: its text as written when it shows plain text, else the text of
    // the markup it runs.
    static QString drawnText(const QLabel& label) {
        const bool rich = label.textFormat() == Qt::RichText ||
                          (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
        if (!rich) return label.text();
        QTextDocument document;
        document.setHtml(label.text());
        return document.toPlainText();
    }

    // Every shown label that holds the markup draws it as written; the names of those labels
    // are noted.
    void expectLiteralMarkup(const char* screen) {
        for (auto* label : shown<QLabel>()) {
            if (!label->text().contains(QStringLiteral("<b>x</b>"))) continue;
            EXPECT_TRUE(drawnText(*label).contains(markup_))
                << screen << ": " << label->objectName().toStdString() << " draws \""
                << drawnText(*label).toStdString() << "\"";
            seen_.insert(label->objectName());
        }
        EXPECT_FALSE(watch_->opened()) << screen << ": the local picture was read";
    }
    bool showsMarkupIn(const char* name) const {
        for (auto* label : shown<QLabel>(name)) {
            if (label->text().contains(markup_)) return true;
        }
        return false;
    }

    QString picture_;
    QString markup_;
    std::unique_ptr<OpenWatch> watch_;
    QSet<QString> seen_;
};

TEST_F(OutsideTextEndToEnd, EveryScreenShowsTheMarkupOfOutsideTextsAsWrittenAndReadsNoFile) {
    ASSERT_NO_FATAL_FAILURE(signInToHome(QStringLiteral("member@example.com"),
                                         testservice::AccountStore::kSamplePassword));
    ASSERT_NO_FATAL_FAILURE(closeHomeNotice());
    ASSERT_NO_FATAL_FAILURE(skipHomeTour());
    expectLiteralMarkup("home");

    // The account page greets the member by the account's name.
    clickShown<QToolButton>("bottomBarItem_accountMenu");
    ASSERT_TRUE(testing::spinUntil([&] { return showsMarkupIn("accountMenuGreeting"); }))
        << "the account menu shows no name with the markup";
    expectLiteralMarkup("account menu");
    auto& router = *core::AppRouter::current();
    ASSERT_TRUE(
        testing::runTask(core::openRoute(QStringLiteral("account"), router.contextWidget())));
    ASSERT_TRUE(testing::spinUntil([&] { return showsMarkupIn("accountGreeting"); }))
        << "the account page shows no name with the markup";
    expectLiteralMarkup("account page");

    // The sites portal: top-site tiles whose titles the catalogue decoded.
    ASSERT_TRUE(
        testing::runTask(core::openRoute(QStringLiteral("topSites"), router.contextWidget())));
    ASSERT_TRUE(testing::spinUntil(
        [&] { return showsMarkupIn("featuredSiteTitle") || showsMarkupIn("topSiteTitle"); }, 20s))
        << "the portal shows no top-site title with the markup";
    expectLiteralMarkup("sites portal");
    for (auto* button : shown<QWidget>("siteButton")) {
        if (button->toolTip().isEmpty()) continue;
        QTextDocument tip;
        tip.setHtml(button->toolTip());
        EXPECT_TRUE(!Qt::mightBeRichText(button->toolTip()) ||
                    tip.toPlainText().contains(QStringLiteral("<b>x</b>")) ||
                    !button->accessibleName().contains(QStringLiteral("<b>x</b>")))
            << button->toolTip().toStdString();
    }

    // The support chat: the messages and the quote of an earlier one.
    ASSERT_TRUE(testing::runTask(core::openRoute(QStringLiteral("home"), router.contextWidget())));
    clickShown<QToolButton>("bottomBarItem_helpMenu");
    clickShown<ui_kit::MenuTile>("menu_liveChatInApp");
    ASSERT_TRUE(testing::spinUntil([&] { return showsMarkupIn("quoteText"); }, 30s))
        << logMessages().join('\n').toStdString();
    ASSERT_TRUE(showsMarkupIn("messageText"));
    expectLiteralMarkup("support chat");

    for (const char* name :
         {"accountMenuGreeting", "accountGreeting", "quoteText", "messageText"}) {
        EXPECT_TRUE(seen_.contains(QLatin1String(name))) << name;
    }
    EXPECT_TRUE(seen_.contains(QStringLiteral("featuredSiteTitle")) ||
                seen_.contains(QStringLiteral("topSiteTitle")));
}

}  // namespace
}  // namespace kestro
