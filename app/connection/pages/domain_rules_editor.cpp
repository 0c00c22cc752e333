/*
 * Edits the domain rules of one mode within the shared `splitRouteRules()` value and offers
 * popular sites from the remote config. Adding and removing work on a copy of the mode's list,
 * write it back through `storeRules`, then call `onChange_` and `rebuild`, which recreates both
 * columns of rows from the stored data. A typed rule is stored at once; a spawned task then
 * fetches its logo, and `storeRuleLogoIn` fills it in by name. An error is held in `errorVisible_`
 * and `errorKey_` until a 3-second timer clears it.
 */
#include "app/connection/pages/domain_rules_editor.h"

#include "app/connection/rule_set_edits.h"
#include "app/connection/split_rules.h"
#include "app/core/base/app_log.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/site_logos.h"
#include "app/service/api_client.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/circular_spinner.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace kestro::connection {

namespace {

const core::Logger rulesEditorLog("DomainRulesEditor");

constexpr auto kRuleErrorShown = std::chrono::seconds(3);
constexpr int kRuleIconSize = 32;
constexpr int kRuleGlyphSize = 28;
constexpr int kRuleButtonGlyphSize = 22;
constexpr uint kRuleDefaultGlyph = ui_kit::icons::kLanguage;
constexpr uint kRuleAddGlyph = ui_kit::icons::kAdd;
constexpr uint kRuleRemoveGlyph = ui_kit::icons::kRemove;
constexpr uint kRuleErrorGlyph = ui_kit::icons::kError;
constexpr QRgb kRuleAddColor = 0xFF4CAF50;
constexpr QRgb kRuleRemoveColor = 0xFFF44336;
constexpr int kRuleDescriptionWidth = 300;

QString rulesText(const QString& key) { return core::Translator::instance().translate(key); }

QLabel* rulesHeading(const QString& key, QWidget* parent) {
    auto* label = ui_kit::plainLabel(rulesText(key), parent);
    label->setObjectName(QStringLiteral("rulesHeading"));
    // The key travels with the label so that `retranslate`, which finds headings by object name,
    // can look the text up again.
    label->setProperty("textKey", key);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return label;
}

QPushButton* rulesGlyphButton(uint glyph, QRgb color, const QString& tip, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setFont(ui_kit::MaterialIcons::font(kRuleButtonGlyphSize));
    button->setText(ui_kit::MaterialIcons::glyph(glyph).value_or(QString()));
    button->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(color).name()));
    button->setToolTip(tip);
    // The visible text is a single icon glyph, so the accessible name is what tells a screen
    // reader what the button does.
    button->setAccessibleName(tip);
    return button;
}

// Empties a column of rows; the rows go later, since one of them may be in its own signal.
void clearRulesColumn(QVBoxLayout* column) {
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop; hiding the old row now keeps it from showing
            // beside the new ones until then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// Names are compared with their case here, unlike the duplicate checks made when adding: a rule
// "Example.com" does not hide a site "example.com", though adding that site is then refused.
bool popularSiteHidden(const core::Json& site, const core::Json& rules) {
    const QString name = ruleName(site);
    for (const auto& rule : rules) {
        if (rule.is_object() && ruleName(rule) == name) return true;
    }
    return false;
}

}  // namespace

