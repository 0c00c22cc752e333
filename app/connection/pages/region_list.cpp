/*
 * Turns the node lists of one type into a tree of rows and starts the automatic choice for the row
 * that is picked. A rebuild takes the enabled nodes, and for an admin the disabled ones too,
 * orders and groups their region keys, and tags the rows with data roles. A tap reads those roles
 * back and looks the nodes up again in the controller. A node row stores just a position, so
 * building and picking must join the enabled and disabled lists in the same order. Clearing the
 * tree deletes its items, so open groups are carried over by key.
 */
#include "app/connection/pages/region_list.h"

#include "app/account/user_model.h"
#include "app/connection/auto_select.h"
#include "app/connection/node_controller.h"
#include "app/connection/region_list_model.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/plain_text.h"
#include "app/ui_kit/pressable_rows.h"

#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace kestro::connection {

namespace {

constexpr QRgb kRegionListDisabledColor = 0xFFF44336;
constexpr QRgb kRegionListSelectedDisabledColor = 0xFFFFC107;
constexpr QRgb kRegionListDividerColor = 0xFF9E9E9E;
constexpr int kRegionListFlagSize = 30;

// What a row starts when it is tapped.
enum RegionListRole {
    // Set on rows that can be picked; group rows and the divider lack it, which is how a tap on
    // them comes to nothing.
    kRowRegion = Qt::UserRole + 1,
    // Position in the region's enabled nodes followed by its disabled ones; a row that stands for
    // a whole region has none.
    kRowNodeIndex,
    kRowNodeDisabled,
    kRowGroup,  // a group row's identity across rebuilds
};

// The names and flags one build works with.
struct RegionListBuild {
    const NodeController& nodes;
    QString type;
    const core::Translator& translator;
    QString language;
    bool masked = false;

    [[nodiscard]] QString maskedName(const QString& key) const {
        core::TranslateOptions options;
        options.values =
            core::Json{{"index", core::toStd(maskedNameTable().value(type).value(key))}};
        return translator.translate(QStringLiteral("node_region_masking_name"), options);
    }
    [[nodiscard]] std::optional<QString> serverName(const QString& key) const {
        // A missing language and a missing key both give nullopt, so the caller can go on to its
        // next source. A name that is present but empty is still returned.
        const auto names = nodes.regionNames.constFind(language);
        if (names == nodes.regionNames.constEnd() || !names->contains(key)) return std::nullopt;
        return names->value(key);
    }
    [[nodiscard]] QString regionName(const QString& key) const {
        if (masked) return maskedName(key);
        const QString country = regionGroupKey(key);
        // The region is tried before its country, and both server names before the built-in texts.
        // For a key `a1` whose group key is `a` the order is server `a1`, server `a`, built-in
        // `a1`, built-in `a`, then the key itself.
        for (const QString& candidate : {key, country}) {
            if (auto name = serverName(candidate)) return *name;
        }
        for (const QString& candidate : {key, country}) {
            // The empty fallback makes a missing text recognisable; a text equal to the key it was
            // asked for counts as missing too.
            const QString text = translator.translate(candidate, QString());
            if (!text.isEmpty() && text != candidate) return text;
        }
        return key;
    }
    [[nodiscard]] QString groupName(const QString& country) const {
        if (masked) return maskedName(country);
        if (auto name = serverName(country)) return *name;
        return translator.translate(country, country);
    }
};

QIcon regionListFlag(const QString& key) {
    return QIcon(ui_kit::assetResourcePath(ui_kit::flagAsset(key)));
}

// An admin's node row: the flag, the title (red for a disabled node, amber while selected)
// and under it the diagnostic lines in the secondary style, "Disabled" in red. Taps pass
// through to the list.
QWidget* nodeRowView(const QIcon& flag, const QString& title, const QStringList& lines,
                     bool disabled, bool selected) {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("nodeRowView"));
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(0, 2, 0, 2);
    auto* icon = ui_kit::plainLabel(view);
    icon->setPixmap(flag.pixmap(kRegionListFlagSize, kRegionListFlagSize));
    icon->setFixedSize(kRegionListFlagSize, kRegionListFlagSize);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    const QColor red = QColor::fromRgba(kRegionListDisabledColor);
    auto* name = ui_kit::plainLabel(title, view);
    name->setObjectName(QStringLiteral("nodeRowTitle"));
    if (disabled) {
        const QColor color = selected ? QColor::fromRgba(kRegionListSelectedDisabledColor) : red;
        name->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    }
    texts->addWidget(name);
    const ui_kit::TextStyle secondary = ui_kit::secondaryTextStyle(ui_kit::currentTheme());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        auto* line = ui_kit::plainLabel(lines[i], view);
        line->setObjectName(QStringLiteral("nodeRowLine"));
        ui_kit::TextStyle style = secondary;
        // Relies on the diagnostic lines starting with the disabled mark; in another order the
        // wrong line would turn red.
        if (disabled && i == 0) style.color = red;  // the "Disabled" line
        style.applyTo(line);
        texts->addWidget(line);
    }
    row->addLayout(texts, 1);
    return view;
}

