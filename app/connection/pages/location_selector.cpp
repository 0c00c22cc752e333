/*
 * Shows the chosen server location as a card that opens the nodes route when pressed, and picks a
 * first location for a new user. Changes of the nodes, the user, the accesses or the language are
 * gathered into one queued refresh. That refresh queues the removal of an outdated sign-up
 * selection, starts the automatic pick when it is due and redraws the card from the node
 * controller's selection. Flag fallback, badge and pick finish later in coroutines, which test a
 * weak pointer before they touch a widget again.
 */
#include "app/connection/pages/location_selector.h"

#include "app/account/user_model.h"
#include "app/connection/auto_select.h"
#include "app/connection/node_controller.h"
#include "app/connection/node_selection.h"
#include "app/connection/pages/region_list.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/language_follower.h"
#include "app/core/config/translator.h"
#include "app/core/routing/open_route.h"
#include "app/membership/access_model.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"
#include "app/ui_kit/pressable.h"
#include "app/ui_kit/tier_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kestro::connection {

namespace {

constexpr int kLocationCircle = 40;
constexpr int kLocationMinHeight = 56;
constexpr int kLocationMinWidth = 200;
constexpr int kLocationColumnWidth = 230;
constexpr int kLocationPadding = 5;
constexpr uint kLocationArrowIcon = ui_kit::icons::kArrowForwardIos;
constexpr uint kLocationNodesIcon = ui_kit::icons::kPlace;
constexpr QRgb kLocationDisabledRed = 0xFFF44336;
constexpr int kLocationBadgeSize = 10;
constexpr int kLocationTierIconSize = 16;

const QString kFreeSignup = QStringLiteral("free_signup");

bool locationUserIsAdmin(const account::UserModel* user) {
    return user && user->userHasRole(QStringLiteral("admin"));
}

QLabel* locationText(const QString& text, int size, bool bold, QWidget* parent = nullptr) {
    auto* label = ui_kit::plainLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(size);
    font.setBold(bold);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    // The middle is narrow: a long text takes a second line rather than being cut off.
    label->setWordWrap(true);
    // The label lies on top of the card's button, so it must let clicks through to it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* locationCircle(QWidget* parent = nullptr) {
    auto* circle = ui_kit::plainLabel(parent);
    circle->setFixedSize(kLocationCircle, kLocationCircle);
    circle->setAlignment(Qt::AlignCenter);
    circle->setAttribute(Qt::WA_TransparentForMouseEvents);
    return circle;
}

void locationPutIcon(QLabel* circle, uint codepoint, int size, const QColor& color) {
    // The icon is a child label centred by a layout of its own. A widget takes one layout only, so
    // call this once per circle.
    auto* layout = new QVBoxLayout(circle);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ui_kit::MaterialIcons::label(codepoint, size, color), 0, Qt::AlignCenter);
}

QString locationBadgePath(const QString& type) {
    // An unknown or empty type falls back to the free badge, as it does in locationTierIcon.
    const QString name = type == QLatin1String("vip")       ? QStringLiteral("vip")
                         : type == QLatin1String("regular") ? QStringLiteral("regular")
                                                            : QStringLiteral("free");
    return QStringLiteral("assets/images/themes/{{theme}}/") + name + QStringLiteral("_badge.png");
}

QLabel* locationTierIcon(const QString& type) {
    const auto& theme = ui_kit::currentTheme();
    if (type == QLatin1String("vip")) return ui_kit::vipTierIcon(theme, kLocationTierIconSize);
    if (type == QLatin1String("regular")) {
        return ui_kit::regularTierIcon(theme, kLocationTierIconSize);
    }
    return ui_kit::freeTierIcon(theme, kLocationTierIconSize);
}

