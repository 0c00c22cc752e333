#include "app/core/base/execution_context.h"
#include "app/core/config/translator.h"
#include "app/core/routing/route_table.h"
#include "app/core/startup/startup_hooks.h"
#include "app/ui_kit/app_theme.h"
#include "gallery/gallery_run.h"
#include "gallery/nameless_controls.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kestro::gallery {
namespace {

using namespace std::chrono_literals;

TEST(RegisteredRouteScreenNames, ListsTheStartUpScreensInTableOrderThenOthers) {
    core::ExecutionContext context(QStringLiteral("gallery-names"));
    core::ExecutionContext::Scope scope(context);
    EXPECT_TRUE(core::registeredRouteScreenNames().isEmpty());
    core::installStartupHooks();
    EXPECT_EQ(core::registeredRouteScreenNames(), (QStringList{"init",
                                                               "home",
                                                               "login",
                                                               "code",
                                                               "register",
                                                               "nodes",
                                                               "menu",
                                                               "account",
                                                               "accountManage",
                                                               "share",
                                                               "shareHistory",
                                                               "sharePoster",
                                                               "agentPage",
                                                               "refer",
                                                               "contact",
                                                               "faq",
                                                               "checkIp",
                                                               "topSites",
                                                               "setting",
                                                               "routingMode",
                                                               "languages",
                                                               "country",
                                                               "unbind",
                                                               "about",
                                                               "webPage",
                                                               "myPlans",
                                                               "accountMenu",
                                                               "helpMenu",
                                                               "recoverUsername",
                                                               "inAppMessage",
                                                               "liveChatInApp",
                                                               "qrLoginScanner",
                                                               "qrLoginDisplay"}));

    const auto blank = [](const QVariantMap&) { return new QWidget; };
    core::registerRouteScreen(QStringLiteral("offTable"), blank);
    core::registerRouteScreen(QStringLiteral("about"), blank);
    core::registerRouteScreen(QStringLiteral("login"), nullptr);
    EXPECT_EQ(core::registeredRouteScreenNames(), (QStringList{"init",
                                                               "home",
                                                               "code",
                                                               "register",
                                                               "nodes",
                                                               "menu",
                                                               "account",
                                                               "accountManage",
                                                               "share",
                                                               "shareHistory",
                                                               "sharePoster",
                                                               "agentPage",
                                                               "refer",
                                                               "contact",
                                                               "faq",
                                                               "checkIp",
                                                               "topSites",
                                                               "setting",
                                                               "routingMode",
                                                               "languages",
                                                               "country",
                                                               "unbind",
                                                               "about",
                                                               "webPage",
                                                               "myPlans",
                                                               "accountMenu",
                                                               "helpMenu",
                                                               "recoverUsername",
                                                               "inAppMessage",
                                                               "liveChatInApp",
                                                               "qrLoginScanner",
                                                               "qrLoginDisplay",
                                                               "offTable"}));
}

TEST(NamelessControls, ListsVisibleControlsWithoutAReadableName) {
    QWidget root;
    auto* column = new QVBoxLayout(&root);
    const auto add = [&](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        column->addWidget(widget);
        return widget;
    };
    const QString closeGlyph(QChar(0xE5CD));  // the icon font's "close"
    add(new QPushButton, "emptyButton");
    add(new QToolButton, "glyphButton")->setText(closeGlyph);
    add(new QLineEdit, "bareField");
    add(new QPushButton(QStringLiteral("OK")), "textButton");
    auto* named = add(new QToolButton, "namedGlyphButton");
    named->setText(closeGlyph);
    named->setAccessibleName(QStringLiteral("Close"));
    auto* labelled = add(new QLineEdit, "labelledField");
    add(new QLabel(QStringLiteral("&Email")), "emailLabel")->setBuddy(labelled);
    add(new QCheckBox(QStringLiteral("Remember me")), "textCheckBox");
    add(new QPushButton, "hiddenButton")->hide();
    root.show();

    QStringList found;
    for (const auto& control : findNamelessControls(&root)) {
        found << control.objectName;
        EXPECT_TRUE(control.path.endsWith(control.objectName)) << control.path.toStdString();
    }
    EXPECT_EQ(found, (QStringList{"emptyButton", "glyphButton", "bareField"}));
}

bool hasMoreThanOneColour(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) return true;
        }
    }
    return false;
}

// The whole way: host window, application and test service, one screen and the dialogs in
// one variant that differs from the start-up's look and language.
TEST(GalleryRun, RendersTheScreenAndDialogsToPicturesTheIndexShows) {
    QTemporaryDir out;
    GalleryOptions options;
    options.outputDirectory = out.path();
    options.screens = {QStringLiteral("home")};
    options.variants = {{ui_kit::ThemeKind::Dark, QStringLiteral("zh_hans")}};
    options.limits.settle = 50ms;

    const GalleryReport report = runGallery(options);
    ASSERT_TRUE(report.rendered) << report.error.toStdString();
    EXPECT_TRUE(report.notes.isEmpty()) << report.notes.join('\n').toStdString();
    EXPECT_TRUE(ui_kit::currentTheme().isDark());
    EXPECT_EQ(core::Translator::instance().language(), QStringLiteral("zh_hans"));

    ASSERT_EQ(report.shots.size(), static_cast<size_t>(1 + report.dialogs.size()));
    QFile index(report.indexPath);
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(index.readAll());
    for (const auto& shot : report.shots) {
        SCOPED_TRACE(shot.row.toStdString());
        ASSERT_FALSE(shot.fileName.isEmpty());
        const QImage image(QDir(out.path()).filePath(shot.fileName));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(420, 720));
        EXPECT_TRUE(hasMoreThanOneColour(image));
        EXPECT_TRUE(page.contains(QStringLiteral("src=\"%1\"").arg(shot.fileName)));
    }
}

}  // namespace
}  // namespace kestro::gallery