DomainRulesEditor::DomainRulesEditor(QString mode, std::function<void()> onChange, QWidget* parent)
    : QWidget(parent),
      mode_(std::move(mode)),
      onChange_(std::move(onChange)),
      siteLogos_(new engagement::PopularSiteLogoLoader(this)),
      errorTimer_(new QTimer(this)) {
    setObjectName(QStringLiteral("domainRulesEditor"));
    errorTimer_->setSingleShot(true);
    errorTimer_->setInterval(kRuleErrorShown);
    connect(errorTimer_, &QTimer::timeout, this, [this] {
        errorVisible_ = false;
        errorKey_.clear();
        rebuild();
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    rows_ = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(rows_);
    column->addWidget(rulesHeading(QStringLiteral("split_routing_add_rule_title"), this));
    column->addWidget(buildAddRow());
    errorRow_ = new QWidget(this);
    auto* errorLine = new QHBoxLayout(errorRow_);
    errorLine->setContentsMargins(0, 0, 0, 0);
    errorLine->addWidget(ui_kit::MaterialIcons::label(
        kRuleErrorGlyph, 14, QColor::fromRgba(kRuleRemoveColor), errorRow_));
    error_ = ui_kit::plainLabel(errorRow_);
    error_->setObjectName(QStringLiteral("ruleError"));
    error_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;")
                              .arg(QColor::fromRgba(kRuleRemoveColor).name()));
    errorLine->addWidget(error_, 1);
    column->addWidget(errorRow_);
    column->addSpacing(8);
    column->addWidget(rulesHeading(QStringLiteral("split_routing_popular_sites_title"), this));
    sites_ = new QWidget(this);
    sitesLayout_ = new QVBoxLayout(sites_);
    sitesLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(sites_);

    // Rows read the loader's state only while they are built, so both signals lead to a rebuild.
    // They are connected before the load starts, so that none raised early in it is missed.
    connect(siteLogos_, &engagement::PopularSiteLogoLoader::loadingChanged, this,
            &DomainRulesEditor::rebuild);
    connect(siteLogos_, &engagement::PopularSiteLogoLoader::rebuildRequested, this,
            &DomainRulesEditor::rebuild);
    rebuild();
    core::spawnGuarded(siteLogos_->loadPopularSiteLogos());
}

QWidget* DomainRulesEditor::buildAddRow() {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    kinds_ = new QComboBox(row);
    kinds_->setObjectName(QStringLiteral("ruleKind"));
    for (const QString& kind : ruleMatchKinds()) {
        // The item's data keeps the untranslated kind. `setSelectedKind` receives it from there,
        // and `retranslate` builds the new label from it.
        kinds_->addItem(rulesText(QStringLiteral("regex_operator_") + kind), kind);
    }
    // Set before the signal below is connected, so showing the initial kind does not count as a
    // choice.
    kinds_->setCurrentIndex(int(ruleMatchKinds().indexOf(selectedKind_)));
    kinds_->setAccessibleName(rulesText(QStringLiteral("regex_operator")));
    connect(kinds_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) setSelectedKind(kinds_->itemData(index).toString());
    });
    entry_ = new QLineEdit(row);
    entry_->setObjectName(QStringLiteral("ruleEntry"));
    entry_->setPlaceholderText(rulesText(QStringLiteral("split_routing_add_domain_rule_hint")));
    entry_->setAccessibleName(entry_->placeholderText());
    add_ = rulesGlyphButton(kRuleAddGlyph, kRuleAddColor,
                            rulesText(QStringLiteral("split_routing_add_rule_title")), row);
    add_->setObjectName(QStringLiteral("addRule"));
    connect(add_, &QPushButton::clicked, this, &DomainRulesEditor::addTypedRule);
    line->addWidget(kinds_);
    line->addWidget(entry_, 1);
    line->addWidget(add_);
    return row;
}

// Serves both the combo box and outside callers, and ignores unknown kinds. `selectedKind_` is set
// before the box is moved, so the signal raised by `setCurrentIndex` comes back with an equal kind
// and stops at the first check instead of looping.
void DomainRulesEditor::setSelectedKind(const QString& kind) {
    if (!ruleMatchKinds().contains(kind) || kind == selectedKind_) return;
    selectedKind_ = kind;
    const int index = int(ruleMatchKinds().indexOf(kind));
    if (kinds_->currentIndex() != index) kinds_->setCurrentIndex(index);
}

// The typed text, the chosen kind and a visible error outlast the switch; only the rows are read
// afresh, from the other mode's list.
void DomainRulesEditor::setMode(const QString& mode) {
    if (mode == mode_) return;
    mode_ = mode;
    rebuild();
}

// Permanent widgets get their new texts in place, which keeps the typed entry and the chosen kind.
// The rows and the error text are translated anew by `rebuild`.
void DomainRulesEditor::retranslate() {
    for (auto* heading : findChildren<QLabel*>(QStringLiteral("rulesHeading"))) {
        const QString key = heading->property("textKey").toString();
        if (!key.isEmpty()) heading->setText(rulesText(key));
    }
    for (int i = 0; i < kinds_->count(); ++i) {
        const QString kind = kinds_->itemData(i).toString();
        kinds_->setItemText(i, rulesText(QStringLiteral("regex_operator_") + kind));
    }
    kinds_->setAccessibleName(rulesText(QStringLiteral("regex_operator")));
    entry_->setPlaceholderText(rulesText(QStringLiteral("split_routing_add_domain_rule_hint")));
    entry_->setAccessibleName(entry_->placeholderText());
    const QString addTitle = rulesText(QStringLiteral("split_routing_add_rule_title"));
    add_->setToolTip(addTitle);
    add_->setAccessibleName(addTitle);
    rebuild();
}