// The type's badge once it is looked up; the tier icon when the theme has none.
QCoro::Task<> showLocationBadge(QPointer<QLabel> badge, QString type) {
    auto resolving = ui_kit::brandAsset(locationBadgePath(type));
    const std::optional<QString> found = co_await resolving;
    // The badge may have been deleted while the lookup was suspended.
    if (!badge) co_return;
    const QPixmap image = found ? QPixmap(ui_kit::assetResourcePath(*found)) : QPixmap();
    if (!image.isNull()) {
        badge->setPixmap(image.scaled(kLocationBadgeSize, kLocationBadgeSize, Qt::KeepAspectRatio,
                                      Qt::SmoothTransformation));
        co_return;
    }
    // Reached when no asset was found and also when its image could not be loaded. The badge must
    // already have a layout, which rebuild() gives it before starting this task.
    badge->layout()->addWidget(locationTierIcon(type));
}

}  // namespace

// Chooses the type first, then the first region of that type with its nodes. For an admin,
// disabled nodes join the enabled ones: enabled A:[1] with disabled A:[2], B:[3] gives A:[1,2],
// B:[3], and the pick is A with nodes 1 and 2.
std::optional<AutoPick> autoPickCandidates(const NodeController& nodes, bool admin) {
    const RegionNodes* enabledSignup = regionsOf(nodes.enabledNodes, kFreeSignup);
    const RegionNodes* disabledSignup = regionsOf(nodes.disabledNodes, kFreeSignup);
    const bool signup = (enabledSignup && !enabledSignup->empty()) ||
                        (admin && disabledSignup && !disabledSignup->empty());
    AutoPick pick;
    pick.type = signup ? kFreeSignup : QStringLiteral("free");
    // A copy, so that merging the disabled nodes leaves the controller's lists as they are.
    RegionNodes candidates;
    if (const RegionNodes* enabled = regionsOf(nodes.enabledNodes, pick.type))
        candidates = *enabled;
    if (admin) {
        if (const RegionNodes* disabled = regionsOf(nodes.disabledNodes, pick.type)) {
            for (const auto& [region, list] : *disabled) {
                auto found = std::find_if(candidates.begin(), candidates.end(),
                                          [&](const auto& entry) { return entry.first == region; });
                if (found == candidates.end()) {
                    // New regions go to the end, so a region with an enabled entry stays in front
                    // whenever there is one.
                    candidates.emplace_back(region, list);
                } else {
                    found->second.insert(found->second.end(), list.begin(), list.end());
                }
            }
        }
    }
    // No region at all gives no pick. A region with an empty node list still gives one, so the
    // caller has to check the nodes too.
    if (candidates.empty()) return std::nullopt;
    pick.region = candidates.front().first;
    pick.nodes = candidates.front().second;
    return pick;
}

bool autoPickMayStart(const NodeController& nodes, const account::UserModel* user,
                      const membership::AccessModel* access) {
    // A missing user or access model means no. The two controller flags keep a second pick from
    // starting while one is under way, whether it is silent or not.
    return user && user->isNewUser() && user->isLoggedInAndValid() && !nodes.selection && access &&
           !access->enabledAccesses().empty() && !nodes.autoSelecting &&
           !nodes.autoSelectingSilently;
}

bool freeSignupSelectionStale(const NodeController& nodes, const account::UserModel* user) {
    // The sign-up location is for new users and admins. The user record must be present, so a user
    // who is not loaded yet does not lose the selection.
    return nodes.selection && nodes.selection->type == kFreeSignup && user && !user->isNewUser() &&
           user->user().has_value() && !locationUserIsAdmin(user);
}

QVariantMap locationRouteArguments(const NodeController& nodes, const account::UserModel* user) {
    // The selection's type goes before the account's: with a "vip" location and a "regular"
    // account the page gets "vip". With neither, the map stays empty.
    if (nodes.selection && !nodes.selection->type.isEmpty()) {
        return {{QStringLiteral("type"), nodes.selection->type}};
    }
    if (user && user->user()) return {{QStringLiteral("type"), user->user()->type}};
    return {};
}

QString nodeTypeLabelKey(const QString& type) {
    // The label keys are shifted against the types: "vip" maps to node_svip, while node_vip
    // belongs to "regular". Matching them by name would show the wrong tier.
    if (type == QLatin1String("vip")) return QStringLiteral("node_svip");
    if (type == QLatin1String("regular")) return QStringLiteral("node_vip");
    return QStringLiteral("node_free");
}