// The screen the list lies on (the route's own widget), which the choice closes once it has
// picked; the list itself while it is on no route.
QWidget* regionListScreen(QWidget* list) {
    auto* router = core::AppRouter::current();
    if (!router) return list;
    for (QWidget* widget = list; widget; widget = widget->parentWidget()) {
        if (router->routeOf(widget)) return widget;
    }
    return list;
}

const std::vector<ServerNode>& regionListNodes(const RegionNodes* regions, const QString& key) {
    // The function returns a reference, so a lasting empty list has to stand in when the type or
    // the region has no nodes.
    static const std::vector<ServerNode> none;
    if (!regions) return none;
    const auto* list = nodesOf(*regions, key);
    return list ? *list : none;
}

}  // namespace

RegionList::RegionList(QString type, NodeController* nodes, account::UserModel* user,
                       QWidget* parent)
    : QWidget(parent),
      type_(std::move(type)),
      nodes_(nodes),
      user_(user),
      rows_(new QTreeWidget(this)) {
    setObjectName(QStringLiteral("regionList"));
    rows_->setObjectName(QStringLiteral("regionRows"));
    rows_->setHeaderHidden(true);
    rows_->setRootIsDecorated(true);
    rows_->setIconSize(QSize(kRegionListFlagSize, kRegionListFlagSize));
    rows_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rows_);
    // A click may also activate the row; one tap starts one choice.
    connect(rows_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        // Noted before the choice starts, so that an activation following the same click is
        // recognised by item and time. The pointer is compared, never dereferenced.
        lastClicked_ = item;
        lastClick_.start();
        onRowActivated(item);
    });
    connect(rows_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) {
        // Activation of the row clicked less than 500 ms ago is dropped: one after 120 ms belongs
        // to the click, one after 700 ms starts a choice of its own.
        if (item == lastClicked_ && lastClick_.isValid() && lastClick_.elapsed() < 500) return;
        onRowActivated(item);
    });
    // Space, Enter and the accessibility press action pick a row as a tap does, and open or
    // close a group.
    ui_kit::PressableRows::attach(rows_, [this](QTreeWidgetItem* item) {
        if (item->childCount() > 0 && !item->data(0, kRowRegion).isValid()) {
            item->setExpanded(!item->isExpanded());
            return;
        }
        onRowActivated(item);
    });
    if (nodes_) connect(nodes_, &NodeController::changed, this, &RegionList::rebuild);
    // Of the user the rows show only whether they are an admin's.
    if (user_) {
        connect(user_, &account::UserModel::changed, this, [this] {
            if (adminUser() != builtForAdmin_) rebuild();
        });
    }
    rebuild();
}

bool RegionList::adminUser() const { return user_ && user_->userHasRole(QStringLiteral("admin")); }

void RegionList::rebuild() {
    // A rebuild keeps what the person did: the groups they opened or closed, and the place
    // they scrolled to. Only a group shown for the first time takes the start rule.
    QHash<QString, bool> opened;
    for (QTreeWidgetItemIterator it(rows_); *it; ++it) {
        const QVariant group = (*it)->data(0, kRowGroup);
        if (group.isValid()) opened.insert(group.toString(), (*it)->isExpanded());
    }
    const int scrolled = rows_->verticalScrollBar()->value();
    // The clear frees the items, and a new one could get the same address; a stale pointer might
    // then swallow the first activation of a different row.
    lastClicked_ = nullptr;
    rows_->clear();
    // Set before `buildRows`, which reads it to decide whether the node rows are added.
    builtForAdmin_ = adminUser();
    buildRows();
    for (QTreeWidgetItemIterator it(rows_); *it; ++it) {
        const QVariant group = (*it)->data(0, kRowGroup);
        if (group.isValid() && opened.contains(group.toString())) {
            (*it)->setExpanded(opened.value(group.toString()));
        }
    }
    // The scroll bar clamps a value to its current range, so the new rows are laid out first. If
    // the list has become shorter, the view ends up at its end.
    rows_->doItemsLayout();
    rows_->verticalScrollBar()->setValue(scrolled);
}