// Returned by value: a caller may change the list freely, and nothing is stored until
// `storeRules`.
core::Json DomainRulesEditor::rules() const { return ruleSetOf(splitRouteRules(), mode_); }

// Uses the same tests as `rebuild`, so the names follow the order of the offered rows.
QStringList DomainRulesEditor::shownPopularSites() const {
    QStringList names;
    const core::Json list = rules();
    const core::Json& sites = core::RemoteConfig::current().popularSites;
    if (!sites.is_array()) return names;
    for (const auto& site : sites) {
        if (site.is_object() && !popularSiteHidden(site, list)) names << ruleName(site);
    }
    return names;
}

// Replaces the current mode's whole list and leaves the other modes alone. A shared value that is
// not an object is first replaced by an empty one, so that the list can be stored under its key.
void DomainRulesEditor::storeRules(core::Json list) {
    SplitRouteRules& sets = splitRouteRules();
    if (!sets.is_object()) sets = core::Json::object();
    sets[core::toStd(mode_)] = std::move(list);
}

void DomainRulesEditor::rebuild() {
    clearRulesColumn(rowsLayout_);
    clearRulesColumn(sitesLayout_);
    const core::Json list = rules();
    if (!list.empty()) {
        rowsLayout_->addWidget(
            rulesHeading(QStringLiteral("split_routing_selected_domain_rules"), rows_));
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The row's remove button keeps this position, so every change to the list has to be
            // followed by a rebuild; otherwise the buttons would point at other rules.
            rowsLayout_->addWidget(ruleRow(static_cast<int>(i), list[i]));
        }
    }
    rows_->setVisible(!list.empty());
    errorRow_->setVisible(errorVisible_);
    error_->setText(errorVisible_ ? rulesText(errorKey_) : QString());
    const core::Json& sites = core::RemoteConfig::current().popularSites;
    if (sites.is_array()) {
        for (std::size_t i = 0; i < sites.size(); ++i) {
            if (!sites[i].is_object() || popularSiteHidden(sites[i], list)) continue;
            // The index counts hidden sites too, because `popularSiteRow` compares it with the
            // loader's `loadingIndexes()`. If the first of three sites is hidden, the two rows get
            // 1 and 2.
            sitesLayout_->addWidget(popularSiteRow(static_cast<int>(i), sites[i], list));
        }
    }
}

// Builds both kinds of row. With `adds` true it is an offered site with an add button and a title
// cut at 240 pixels; otherwise it is a stored rule with its full title, a line for its kind when
// there is one, and a remove button. The row is itself a button, so a click beside the inner
// button opens the description.
QWidget* DomainRulesEditor::rowFrame(int index, const core::Json& entry, bool loading, bool adds,
                                     std::function<void()> action) {
    const auto& translator = core::Translator::instance();
    auto* row = new QPushButton;
    row->setFlat(true);
    row->setObjectName(adds ? QStringLiteral("popularSiteRow") : QStringLiteral("ruleRow"));
    const QString title = ruleTitle(entry, translator);
    row->setAccessibleName(title);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 4, 4, 4);
    const QString logo = entry.is_object() ? core::jsonString(entry, "logo") : QString();
    line->addWidget(siteIcon(logo, loading));
    auto* texts = new QVBoxLayout;
    auto* name = ui_kit::plainLabel(row);
    name->setObjectName(QStringLiteral("ruleTitle"));
    name->setText(adds ? name->fontMetrics().elidedText(title, Qt::ElideRight, 240) : title);
    texts->addWidget(name);
    const QString kind = adds ? QString() : ruleKindLine(entry, translator);
    if (!kind.isEmpty()) {
        auto* second = ui_kit::plainLabel(kind, row);
        second->setObjectName(QStringLiteral("ruleKindLine"));
        second->setStyleSheet(QStringLiteral("font-size: 11px; color: #808080;"));
        texts->addWidget(second);
    }
    line->addLayout(texts, 1);
    auto* button =
        adds ? rulesGlyphButton(kRuleAddGlyph, kRuleAddColor,
                                rulesText(QStringLiteral("split_routing_add_rule_title")), row)
             : rulesGlyphButton(kRuleRemoveGlyph, kRuleRemoveColor,
                                rulesText(QStringLiteral("delete")), row);
    button->setObjectName(adds ? QStringLiteral("addPopularSite") : QStringLiteral("removeRule"));
    button->setProperty("rowIndex", index);
    connect(button, &QPushButton::clicked, this, std::move(action));
    line->addWidget(button);
    // A push button takes its size hint from its own text and icon, not from a layout placed
    // inside it, so the height is given here: 32 + 12 = 44 pixels.
    row->setMinimumHeight(kRuleIconSize + 12);
    // `entry` may refer to the list local to `rebuild`, so the click handler keeps the finished
    // text and not the reference.
    const QString description = ruleDescription(entry, translator);
    connect(row, &QPushButton::clicked, this,
            [this, description] { showRuleDescription(description); });
    return row;
}