LocationSelector::LocationSelector(NodeController* nodes, account::UserModel* user,
                                   membership::AccessModel* access, QWidget* parent)
    : QWidget(parent), nodes_(nodes), user_(user), access_(access) {
    setObjectName(QStringLiteral("locationSelector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    setFixedWidth(kLocationColumnWidth);
    card_ = new QPushButton;
    card_->setObjectName(QStringLiteral("locationCard"));
    card_->setMinimumSize(kLocationMinWidth, kLocationMinHeight);
    card_->setFocusPolicy(Qt::StrongFocus);
    card_->setCursor(Qt::PointingHandCursor);
    const auto& theme = ui_kit::currentTheme();
    card_->setStyleSheet(
        theme.isDark()
            ? QStringLiteral("QPushButton#locationCard { background: %1; border: 1px solid %2;"
                             " border-radius: 28px; padding: 5px; color: white; }"
                             " QPushButton#locationCard:focus { color: black; }")
                  .arg(theme.panelColor().name(), theme.accentColor().name())
            : QStringLiteral("QPushButton#locationCard { background: white; border: none;"
                             " border-radius: 8px; padding: 5px; }"));
    // The card's own padding; the 10 points beside the middle are added with its content.
    auto* content = new QHBoxLayout(card_);
    content->setContentsMargins(kLocationPadding, kLocationPadding, kLocationPadding,
                                kLocationPadding);
    content->setSpacing(0);
    ui_kit::pressOnEnter(card_);
    connect(card_, &QPushButton::clicked, this, &LocationSelector::openNodes);
    column->addWidget(card_);
    adminLine_ = new QWidget;
    adminLine_->setObjectName(QStringLiteral("locationAdminLine"));
    new QHBoxLayout(adminLine_);
    adminLine_->layout()->setContentsMargins(0, 0, 0, 0);
    adminLine_->layout()->setSpacing(8);
    column->addWidget(adminLine_);
    // Several signals in one turn of the event loop lead to a single rebuild. The flag is lowered
    // before refresh() runs, so a change raised during the refresh queues another one instead of
    // being lost. The timer has this widget as its context and does not fire after its
    // destruction.
    const auto queueRefresh = [this] {
        if (refreshQueued_) return;
        refreshQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            refreshQueued_ = false;
            refresh();
        });
    };
    if (nodes_) connect(nodes_, &NodeController::changed, this, queueRefresh);
    if (user_) connect(user_, &account::UserModel::changed, this, queueRefresh);
    // The plans decide the first pick; the texts follow the language.
    if (access_) connect(access_, &membership::AccessModel::changed, this, queueRefresh);
    core::followLanguage(this, queueRefresh);
    // Called directly, so the card has its content when the constructor returns.
    refresh();
}

void LocationSelector::refresh() {
    keepSelectionCurrent();
    startAutoPickWhenDue();
    // autoPickState_ is empty before an attempt, true while one runs and false once it has ended.
    // Clearing it when the login is no longer valid lets the next valid login try again.
    if (autoPickState_.has_value() && !(user_ && user_->isLoggedInAndValid())) {
        autoPickState_.reset();
    }
    rebuild();
}

void LocationSelector::keepSelectionCurrent() {
    if (!nodes_ || clearQueued_ || !freeSignupSelectionStale(*nodes_, user_)) return;
    // The selection stays outdated until the queued call runs, so the flag stops further refreshes
    // from queueing it again. The clearing waits for the event loop, and the current refresh still
    // draws the old location.
    clearQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        clearQueued_ = false;
        if (nodes_) core::spawnGuarded(clearNodeSelection(*nodes_));
    });
}

void LocationSelector::startAutoPickWhenDue() {
    // Any state that is set, even false, blocks a new attempt, so a finished pick is not repeated
    // during the same login.
    if (!nodes_ || autoPickState_.has_value() || !autoPickMayStart(*nodes_, user_, access_)) return;
    autoPickState_ = true;
    auto pick = autoPickCandidates(*nodes_, locationUserIsAdmin(user_));
    if (!pick || pick->nodes.empty()) {
        // Back to empty rather than false: nothing was tried, and a later refresh may find nodes.
        autoPickState_.reset();
        return;
    }
    const auto& ip = pick->nodes.front().ip;
    // Only the first node is looked at. If its address is missing or has no dot, the attempt is
    // dropped and stays open for a later refresh.
    if (!ip || !ip->contains(QLatin1Char('.'))) {
        autoPickState_.reset();
        return;
    }
    runAutoPick(std::move(*pick));
}