void RegionList::buildRows() {
    if (!nodes_) return;
    const NodeController& nodes = *nodes_;
    const auto& translator = core::translatorOf(this);
    RegionListBuild build{nodes, type_, translator, translator.language(), regionMaskingEnabled()};
    const bool admin = builtForAdmin_;
    const RegionNodes* enabled = regionsOf(nodes.enabledNodes, type_);
    const RegionNodes* disabled = regionsOf(nodes.disabledNodes, type_);

    QStringList keys;
    if (enabled)
        for (const auto& [key, list] : *enabled) keys << key;
    // An admin's keys include regions with nothing but disabled nodes. These appear in the node
    // half below, while the region half skips them.
    if (admin && disabled) {
        for (const auto& [key, list] : *disabled) {
            if (!keys.contains(key)) keys << key;
        }
    }
    keys = orderRegionKeys(keys, nodes.regionWeights);
    const std::vector<RegionGroup> groups = groupRegionKeys(keys);
    // Masked names are read from the label table, so this runs before the first row asks for a
    // name.
    if (build.masked) updateMaskedLabels(type_, keys);

    const std::optional<NodeSelection>& selection = nodes.selection;
    // False without a selection, without a selected node or for another type. The uses of
    // `selection->` below stand behind this flag, so an empty optional is not read.
    const bool selectedType =
        selection && selection->selected && selection->selected->type.value_or(QString()) == type_;
    const auto hasEnabled = [&](const QString& key) {
        return !regionListNodes(enabled, key).empty();
    };
    const auto regionRow = [&](const QString& key) {
        auto* item = new QTreeWidgetItem(QStringList{build.regionName(key)});
        item->setIcon(0, regionListFlag(key));
        item->setData(0, kRowRegion, key);
        if (selectedType && selection->region == key) item->setSelected(true);
        return item;
    };
    for (const RegionGroup& group : groups) {
        QStringList shown;
        for (const QString& key : group.regions) {
            if (hasEnabled(key)) shown << key;
        }
        if (shown.isEmpty()) continue;
        // Counts the group's regions, not the ones shown: a country with two regions, one of them
        // with enabled nodes, stays a group with one child, while a country with a single region
        // becomes a plain row.
        if (group.regions.size() == 1) {
            auto* item = regionRow(shown.front());
            rows_->addTopLevelItem(item);
            // Selection lives in the tree's selection model, so it is set after the item has
            // joined the tree.
            item->setSelected(selectedType && selection->region == shown.front());
            continue;
        }
        auto* parent = new QTreeWidgetItem(QStringList{build.groupName(group.country)});
        parent->setIcon(0, regionListFlag(group.country));
        // The prefix keeps this group apart from the same country's group in the node half, so
        // each keeps its own open state over a rebuild.
        parent->setData(0, kRowGroup, QStringLiteral("regions/") + group.country);
        rows_->addTopLevelItem(parent);
        for (const QString& key : shown) {
            auto* child = regionRow(key);
            parent->addChild(child);
            child->setSelected(selectedType && selection->region == key);
        }
        // The start rule opens the group that holds the selected region; `rebuild` then overrides
        // it for groups it had seen before.
        parent->setExpanded(selectedType && regionGroupKey(selection->region) == group.country);
    }
    if (!admin) return;

    // A row one pixel high. Without flags it can be neither selected nor activated, and it carries
    // no region to choose.
    auto* divider = new QTreeWidgetItem(QStringList{QString()});
    divider->setFlags(Qt::NoItemFlags);
    divider->setBackground(0, QColor::fromRgba(kRegionListDividerColor));
    divider->setSizeHint(0, QSize(0, 1));
    rows_->addTopLevelItem(divider);

    const auto addNodeRows = [&](QTreeWidgetItem* parent, const QString& key) {
        // Copies the enabled nodes and appends the disabled ones: with three enabled and two
        // disabled, index 3 is the first disabled node. `onRowActivated` joins the lists the same
        // way, so a change of this order has to be made in both places.
        std::vector<ServerNode> all = regionListNodes(enabled, key);
        const auto& off = regionListNodes(disabled, key);
        all.insert(all.end(), off.begin(), off.end());
        for (std::size_t index = 0; index < all.size(); ++index) {
            const ServerNode& node = all[index];
            const bool selected =
                selectedType && selection->region == key && selection->selected->id == node.id;
            const QString title = build.masked ? build.regionName(key) : nodeRowTitle(node);
            // The row's text names it to the list and to assistive technologies; the view
            // over it shows the flag, the title and the diagnostic lines, each in its style.
            auto* item = new QTreeWidgetItem(QStringList{title});
            // The view draws the title, so the item keeps its text but paints it invisibly;
            // otherwise it would show through beneath the view.
            item->setForeground(0, Qt::transparent);
            item->setData(0, kRowRegion, key);
            item->setData(0, kRowNodeIndex, static_cast<int>(index));
            item->setData(0, kRowNodeDisabled, node.disable);
            item->setToolTip(0, ui_kit::plainToolTip(title));
            // Joining the tree comes first: `setItemWidget` and `setSelected` have no effect on an
            // item outside it.
            parent->addChild(item);
            auto* view = nodeRowView(regionListFlag(key), title, nodeDiagnosticLines(node),
                                     node.disable, selected);
            rows_->setItemWidget(item, 0, view);
            // The item knows just its one line of text, so the row takes its height from the view
            // to make room for the diagnostic lines.
            item->setSizeHint(0, view->sizeHint());
            item->setSelected(selected);
        }
    };
    // Unlike the region half, this one leaves out no region. A single region's nodes hang right
    // under the country row; with several regions a nested row for each comes between.
    for (const RegionGroup& group : groups) {
        const bool single = group.regions.size() == 1;
        auto* parent = new QTreeWidgetItem(QStringList{
            single ? build.regionName(group.regions.front()) : build.groupName(group.country)});
        parent->setIcon(0, regionListFlag(group.country));
        parent->setData(0, kRowGroup, QStringLiteral("nodes/") + group.country);
        rows_->addTopLevelItem(parent);
        const bool groupOpen = selectedType && regionGroupKey(selection->region) == group.country;
        if (single) {
            addNodeRows(parent, group.regions.front());
        } else {
            for (const QString& key : group.regions) {
                auto* nested = new QTreeWidgetItem(QStringList{build.regionName(key)});
                nested->setData(0, kRowGroup,
                                QStringLiteral("nodes/") + group.country + QLatin1Char('/') + key);
                parent->addChild(nested);
                addNodeRows(nested, key);
                nested->setExpanded(groupOpen && selection->region == key);
            }
        }
        parent->setExpanded(groupOpen);
    }
}

