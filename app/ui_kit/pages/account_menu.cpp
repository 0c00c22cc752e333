/*
 * Builds the account screen from the user model and the configured menu entries. AccountMenuState
 * copies the name and plan type out of the model, reads them again whenever the model changes, and
 * then signals; AccountMenu answers by discarding its rows and building new ones. The header is
 * drawn from those copied facts, while the trailing texts are computed from the model's account
 * itself at each rebuild. Creating the state also starts a refresh of the device data when the
 * stored data is too old, and the menu does not wait for it.
 */
#include "app/ui_kit/pages/account_menu.h"

#include "app/account/input_validators.h"
#include "app/account/user_model.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/membership/plan_access.h"
#include "app/service/api_client.h"
#include "app/service/freshness_marks.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/future_asset_image.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/pages/menu_entries.h"
#include "app/ui_kit/plain_text.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {

const QString kAccountStatusKey = QStringLiteral("user_status");
const QString kAccountDeviceSuffix = QStringLiteral("_device");
constexpr std::chrono::seconds kAccountDeviceMaxAge{60};
constexpr int kAccountBadgeSize = 50;
constexpr int kAccountGreetingSize = 16;
constexpr int kAccountHeaderGap = 5;
constexpr int kAccountRowsGap = 30;
constexpr uint kAccountBadgeFallbackIcon = icons::kAccountCircle;

// Drawn at the badge's own size, so it fills the same 50 pixel square that buildHeader fixes for
// the picture.
QWidget* accountBadgeFallback(QWidget* parent) {
    return MaterialIcons::label(kAccountBadgeFallbackIcon, kAccountBadgeSize,
                                currentTheme().listTileTextColor(), parent);
}

}  // namespace

// The remote switch for account deletion is read once here, so a later change of it does not reach
// a menu that is already open. The first readUser sends no signal; AccountMenu does its own first
// rebuild.
AccountMenuState::AccountMenuState(account::UserModel* user, QObject* parent)
    : QObject(parent),
      user_(user),
      deleteAllowed_(core::isRemoteFeatureEnabled("acc_deletion_status")) {
    readUser();
    if (user_) {
        connect(user_, &account::UserModel::changed, this, [this] {
            // The facts are read before the signal goes out, because the rebuild it triggers draws
            // the header from them.
            readUser();
            emit changed();
        });
    }
    refreshDevicesWhenStale();
}

// Null once the model has been destroyed, since it is held in a QPointer; callers check before
// each use.
account::UserModel* AccountMenuState::user() const { return user_; }

// Types are compared exactly, so any value other than "vip" or "regular", an unknown one included,
// gets the free badge. The {{theme}} part is left in the path, which buildHeader passes through
// brandAsset.
QString AccountMenuState::badgeTemplate() const {
    if (userType_ == QLatin1String("vip"))
        return QStringLiteral("assets/images/themes/{{theme}}/vip_badge.png");
    if (userType_ == QLatin1String("regular"))
        return QStringLiteral("assets/images/themes/{{theme}}/regular_badge.png");
    return QStringLiteral("assets/images/themes/{{theme}}/free_badge.png");
}

// Without a model or an account the type becomes "free" and the name empty, so facts of a former
// user do not linger. An account without a name also gives an empty one, which buildHeader
// replaces by the "visitor" text.
void AccountMenuState::readUser() {
    const auto* account = user_ && user_->user() ? &*user_->user() : nullptr;
    userType_ = account ? account->type : QStringLiteral("free");
    QString name = account && account->name ? *account->name : QString();
    // A name that is a valid phone number is kept in its cleaned form, so the greeting shows that
    // form.
    if (account::isValidPhone(name)) name = account::cleanPhoneNumber(name);
    userName_ = name;
}

void AccountMenuState::refreshDevicesWhenStale() {
    if (!user_ || !user_->isLoggedInAndValid()) return;
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    if (!client) return;
    service::RefreshOptions age;
    age.useServerMark = false;
    age.maxAge = kAccountDeviceMaxAge;
    age.suffix = kAccountDeviceSuffix;
    if (!service::needsRefresh(*client, kAccountStatusKey, age)) return;
    account::UserStatusOptions options;
    options.withDevices = true;
    // The task is not awaited: the menu is built from what the model holds at that time, and a
    // later change comes in through the connection made in the constructor.
    core::spawnGuarded(account::refreshUserStatus(*user_, std::move(options)));
}