void LocationSelector::runAutoPick(AutoPick pick) {
    QPointer<LocationSelector> self(this);
    auto choosing = autoSelectNode(*nodes_, pick.type, pick.region, std::move(pick.nodes), this,
                                   /*silent=*/true);
    // The lambda captures nothing and takes its values as parameters, because parameters are kept
    // in the coroutine frame while captures would be gone with the temporary lambda after the
    // first suspension.
    core::spawnGuarded([](QPointer<LocationSelector> card, QCoro::Task<> task) -> QCoro::Task<> {
        co_await task;
        if (!card) co_return;
        // Set before refresh(), which would otherwise still draw the card as picking and show no
        // flag-less hint of the result.
        card->autoPickState_ = false;
        card->refresh();
    }(self, std::move(choosing)));
}

void LocationSelector::replaceFailedFlag(QString country) {
    core::spawnGuarded([](QPointer<LocationSelector> card, QString code) -> QCoro::Task<> {
        auto resolving = ui_kit::resolveBrandFlag();
        // The brand flag is looked up before the country is marked as failed, since the rebuild
        // that follows asks for brandFlagAsset() straight away.
        co_await resolving;
        if (!card || !card->nodes_) co_return;
        card->nodes_->failedFlags.insert(code);
        card->rebuild();
    }(QPointer<LocationSelector>(this), std::move(country)));
}

QString LocationSelector::middleText() const { return shownTexts_.join(QLatin1Char('\n')); }

