/*
 * Lists the account's devices in a grid and lets the user remove one, either from a signed-in
 * account or, in limit mode, as part of a sign-in that continues with the chosen token. The rows
 * live as JSON in devices_, filled from the route arguments and replaced by refreshDevices(). Each
 * object row carries a page-local number and, while its request runs, a loading flag; asynchronous
 * replies find their row by that number. State changes end in render(), which rebuilds the grid
 * from devices_. Model changes go through checkSignInState() first, because render() reads the
 * lastValid_ it sets.
 */
#include "app/account/pages/devices_page.h"

#include "app/account/constants.h"
#include "app/account/device_removal.h"
#include "app/account/pages/account_prompt.h"
#include "app/account/sign_in_reply.h"
#include "app/account/user_model.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/page_presence.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"
#include "app/ui_kit/spinning_ring.h"
#include "app/ui_kit/theme_images.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

using core::Json;

// Looked up in the client's in-flight table. Both the progress bar and the decision to start a
// refresh depend on it.
const QString kDevicesGuardKey = QStringLiteral("user_status");
// The flag sits in the row's own JSON, so it goes away with the row when a refresh replaces the
// list.
const QString kDevicesLoadingKey = QStringLiteral("loading");
// The page's own number for a row: rows need not have a token id, or distinct ones.
const char* const kDevicesRowKey = "_row";
constexpr int kDevicesHeaderSize = 16;
constexpr int kDevicesNameSize = 14;
constexpr int kDevicesDetailSize = 12;
constexpr int kDevicesTileTitleSize = 16;
constexpr int kDevicesTileIconCircle = 42;
constexpr int kDevicesTileIconSize = 24;
constexpr int kDevicesRowSpinnerSize = 20;
constexpr int kDevicesUnbindMinWidth = 100;
constexpr int kDevicesUnbindMinHeight = 35;
constexpr uint kDevicesChevronIcon = ui_kit::icons::kChevronRight;
constexpr uint kDevicesScanQrIcon = ui_kit::icons::kPhotoCamera;
constexpr uint kDevicesShowQrIcon = ui_kit::icons::kQrCode2;
// Earlier times count as unknown. A zero Unix timestamp, which falls around the start of 1970,
// therefore shows the "unavailable" text rather than a date.
const QDateTime kDevicesEarliestLastUse = QDateTime(QDate(2000, 1, 1), QTime(0, 0));

QString devicesText(const QString& key) { return core::Translator::instance().translate(key); }

// Without an ApiClient the answer is false, so the bar stays hidden and a refresh isn't held back.
bool devicesGuardRunning() {
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    return client && client->freshness().inFlight.value(kDevicesGuardKey);
}

// A missing setting means offered; the tiles are hidden only by a value that is present and not
// truthy.
bool devicesQrOffered() {
    const auto value = core::RemoteConfig::current().value("qr_login_status");
    return !value || core::isTruthyConfigValue(value);
}

QLabel* devicesLabel(const QString& text, const ui_kit::TextStyle& style, QWidget* parent) {
    auto* label = ui_kit::plainLabel(text, parent);
    label->setWordWrap(true);
    style.applyTo(label);
    return label;
}