void RegionList::onRowActivated(QTreeWidgetItem* item) {
    if (!item || !nodes_) return;
    const QVariant region = item->data(0, kRowRegion);
    if (!region.isValid()) return;
    const QString key = region.toString();
    std::vector<ServerNode> chosen;
    const QVariant index = item->data(0, kRowNodeIndex);
    if (index.isValid()) {
        std::vector<ServerNode> all = regionListNodes(regionsOf(nodes_->enabledNodes, type_), key);
        const auto& off = regionListNodes(regionsOf(nodes_->disabledNodes, type_), key);
        all.insert(all.end(), off.begin(), off.end());
        const auto at = static_cast<std::size_t>(index.toInt());
        // The position is applied to lists read anew at the tap, so it is checked against their
        // present size; one past the end starts nothing.
        if (at >= all.size()) return;
        chosen.push_back(all[at]);
    } else {
        // A region row offers its enabled nodes alone, for an admin as well.
        chosen = regionListNodes(regionsOf(nodes_->enabledNodes, type_), key);
    }
    // The choice is started and not awaited, so the event below records that a row was picked, not
    // that the choice succeeded.
    core::spawnGuarded(
        autoSelectNode(*nodes_, type_, key, std::move(chosen), regionListScreen(this)));
    if (auto* analytics = core::services().find<core::AnalyticsService>()) {
        analytics->logAnalyticsEvent(
            QStringLiteral("node_select"),
            core::Json{{"type", core::toStd(type_)}, {"region", core::toStd(key)}});
    }
}

// Uses the same lookup as the rows, so a name shown elsewhere follows the same rules. It does not
// update the masked labels but reads them as they stand.
QString regionDisplayName(const NodeController& nodes, const QString& type,
                          const QString& regionKey) {
    const auto& translator = core::Translator::instance();
    RegionListBuild build{nodes, type, translator, translator.language(), regionMaskingEnabled()};
    return build.regionName(regionKey);
}

}  // namespace kestro::connection