void LocationSelector::rebuild() {
    auto* row = static_cast<QHBoxLayout*>(card_->layout());
    while (auto* item = row->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        if (auto* inner = item->layout()) {
            while (auto* child = inner->takeAt(0)) {
                if (child->widget()) child->widget()->deleteLater();
                delete child;
            }
        }
        delete item;
    }
    const auto& translator = core::Translator::instance();
    const auto& theme = ui_kit::currentTheme();
    // Points into the controller's optional, so it holds only while the selection is unchanged.
    // When it is not null, nodes_ is not null either, and the code below relies on that.
    const NodeSelection* selection = nodes_ && nodes_->selection ? &*nodes_->selection : nullptr;
    auto* left = locationCircle();
    auto* middle = new QVBoxLayout;
    middle->setSpacing(2);
    auto* right = locationCircle();
    // The controller's flags count as well, so a pick started elsewhere also shows the choosing
    // text.
    const bool picking = autoPickState_ == std::optional<bool>(true) ||
                         (nodes_ && (nodes_->autoSelecting || nodes_->autoSelectingSilently));
    // A selection without a region is drawn like none. While a pick runs, the left circle stays
    // empty and only the text tells what is going on.
    if (!selection || selection->region.isEmpty()) {
        if (!picking) {
            left->setStyleSheet(QStringLiteral("background: #EEEEEE; border-radius: 20px;"));
            locationPutIcon(left, kLocationNodesIcon, 24, theme.textColor());
        }
        auto* text =
            picking ? locationText(translator.translate(QStringLiteral("region_select")), 12, true)
                    : locationText(translator.translate(QStringLiteral("not_selected")), 14, true);
        text->setObjectName(QStringLiteral("locationText"));
        middle->addWidget(text);
    } else {
        left->setObjectName(QStringLiteral("locationFlag"));
        const QString country = regionCountry(selection->region);
        // Failures are kept by country and not by region, so regions with the same country share
        // one failed mark.
        const bool flagFailed = nodes_->failedFlags.contains(country);
        QPixmap flag(ui_kit::assetResourcePath(flagFailed ? ui_kit::brandFlagAsset()
                                                          : ui_kit::flagAsset(selection->region)));
        if (!flag.isNull()) {
            left->setPixmap(flag.scaled(kLocationCircle, kLocationCircle, Qt::KeepAspectRatio,
                                        Qt::SmoothTransformation));
        } else if (!flagFailed) {
            // Runs only for a country not yet marked. If the brand flag cannot be loaded either,
            // the circle stays empty instead of starting an endless round of rebuilds.
            replaceFailedFlag(country);
        }
        auto* name =
            locationText(regionDisplayName(*nodes_, selection->type, selection->region), 11, true);
        name->setObjectName(QStringLiteral("locationText"));
        middle->addWidget(name);
        if (!selection->type.isEmpty()) {
            auto* typeRow = new QHBoxLayout;
            typeRow->setSpacing(2);
            typeRow->addStretch(1);
            auto* badge = ui_kit::plainLabel();
            badge->setObjectName(QStringLiteral("locationBadge"));
            badge->setAlignment(Qt::AlignCenter);
            // Must come before showLocationBadge starts, because its fallback adds the tier icon
            // to this layout without testing for it.
            new QHBoxLayout(badge);
            badge->layout()->setContentsMargins(0, 0, 0, 0);
            typeRow->addWidget(badge);
            core::spawnGuarded(showLocationBadge(QPointer<QLabel>(badge), selection->type));
            auto* label =
                locationText(translator.translate(nodeTypeLabelKey(selection->type)), 11, false);
            label->setObjectName(QStringLiteral("locationText"));
            typeRow->addWidget(label);
            typeRow->addStretch(1);
            middle->addLayout(typeRow);
        }
        locationPutIcon(right, kLocationArrowIcon, 18, theme.textColor());
    }
    row->addWidget(left);
    row->addSpacing(10);
    row->addLayout(middle, 1);
    row->addSpacing(10);
    // The right circle is added even without an arrow; being as wide as the left one, it keeps the
    // middle centred.
    row->addWidget(right);
    // The texts are read back from the labels just built, so middleText() matches the card. In the
    // type row only labels named "locationText" count, which leaves out the badge.
    shownTexts_.clear();
    for (int i = 0; i < middle->count(); ++i) {
        auto* item = middle->itemAt(i);
        if (auto* label = qobject_cast<QLabel*>(item->widget())) shownTexts_ << label->text();
        if (auto* inner = item->layout()) {
            for (int j = 0; j < inner->count(); ++j) {
                auto* label = qobject_cast<QLabel*>(inner->itemAt(j)->widget());
                if (label && label->objectName() == QLatin1String("locationText")) {
                    shownTexts_ << label->text();
                }
            }
        }
    }
    // The button has no text of its own, so assistive tools get the joined labels as its name.
    card_->setAccessibleName(middleText());

    auto* line = adminLine_->layout();
    while (auto* item = line->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    // Needs the concrete server as well as the region; without a selected node the line is hidden
    // even for an admin.
    const bool showAdmin = locationUserIsAdmin(user_) && selection && selection->selected;
    adminLine_->setVisible(showAdmin);
    if (!showAdmin) return;
    const ServerNode& node = *selection->selected;
    // Missing and empty values are skipped. A node with a name, no provider and two isp entries
    // gives two labels, the second with both entries joined by a comma.
    QStringList facts;
    if (node.name && !node.name->isEmpty()) facts << *node.name;
    if (node.provider && !node.provider->isEmpty()) facts << *node.provider;
    if (node.isp && !node.isp->isEmpty()) facts << node.isp->join(QStringLiteral(", "));
    for (const QString& fact : facts) {
        auto* text = locationText(fact, 10, false);
        text->setObjectName(QStringLiteral("locationAdminText"));
        if (node.disable) {
            // name() leaves out the alpha part, so the style sheet receives #f44336.
            text->setStyleSheet(
                QStringLiteral("color: %1;").arg(QColor::fromRgba(kLocationDisabledRed).name()));
        }
        line->addWidget(text);
    }
}

void LocationSelector::openNodes() {
    core::OpenRouteOptions options;
    options.replace = true;
    const QVariantMap arguments = nodes_ ? locationRouteArguments(*nodes_, user_) : QVariantMap{};
    // With no type known, the parameters are left unset instead of being passed as an empty map.
    if (!arguments.isEmpty()) options.parameters = arguments;
    core::spawnGuarded(core::openRoute(QStringLiteral("nodes"), this, std::move(options)));
}

}  // namespace kestro::connection