QWidget* DomainRulesEditor::ruleRow(int index, const core::Json& rule) {
    const bool loading = loadingRuleNames_.contains(ruleName(rule));
    return rowFrame(index, rule, loading, false, [this, index] { removeRule(index); });
}

QWidget* DomainRulesEditor::popularSiteRow(int index, const core::Json& site, const core::Json&) {
    const bool loading = siteLogos_->loadingIndexes().contains(index);
    const QString name = ruleName(site);
    // The action keeps the name, not the index: `addPopularSite` looks the site up again, so a
    // config that changed since the row was built cannot make it add a different one.
    return rowFrame(index, site, loading, true, [this, name] { addPopularSite(name); });
}

void DomainRulesEditor::addTypedRule() {
    // Both refusals below return before `entry_` is cleared, so the typed text stays there to be
    // corrected.
    const QString name = typedRuleName(entry_->text());
    if (name.isEmpty()) {
        showRuleError(QStringLiteral("required_field_empty"));
        return;
    }
    core::Json list = rules();
    if (ruleSetHasName(list, name, Qt::CaseInsensitive)) {
        showRuleError(QStringLiteral("duplicate_entry_msg"));
        return;
    }
    // The entry is accepted, so an error still on show goes now and its timer must not fire later.
    errorVisible_ = false;
    errorKey_.clear();
    errorTimer_->stop();
    list.insert(list.begin(), typedRule(name, selectedKind_));
    storeRules(std::move(list));
    // Marked before the rebuild so that the new row starts with a spinner; `storeRuleLogoIn` takes
    // the mark away again.
    loadingRuleNames_.append(name);
    rebuild();
    if (auto client = core::services().share<service::ApiClient>()) {
        // The fetch can finish after the editor is gone or has switched modes. The `QPointer` is
        // null in the first case, and the copied `mode` names the right list in the second.
        QPointer<DomainRulesEditor> self(this);
        core::spawnGuarded(engagement::fetchSiteLogo(core::Translator::instance(), *client, 0, name,
                                                     [self, mode = mode_, name](QString logo, int) {
                                                         if (self)
                                                             self->storeRuleLogoIn(mode, logo,
                                                                                   name);
                                                     }));
    } else {
        // Without a client there is nothing to fetch: the empty logo just ends the loading state
        // and keeps the rule.
        storeRuleLogo(QString(), name);
    }
    entry_->clear();
    if (onChange_) onChange_();
}

void DomainRulesEditor::storeRuleLogo(const QString& logo, const QString& name) {
    storeRuleLogoIn(mode_, logo, name);
}

void DomainRulesEditor::storeRuleLogoIn(const QString& mode, const QString& logo,
                                        const QString& name) {
    // Done before the checks, so that the spinner ends on every path, a failed fetch with an empty
    // logo included.
    loadingRuleNames_.removeAll(name);
    if (logo.isEmpty()) {
        rebuild();
        return;
    }
    SplitRouteRules& sets = splitRouteRules();
    const std::string key = core::toStd(mode);
    // The sets may have changed while the fetch ran, so the list is checked again before it is
    // edited in place.
    if (!sets.is_object() || !sets.contains(key) || !sets[key].is_array()) {
        rebuild();
        return;
    }
    // Searched by name because the rule's position may have shifted during the fetch; a rule
    // removed meanwhile is not found and nothing is written.
    for (auto& rule : sets[key]) {
        if (rule.is_object() && ruleName(rule) == name) {
            rule["logo"] = core::toStd(logo);
            break;
        }
    }
    rebuild();
    if (onChange_) onChange_();
}

