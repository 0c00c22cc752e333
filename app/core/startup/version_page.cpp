/*
 * Builds the version page: logo, running version, a short text and a button that starts a manual
 * update check. The page is put together once in its constructor from the remote configuration,
 * the user's roles and the page arguments, so later changes to these do not show on an open page.
 * The logo is filled in later by a coroutine, and testers and administrators get extra diagnostic
 * widgets below.
 */
#include "app/core/startup/version_page.h"

#include "app/account/user_model.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/startup/update_check.h"
#include "app/service/host_state.h"
#include "app/service/pages/dns_fast_test_page.h"
#include "app/service/pages/port_check_button.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/kit_environment.h"
#include "app/ui_kit/plain_text.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestro::core {

namespace {

constexpr int kVersionLogoSize = 150;
constexpr int kVersionLargeButtonWidth = 400;

// The label is made without a parent; the layout it is added to takes it over.
QLabel* versionText(const QString& text, int size, bool bold) {
    auto* label = ui_kit::plainLabel(text);
    QFont font = label->font();
    font.setPixelSize(size);
    font.setBold(bold);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// The logo is watched by a guarded pointer, since the page can be closed while the asset is being
// resolved. The template is taken by value so that it lasts across the wait.
QCoro::Task<> showVersionLogo(QPointer<QLabel> logo, QString templ) {
    auto resolving = ui_kit::brandAssetOrAppIcon(std::move(templ));
    const QString path = co_await resolving;
    if (!logo) co_return;
    const QPixmap image(ui_kit::assetResourcePath(path));
    // An image that cannot be loaded leaves the label empty and the page otherwise intact.
    if (image.isNull()) co_return;
    // Fits the image into a 150 by 150 square without distorting it: 300 by 100 becomes 150 by 50.
    logo->setPixmap(image.scaled(kVersionLogoSize, kVersionLogoSize, Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation));
}

}  // namespace

VersionPage::VersionPage(account::UserModel* user, const QVariantMap& arguments,
                         PanelFactory diagnosticsPanel, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("versionPage"));
    const auto& translator = Translator::instance();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setAlignment(Qt::AlignHCenter);

    auto* logo = ui_kit::plainLabel();
    logo->setObjectName(QStringLiteral("versionLogo"));
    logo->setAlignment(Qt::AlignCenter);
    column->addWidget(logo);
    const QString logoTemplate =
        arguments
            .value(QStringLiteral("logoTemplate"),
                   QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png"))
            .toString();
    // Spawned because a constructor cannot wait; the text below is laid out before the logo
    // arrives.
    spawnGuarded(showVersionLogo(QPointer<QLabel>(logo), logoTemplate));
    column->addSpacing(30);
    TranslateOptions version;
    version.values = Json{{"version", toStd(appVersion())}};
    auto* current =
        versionText(translator.translate(QStringLiteral("version_current"), version), 20, true);
    current->setObjectName(QStringLiteral("versionCurrent"));
    column->addWidget(current);
    column->addSpacing(40);
    column->addWidget(versionText(translator.translate(QStringLiteral("app_intent")), 16, false));
    column->addSpacing(30);

    // In review mode the button is not created at all, so the page then offers no way to start a
    // check.
    if (!RemoteConfig::current().appReviewMode) {
        updateButton_ = new QPushButton(translator.translate(QStringLiteral("update_check")));
        updateButton_->setObjectName(QStringLiteral("update_check_button"));
        updateButton_->setFlat(true);
        QFont font = updateButton_->font();
        font.setPixelSize(20);
        font.setBold(true);
        updateButton_->setFont(font);
        if (ui_kit::kitEnvironment().isLargeScreen())
            updateButton_->setFixedWidth(kVersionLargeButtonWidth);
        // The handler captures nothing of the page, so a check it started goes on after the page
        // is closed.
        connect(updateButton_, &QPushButton::clicked, this, [] {
            // With the channel policy off the mode is always "force", so a newer version is
            // offered on every distribution channel. Whether the dialog can be refused still
            // depends on the announced force version.
            spawnGuarded(checkForUpdate({.channelPolicy = false, .refresh = true, .manual = true}));
            // Each click is logged, even when a running check makes the new one return at once.
            if (auto* analytics = services().find<AnalyticsService>()) {
                analytics->logAnalyticsEvent(QStringLiteral("check_update"));
            }
        });
        column->addWidget(updateButton_, 0, Qt::AlignHCenter);
    }
    // Without a user both roles are false, and the page keeps to its public part.
    const bool admin = user && user->userHasRole(QStringLiteral("admin"));
    const bool tester = user && user->userHasRole(QStringLiteral("tester"));
    // For administrators only. The factory may be empty and may also return null; the layout takes
    // over a panel it does return.
    if (admin && diagnosticsPanel) {
        if (QWidget* panel = diagnosticsPanel()) column->addWidget(panel);
    }
    // Either role is enough here, and holding both adds the widgets just once.
    if (admin || tester) {
        column->addWidget(new service::DnsFastTestPage);
        column->addWidget(new TesterFactsBlock);
        column->addWidget(new service::PortCheckButton);
    }
    column->addStretch(1);
    // Set after the body has its layout and contents, as QScrollArea needs the layout in place by
    // then.
    scroll->setWidget(body);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ui_kit::AppPage(scroll));
}

// Reads its facts once at construction, so a host chosen later does not appear in a block already
// on screen.
TesterFactsBlock::TesterFactsBlock(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("testerFactsBlock"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 10);
    const auto& env = ui_kit::kitEnvironment();
    for (const QString& line : {appVersion(), env.distributionSource(), env.chosenHost()}) {
        // A fact without a value gets no line, so the block shows between zero and three labels.
        if (line.isEmpty()) continue;
        auto* text = versionText(line, 12, false);
        // Lets a tester mark a value with the mouse to copy it.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(text);
    }
}

}  // namespace kestro::core