std::optional<QString> accountTrailingText(const QString& kind, const std::optional<QString>& text,
                                           const account::UserAccount* user) {
    if (kind == QLatin1String("myPlans")) {
        // A missing end time and a missing user look the same here: both show the translated
        // "not_applicable".
        if (!user || !user->endTime)
            return core::Translator::instance().translate(QStringLiteral("not_applicable"));
        return user->endTime->toString(QStringLiteral("yyyy-MM-dd"));
    }
    if (kind == QLatin1String("share"))
        return user ? QString::number(user->point) : QStringLiteral("0");
    if (kind == QLatin1String("unbind")) {
        // A missing user, plan or access counts as an allowance of 0, which the next check turns
        // into an empty text.
        const qint64 allowance =
            user && user->plan && user->plan->access ? user->plan->access->link : 0;
        // Tests whether a count is present, not its value: 0 devices with an allowance of 5 give
        // "0/5", and 2 give "2/5".
        if (!user || !user->deviceCount || allowance < 1) return QString();
        return QStringLiteral("%1/%2").arg(*user->deviceCount).arg(allowance);
    }
    return text;
}

std::vector<MenuBlock> accountMenuItems(QWidget* context, bool deleteAllowed,
                                        const account::UserAccount* user) {
    return menuBlocksOf(
        connection::MenuConfig::current().accountMenu(),
        [context, deleteAllowed, user](const core::Json& entry) -> std::optional<MenuRow> {
            MenuRow row = menuEntryRow(entry, context, true);
            // An absent or null "trailing" leaves this empty, and the route then decides. An entry
            // with route "share" and no trailing shows the points; one whose trailing is "myPlans"
            // shows the end date whatever its route.
            std::optional<QString> trailing;
            if (entry.contains("trailing") && !entry["trailing"].is_null())
                trailing = core::jsonText(entry["trailing"]);
            const QString kind = trailing.value_or(row.route);
            if (kind == QLatin1String("deleteAccount") && !deleteAllowed) return std::nullopt;
            // Replaces whatever menuEntryRow had set, even when the result is empty.
            row.trailingText = accountTrailingText(kind, trailing, user);
            return row;
        });
}

AccountMenu::AccountMenu(account::UserModel* user, QWidget* parent)
    : QWidget(parent), state_(new AccountMenuState(user, this)) {
    setObjectName(QStringLiteral("accountMenu"));
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("accountMenuList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    // Installs itself on content_, which owns it. The rebuild casts content_'s layout to this type
    // without a check, so both must change together.
    new QVBoxLayout(content_);
    scroll->setWidget(content_);
    scroll->viewport()->setAutoFillBackground(false);
    AppPageOptions options;
    options.titleText = core::Translator::instance().translate(QStringLiteral("menu_account"));
    page_ = new AppPage(scroll, std::move(options), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);
    connect(state_, &AccountMenuState::changed, this, &AccountMenu::rebuild);
    // Comes last because it needs content_ with its layout in place.
    rebuild();
}

void AccountMenu::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    // Emptied from the front until takeAt returns null. Deleting a layout item does not delete its
    // widget, so both are released; the widget waits for the event loop, as a rebuild may run
    // while one of its own handlers is still active.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addSpacing(kAccountRowsGap);
    auto* model = state_->user();
    // Points into the model's own data, so it is used within this call and not stored.
    const auto* account = model && model->user() ? &*model->user() : nullptr;
    column->addWidget(
        menuBlocksView(accountMenuItems(this, state_->deleteAllowed(), account), content_));
    column->addSpacing(kAccountRowsGap);
    // Takes up the spare height, so that a short menu stays at the top of the scroll area.
    column->addStretch(1);
}

QWidget* AccountMenu::buildHeader() {
    auto* header = new QWidget(content_);
    header->setObjectName(QStringLiteral("accountMenuHeader"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* badge =
        futureAssetImage(brandAsset(state_->badgeTemplate()), accountBadgeFallback, std::nullopt,
                         QSize(kAccountBadgeSize, kAccountBadgeSize), header);
    badge->setObjectName(QStringLiteral("accountMenuBadge"));
    badge->setFixedSize(kAccountBadgeSize, kAccountBadgeSize);
    column->addWidget(badge, 0, Qt::AlignHCenter);
    column->addSpacing(kAccountHeaderGap);
    const auto& translator = core::Translator::instance();
    const QString name = state_->userName().isEmpty()
                             ? translator.translate(QStringLiteral("visitor"))
                             : state_->userName();
    core::TranslateOptions greetingValues;
    // The name is handed over as a value for the "username" placeholder, so each language can
    // place it where its sentence needs it.
    greetingValues.values["username"] = core::toStd(name);
    auto* greeting = ui_kit::plainLabel(
        translator.translate(QStringLiteral("user_greeting"), greetingValues), header);
    greeting->setObjectName(QStringLiteral("accountMenuGreeting"));
    greeting->setAlignment(Qt::AlignHCenter);
    greeting->setWordWrap(true);
    TextStyle{kAccountGreetingSize, QFont::Bold, currentTheme().listTileTextColor()}.applyTo(
        greeting);
    column->addWidget(greeting);
    column->addSpacing(kAccountHeaderGap);
    return header;
}

}  // namespace kestro::ui_kit