void DomainRulesEditor::addPopularSite(const QString& name) {
    core::Json list = rules();
    // A rule of the same name in another case keeps the site offered: say why it is not added.
    if (ruleSetHasName(list, name, Qt::CaseInsensitive)) {
        showRuleError(QStringLiteral("duplicate_entry_msg"));
        return;
    }
    const core::Json& sites = core::RemoteConfig::current().popularSites;
    if (!sites.is_array()) return;
    const auto site = std::find_if(sites.begin(), sites.end(), [&name](const core::Json& entry) {
        return entry.is_object() && ruleName(entry) == name;
    });
    if (site == sites.end()) return;
    // The whole config entry is copied to the front, so a "logo" it carries comes along without a
    // fetch.
    list.insert(list.begin(), *site);
    storeRules(std::move(list));
    if (onChange_) onChange_();
    rebuild();
}

void DomainRulesEditor::removeRule(int index) {
    const SplitRouteRules& sets = splitRouteRules();
    const std::string key = core::toStd(mode_);
    if (!sets.is_object() || !sets.contains(key) || !sets[key].is_array()) return;
    core::Json list = sets[key];
    // The index was fixed when the row was built, so it is checked against the list as it is now.
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return;
    // Read before the erase, since the name is still needed to drop the rule's loading mark.
    const QString name = ruleName(list[static_cast<std::size_t>(index)]);
    list.erase(list.begin() + index);
    storeRules(std::move(list));
    loadingRuleNames_.removeAll(name);
    if (onChange_) onChange_();
    rebuild();
}

// Repeating the error already on show changes nothing and does not prolong its 3 seconds; a
// different one replaces it and gets the full time.
void DomainRulesEditor::showRuleError(const QString& key) {
    if (errorVisible_ && errorKey_ == key) return;
    errorTimer_->stop();
    errorVisible_ = true;
    errorKey_ = key;
    rebuild();
    errorTimer_->start();
}

void DomainRulesEditor::showRuleDescription(const QString& text) {
    auto* router = core::AppRouter::current();
    if (!router) return;
    auto* box = ui_kit::plainLabel(text);
    box->setObjectName(QStringLiteral("ruleDescription"));
    box->setWordWrap(true);
    box->setFixedWidth(kRuleDescriptionWidth);
    box->setMargin(20);
    box->setAutoFillBackground(true);
    // The navigator and the widget are parameters, not captures: a coroutine copies its parameters
    // into its frame, while the captures would vanish with this temporary lambda at the end of the
    // statement, with the task still waiting.
    core::spawnGuarded([](core::Navigator* navigator, QWidget* dialog) -> QCoro::Task<> {
        auto shown = ui_kit::DialogOverlay::present(*navigator, dialog);
        co_await shown;
    }(&router->rootNavigator(), box));
}

// Picks a spinner while loading, else the decoded logo, else the default glyph, which also stands
// in for a logo that cannot be decoded. Whichever it is gets the same fixed square of 32 pixels,
// so the titles beside it line up.
QWidget* DomainRulesEditor::siteIcon(const QString& logo, bool loading) {
    const bool dark = ui_kit::currentTheme().isDark();
    QWidget* icon = nullptr;
    if (loading) {
        icon = new ui_kit::CircularSpinner(kRuleIconSize / 2, 2, dark ? Qt::white : Qt::black);
    } else if (!logo.isEmpty()) {
        QImage image;
        if (image.loadFromData(logoImageData(logo))) {
            auto* picture = ui_kit::plainLabel();
            // The proportions are kept: a 64 by 32 logo becomes 32 by 16 and is centred in the
            // square.
            picture->setPixmap(QPixmap::fromImage(image.scaled(
                kRuleIconSize, kRuleIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            picture->setAlignment(Qt::AlignCenter);
            icon = picture;
        } else {
            rulesEditorLog.warning(QStringLiteral("a site logo could not be decoded"));
        }
    }
    if (!icon) {
        icon = ui_kit::MaterialIcons::label(kRuleDefaultGlyph, kRuleGlyphSize,
                                            dark ? Qt::white : Qt::black);
    }
    icon->setObjectName(loading ? QStringLiteral("siteIconLoading") : QStringLiteral("siteIcon"));
    icon->setFixedSize(kRuleIconSize, kRuleIconSize);
    return icon;
}

}  // namespace kestro::connection
