/*
 * Builds the foldable header of a split mode and, beneath it, the editor of that mode's domain
 * rules. A click on the header only calls the page's callback; the page answers through
 * setShowModes(), which moves the divider and arrow. Mode changes run through showEditorOfMode(),
 * which reuses one editor for every domain mode. The editor's save callback leads back to
 * saveSplitRouteRules(), which stores the rules and may raise a notice.
 */
#include "app/connection/pages/routing_rules_panel.h"

#include "app/connection/pages/domain_rules_editor.h"
#include "app/connection/routing_modes.h"
#include "app/connection/split_rules.h"
#include "app/connection/vpn_controller.h"
#include "app/core/config/translator.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"
#include "app/ui_kit/snack_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace kestro::connection {

namespace {

constexpr auto kRulesNoticeDuration = std::chrono::seconds(3);
constexpr uint kRulesPanelFolded = ui_kit::icons::kExpandMore;
constexpr uint kRulesPanelUnfolded = ui_kit::icons::kExpandLess;
constexpr int kRulesPanelArrowSize = 24;

QString rulesPanelText(const QString& key) { return core::Translator::instance().translate(key); }

}  // namespace

RoutingRulesPanel::RoutingRulesPanel(QString mode, bool showModes,
                                     std::function<void()> toggleModes, VpnController* controller,
                                     QWidget* parent)
    : QWidget(parent), mode_(std::move(mode)), vpn_(controller), showModes_(showModes) {
    setObjectName(QStringLiteral("routingRulesPanel"));
    const QColor accent = ui_kit::themeAccentColor(ui_kit::currentTheme());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("rulesPanelDivider"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(accent.name()));
    line->setHidden(!showModes_);
    divider_ = line;
    column->addWidget(line);

    auto* header = new QPushButton(this);
    header->setObjectName(QStringLiteral("rulesPanelHeader"));
    header->setFlat(true);
    header_ = header;
    auto* row = new QHBoxLayout(header);
    auto* texts = new QVBoxLayout;
    title_ = ui_kit::plainLabel(header);
    title_->setStyleSheet(QStringLiteral("font-weight: bold;"));
    modeName_ = ui_kit::plainLabel(header);
    modeName_->setObjectName(QStringLiteral("rulesPanelMode"));
    modeName_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(accent.name()));
    texts->addWidget(title_);
    texts->addWidget(modeName_);
    row->addLayout(texts, 1);
    arrow_ = ui_kit::MaterialIcons::label(showModes_ ? kRulesPanelUnfolded : kRulesPanelFolded,
                                          kRulesPanelArrowSize, accent, header);
    arrow_->setObjectName(QStringLiteral("rulesPanelArrow"));
    row->addWidget(arrow_);
    // The panel's own flag stays as it is here, so the arrow turns only once setShowModes() is
    // called. An empty callback makes the click do nothing.
    connect(header, &QPushButton::clicked, this, [toggleModes] {
        if (toggleModes) toggleModes();
    });
    column->addWidget(header);
    // Both calls need the labels and layout built above: the first fills in the texts and header
    // height, the second may append the editor below the header.
    retranslate();
    showEditorOfMode();
}

DomainRulesEditor* RoutingRulesPanel::editor() const {
    // isHidden() tells whether the editor itself was hidden. isVisible() would also be false while
    // the panel or its window is not on screen.
    return editor_ && !editor_->isHidden() ? editor_ : nullptr;
}

void RoutingRulesPanel::setMode(const QString& mode) {
    if (mode == mode_) return;
    mode_ = mode;
    // The translation key is the mode name plus a suffix, such as
    // "split_proxy_domain_included_mode".
    modeName_->setText(rulesPanelText(mode_ + QStringLiteral("_mode")));
    showEditorOfMode();
}

void RoutingRulesPanel::setShowModes(bool showModes) {
    if (showModes == showModes_) return;
    showModes_ = showModes;
    divider_->setHidden(!showModes_);
    arrow_->setText(
        ui_kit::MaterialIcons::glyph(showModes_ ? kRulesPanelUnfolded : kRulesPanelFolded)
            .value_or(QString()));
}

void RoutingRulesPanel::retranslate() {
    const QString heading = rulesPanelText(QStringLiteral("routing_mode_rules_title"));
    header_->setAccessibleName(heading);
    title_->setText(heading);
    modeName_->setText(rulesPanelText(mode_ + QStringLiteral("_mode")));
    // A push button takes its size hint from its own text and icon, not from a layout placed
    // inside it, so the height is set from the two labels. Hints of 18 and 14 give 48 pixels. It
    // is computed after the texts are set because a translation can change the hints.
    header_->setMinimumHeight(title_->sizeHint().height() + modeName_->sizeHint().height() + 16);
    if (editor_) editor_->retranslate();
}

void RoutingRulesPanel::showEditorOfMode() {
    const TunnelModes modes = availableTunnelModes();
    const TunnelModeInfo* info = findTunnelMode(modes, mode_);
    // Both "domain_included" and "domain_excluded" match. A global mode has an empty filter and an
    // unlisted mode has no entry, so neither gets an editor.
    const bool domains = info && info->filter.contains(QLatin1String("domain"));
    if (domains && !editor_) {
        // The callback captures `this` without a guard; the editor is a child of the panel and is
        // destroyed with it.
        editor_ = new DomainRulesEditor(
            mode_, [this] { saveSplitRouteRules(); }, this);
        layout()->addWidget(editor_);
    }
    if (!editor_) return;
    // The editor moves to the new mode before it is shown, so the previous mode's rules do not
    // appear. While hidden it keeps its last domain mode.
    if (domains) editor_->setMode(mode_);
    editor_->setHidden(!domains);
}

void RoutingRulesPanel::saveSplitRouteRules() {
    // The namespace qualifier is needed: the plain name would find this method and recurse without
    // end.
    connection::saveSplitRouteRules();
    if (vpn_ && vpn_->connected) showRulesUpdateNotice();
}

void RoutingRulesPanel::showRulesUpdateNotice() {
    // One notice at a time: further saves while the bar exists add no second one.
    if (noticeShowing_) return;
    noticeShowing_ = true;
    auto* bar = ui_kit::SnackBar::show(
        window(), rulesPanelText(QStringLiteral("routing_rules_update_notice")),
        kRulesNoticeDuration);
    QPointer<RoutingRulesPanel> self(this);
    // The flag falls when the bar is destroyed, however it was closed, which lets the next save
    // show a notice again.
    connect(bar, &QObject::destroyed, this, [self] {
        if (self) self->noticeShowing_ = false;
    });
}

}  // namespace kestro::connection