QString devicesLastUseLine(const DeviceRow& row) {
    const auto& translator = core::Translator::instance();
    const QString key = QStringLiteral("device_last_used");
    // The missing time has to be tested before it is read. The limit itself, 2000-01-01 00:00,
    // still counts as a real time.
    if (!row.lastUsed || *row.lastUsed < kDevicesEarliestLastUse) {
        return translator.translateOrEmpty(key + QStringLiteral("_unavailable"));
    }
    core::TranslateOptions options;
    options.values["last_used"] =
        core::toStd(row.lastUsed->toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    return translator.translate(key, options);
}

QString devicesTokenIdOf(const Json& entry) { return readDeviceRow(entry).tokenId; }

// A card that runs its action when tapped or on Enter.
class DevicesQrTile : public QWidget {
public:
    // The action must hold a callable: it is run without a test, and an empty std::function would
    // throw.
    DevicesQrTile(uint icon, const QString& title, const QString& description,
                  std::function<void()> action, QWidget* parent)
        : QWidget(parent), action_(std::move(action)) {
        const auto& theme = ui_kit::currentTheme();
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Makes this plain QWidget paint the background from its style sheet.
        setAttribute(Qt::WA_StyledBackground);
        setAccessibleName(title);
        setObjectName(QStringLiteral("qrTile"));
        // Selecting by object name keeps the card colour and corners off the child labels.
        setStyleSheet(QStringLiteral("#qrTile { background: %1; border-radius: 8px; }")
                          .arg(theme.cardColor().name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        auto* circle = ui_kit::plainLabel(this);
        circle->setFixedSize(kDevicesTileIconCircle, kDevicesTileIconCircle);
        circle->setAlignment(Qt::AlignCenter);
        circle->setFont(ui_kit::MaterialIcons::font(kDevicesTileIconSize));
        circle->setText(ui_kit::MaterialIcons::glyph(icon).value_or(QString()));
        // The radius is half the fixed size, 42 / 2 = 21, which turns the square label into a
        // circle.
        circle->setStyleSheet(QStringLiteral("background: %1; color: #FFFFFF; border-radius: %2px;")
                                  .arg(theme.accentColor().name(QColor::HexArgb))
                                  .arg(kDevicesTileIconCircle / 2));
        row->addWidget(circle);
        auto* texts = new QVBoxLayout;
        texts->addWidget(
            devicesLabel(title, {kDevicesTileTitleSize, QFont::Bold, theme.textColor()}, this));
        texts->addWidget(devicesLabel(description, ui_kit::secondaryTextStyle(theme), this));
        row->addLayout(texts, 1);
        row->addWidget(ui_kit::MaterialIcons::label(kDevicesChevronIcon, kDevicesTileIconSize,
                                                    theme.textColor(), this));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release and only inside the tile, so a user can press, drag out and let go
        // without running the action.
        if (rect().contains(event->position().toPoint())) action_();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Select) {
            action_();
            return;
        }
        // The base class ignores keys it has no use for, which lets them travel on to the parent.
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> action_;
};

}  // namespace

DevicesPage::DevicesPage(UserModel* model, const QVariantMap& arguments, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("devicesPage"));
    const QVariant tokens = arguments.value(QStringLiteral("tokens"));
    // Arguments of another type are skipped without an error, as are list entries that aren't
    // maps; the page then starts with fewer rows or none.
    if (tokens.typeId() == QMetaType::QVariantList) {
        for (const QVariant& entry : tokens.toList()) {
            if (entry.typeId() == QMetaType::QVariantMap) {
                devices_.push_back(core::variantToJson(entry));
            }
        }
    }
    // Has to follow the loading of devices_ and precede the first render(), as the unbind buttons
    // capture the row numbers.
    numberRows();
    const QVariant login = arguments.value(QStringLiteral("login"));
    // The type must match exactly; otherwise login_ is left untouched.
    if (login.metaType() == QMetaType::fromType<core::RouteLoginCallback>()) {
        login_ = login.value<core::RouteLoginCallback>();
    }

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 0, 16, 16);
    progress_ = new QProgressBar(body);
    progress_->setObjectName(QStringLiteral("devicesProgress"));
    // An empty range puts the bar in its busy state, as there is no measurable progress to show.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(3);
    column->addWidget(progress_);
    table_ = new QWidget(body);
    table_->setObjectName(QStringLiteral("devicesTable"));
    grid_ = new QGridLayout(table_);
    grid_->setColumnStretch(0, 1);
    column->addWidget(table_);
    tiles_ = new QWidget(body);
    tiles_->setObjectName(QStringLiteral("qrTiles"));
    auto* tileColumn = new QVBoxLayout(tiles_);
    tileColumn->setContentsMargins(0, 16, 0, 0);
    tileColumn->addWidget(new DevicesQrTile(
        kDevicesScanQrIcon, devicesText(QStringLiteral("scan_qr_code")),
        devicesText(QStringLiteral("scan_qr_code_desc")),
        [this] { openQrPage(QStringLiteral("qrLoginScanner")); }, tiles_));
    tileColumn->addWidget(new DevicesQrTile(
        kDevicesShowQrIcon, devicesText(QStringLiteral("show_qr_code")),
        devicesText(QStringLiteral("show_qr_code_desc")),
        [this] { openQrPage(QStringLiteral("qrLoginDisplay")); }, tiles_));
    column->addWidget(tiles_);
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    ui_kit::AppPageOptions options;
    options.titleText = devicesText(QStringLiteral("device_unbind_title"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new ui_kit::AppPage(scroll, options);
    // Leaving in limit mode abandons the sign-in; the login page is shown again.
    layout->addWidget(page);

    if (model_) {
        connect(model_, &UserModel::changed, this, [this] {
            checkSignInState();
            render();
        });
    }
    // Runs last, once progress_, grid_ and tiles_ exist, because both calls can end in render().
    checkSignInState();
    render();
}

// Asks for one refresh each time the account turns from invalid to valid. If a status request is
// running at that moment, refreshNeeded_ stays true although lastValid_ is now true too, so the
// next model change with the guard free still starts the refresh. Limit mode returns first and
// needs no valid account.
void DevicesPage::checkSignInState() {
    if (limitMode() || !model_) return;
    const bool valid = model_->isLoggedInAndValid();
    refreshNeeded_ = refreshNeeded_ || (!lastValid_ && valid);
    lastValid_ = valid;
    if (valid) {
        if (refreshNeeded_ && !devicesGuardRunning()) {
            // Cleared before the call, so a model change that arrives during the refresh doesn't
            // start a second one.
            refreshNeeded_ = false;
            refreshDevices();
        }
        return;
    }
    QPointer<DevicesPage> self(this);
    // Put off to the event loop because the constructor also comes here, before the page can be on
    // screen. The page may be gone or covered by then, so both are tested again.
    QTimer::singleShot(0, this, [self] {
        if (self && core::pageShown(self)) core::spawnGuarded(showAccountRequired(self, true));
    });
}

void DevicesPage::refreshDevices() {
    if (!model_) return;
    QPointer<DevicesPage> self(this);
    UserStatusOptions options;
    options.withDevices = true;
    options.onSuccess = [self](const UserAccount& account) {
        if (!self || !core::pageShown(self)) return;
        // Replaces the whole list, loading flags included. The new numbers keep a late reply for
        // an old row from touching a new one.
        self->devices_ = account.tokens;
        self->numberRows();
        self->render();
    };
    options.onError = [self](const service::ApiException& error) {
        if (!self || !core::pageShown(self)) return;
        core::spawnGuarded(self->showRefreshFailure(error.message()));
    };
    core::spawnGuarded(refreshUserStatus(*model_, std::move(options)));
    // Reads the guard again after the request has been started, so the progress bar can appear
    // without waiting for a reply.
    render();
}

// Closes the page once the dialog is dismissed. The page can be destroyed while the dialog is
// open, so self is tested after the wait and no member is used there.
QCoro::Task<> DevicesPage::showRefreshFailure(QString message) {
    QPointer<DevicesPage> self(this);
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::themedErrorImage();
    options.message = message;
    auto shown = ui_kit::showAppDialog(router->rootNavigator(), std::move(options));
    const std::optional<bool> closed = co_await shown;
    Q_UNUSED(closed);
    if (self) core::closePage(self);
}

void DevicesPage::showRemovalFailure() {
    auto* router = core::AppRouter::current();
    if (!router) return;
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::themedErrorImage();
    options.title = devicesText(QStringLiteral("unbind_error_title"));
    options.titleColor = QColor::fromRgba(kAccountErrorRed);
    // The task is passed as a parameter so that it lives in the coroutine; a capture would end
    // with the temporary lambda. The page stays open after this dialog, unlike after a failed
    // refresh.
    core::spawnGuarded([](QCoro::Task<std::optional<bool>> shown) -> QCoro::Task<> {
        const std::optional<bool> closed = co_await shown;
        Q_UNUSED(closed);
    }(ui_kit::showAppDialog(router->rootNavigator(), std::move(options))));
}

// Numbers go on from the last one and don't restart per list: if three rows take n to n+2, the
// next list starts at n+3. Entries that aren't objects can't hold a number and are passed over.
void DevicesPage::numberRows() {
    for (Json& entry : devices_) {
        if (entry.is_object()) entry[kDevicesRowKey] = nextRow_++;
    }
}

void DevicesPage::setRowLoading(qint64 row, bool loading) {
    for (Json& entry : devices_) {
        // The default of -1 stands for a row without a number, since entry.value() needs something
        // to compare.
        if (!entry.is_object() || entry.value(kDevicesRowKey, qint64(-1)) != row) continue;
        if (loading) {
            entry[core::toStd(kDevicesLoadingKey)] = true;
        } else {
            entry.erase(core::toStd(kDevicesLoadingKey));
        }
    }
    render();
}

// Finds the row by token id and stops at the first match, so with repeated ids only the first row
// is unbound. An unknown id does nothing.
void DevicesPage::unbindDeviceRow(const QString& tokenId) {
    for (const Json& entry : devices_) {
        if (entry.is_object() && devicesTokenIdOf(entry) == tokenId) {
            unbindRow(entry.value(kDevicesRowKey, qint64(-1)), tokenId);
            return;
        }
    }
}

// Marks the row before anything else, which replaces its button by the spinner and so prevents a
// second tap. In limit mode the sign-in callback takes the token and no removal request is sent
// from here.
void DevicesPage::unbindRow(qint64 row, const QString& tokenId) {
    setRowLoading(row, true);
    if (auto* analytics = core::services().find<core::AnalyticsService>()) {
        analytics->logAnalyticsEvent(QStringLiteral("device_unbind"),
                                     Json{{"type", limitMode() ? "max reached" : "user action"}});
    }
    if (limitMode()) {
        core::spawnGuarded(continueSignIn(row, tokenId));
        return;
    }
    if (!model_) return;
    QPointer<DevicesPage> self(this);
    AccountCallbacks callbacks;
    // Tests only that the page exists, not that it is shown, so the list and the model's device
    // count stay right even when another page covers this one.
    callbacks.onSuccess = [self, row](const UserAccount&) {
        if (!self) return;
        Json remaining = Json::array();
        for (Json& entry : self->devices_) {
            if (!entry.is_object() || entry.value(kDevicesRowKey, qint64(-1)) != row)
                remaining.push_back(std::move(entry));
        }
        self->devices_ = std::move(remaining);
        if (self->model_) self->model_->setDeviceCount(static_cast<int>(self->devices_.size()));
        self->render();
    };
    callbacks.onError = [self, row](const service::ApiException&) {
        if (!self || !core::pageShown(self)) return;
        // Brings the unbind button back before the dialog opens, so the user can try again.
        self->setRowLoading(row, false);
        self->showRemovalFailure();
    };
    // A dropped request is no failure for the user: the button returns and no dialog opens.
    callbacks.onDropped = [self, row] {
        if (self) self->setRowLoading(row, false);
    };
    core::spawnGuarded(unbindDevice(*model_, tokenId, std::nullopt, std::move(callbacks)));
}

// Dereferences login_ without a test; unbindRow() comes here only in limit mode. The token id is
// taken by value because the caller's string may be gone before the sign-in ends.
QCoro::Task<> DevicesPage::continueSignIn(qint64 row, QString tokenId) {
    QPointer<DevicesPage> self(this);
    // A local copy keeps the callback alive if the page, and login_ with it, is destroyed during
    // the wait.
    auto login = login_->call;
    if (login) {
        auto signIn = login(tokenId);
        co_await signIn;
    }
    // A page that is still shown after the sign-in attempt gets its unbind button back.
    if (self && core::pageShown(self)) self->setRowLoading(row, false);
}

void DevicesPage::openQrPage(const QString& route) {
    auto* router = core::AppRouter::current();
    if (!router) return;
    QPointer<DevicesPage> self(this);
    auto* observer = router->shellObserver();
    // Refreshes once when the opened page goes.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(observer, &core::RouteObserver::didPop, this,
                          [self, route, connection](const QString& name, const QString&) {
                              // The observer reports other routes too; they pass by and the
                              // connection stays until the opened page itself is popped.
                              if (name != route) return;
                              // The lambda reaches its own connection through the shared pointer,
                              // as the handle isn't known until connect() returns. Without this,
                              // later visits would each add one more refresh.
                              QObject::disconnect(*connection);
                              if (!self || !core::pageShown(self) || !self->model_) return;
                              if (self->model_->isLoggedInAndValid()) self->refreshDevices();
                          });
    router->pushNamed(route);
}

// Here row is the line in the grid, not the page's number stored in the entry. Both cells are put
// into the grid here, so a caller must not add the returned one again.
QWidget* DevicesPage::buildRow(const Json& entry, int row) {
    const auto& theme = ui_kit::currentTheme();
    const DeviceRow device = readDeviceRow(entry);
    auto* cell = new QWidget(table_);
    auto* lines = new QVBoxLayout(cell);
    lines->setContentsMargins(0, 8, 0, 8);
    lines->setSpacing(2);
    auto* name = devicesLabel(device.name.value_or(devicesText(QStringLiteral("unknown_device"))),
                              {kDevicesNameSize, QFont::Bold, theme.textColor()}, cell);
    name->setObjectName(QStringLiteral("deviceName"));
    lines->addWidget(name);
    const ui_kit::TextStyle detail{kDevicesDetailSize, QFont::Normal, theme.textColor()};
    // Model and platform lines are left out when absent, whereas the last-use line is added in
    // either case.
    if (device.model) lines->addWidget(devicesLabel(*device.model, detail, cell));
    if (device.platform) {
        lines->addWidget(devicesLabel(
            devicesText(*device.platform) + QLatin1Char(' ') + device.osVersion, detail, cell));
    }
    auto* lastUse = devicesLabel(devicesLastUseLine(device), detail, cell);
    lastUse->setObjectName(QStringLiteral("deviceLastUsed"));
    lines->addWidget(lastUse);
    grid_->addWidget(cell, row, 0);

    QWidget* action = nullptr;
    const bool loading =
        entry.is_object() && entry.value(core::toStd(kDevicesLoadingKey), false) == true;
    // Tested before the loading flag, so the device in use shows its label and gets no unbind
    // button here.
    if (device.device == core::deviceId.get()) {
        auto* current = devicesLabel(devicesText(QStringLiteral("current_device")),
                                     {kDevicesDetailSize, QFont::Bold, theme.textColor()}, table_);
        current->setObjectName(QStringLiteral("currentDeviceLabel"));
        current->setAlignment(Qt::AlignCenter);
        action = current;
    } else if (loading) {
        ui_kit::SpinningRingOptions ring;
        ring.color = theme.accentColor();
        ring.size = kDevicesRowSpinnerSize;
        ring.dashCount = 1;
        ring.strokeWidth = 2;
        ring.spinning = true;
        action = new ui_kit::SpinningRing(ring, nullptr, table_);
        action->setObjectName(QStringLiteral("deviceRowLoading"));
    } else {
        auto* button = new QPushButton(devicesText(QStringLiteral("unbind")), table_);
        button->setObjectName(QStringLiteral("unbind_button"));
        button->setProperty("tokenId", device.tokenId);
        ui_kit::applyButtonStyle(button, ui_kit::compactButtonStyle(theme));
        button->setMinimumSize(kDevicesUnbindMinWidth, kDevicesUnbindMinHeight);
        connect(button, &QPushButton::clicked, this,
                [this, row = entry.value(kDevicesRowKey, qint64(-1)), id = device.tokenId] {
                    unbindRow(row, id);
                });
        action = button;
    }
    grid_->addWidget(action, row, 1, Qt::AlignCenter);
    return cell;
}

void DevicesPage::render() {
    const auto& theme = ui_kit::currentTheme();
    progress_->setVisible(devicesGuardRunning());
    // takeAt() hands over the layout item but not its widget, so the two are released separately.
    while (QLayoutItem* item = grid_->takeAt(0)) {
        // Deletion has to wait for the event loop: a tap on unbind leads here while that button's
        // click handler is still running, and the token id that unbindRow() goes on using belongs
        // to that handler.
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    auto* deviceHeader = devicesLabel(devicesText(QStringLiteral("device")),
                                      {kDevicesHeaderSize, QFont::Bold, theme.textColor()}, table_);
    auto* actionHeader = devicesLabel(devicesText(QStringLiteral("device_actions")),
                                      {kDevicesHeaderSize, QFont::Bold, theme.textColor()}, table_);
    actionHeader->setAlignment(Qt::AlignCenter);
    grid_->addWidget(deviceHeader, 0, 0);
    grid_->addWidget(actionHeader, 0, 1);
    // Row 0 holds the headers, so three devices take rows 1 to 3.
    int row = 1;
    for (const Json& entry : devices_) buildRow(entry, row++);
    // Limit mode hides the tiles by itself, since checkSignInState() doesn't update lastValid_
    // there. Otherwise the account must be valid and the remote setting must offer QR sign-in.
    tiles_->setVisible(!limitMode() && lastValid_ && devicesQrOffered());
}

}  // namespace kestro::account
