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
                                     QWidget* parent, DomainRulesEditor* kept)
    : QWidget(parent), mode_(std::move(mode)), vpn_(controller) {
    setObjectName(QStringLiteral("routingRulesPanel"));
    const QColor accent = ui_kit::themeAccentColor(ui_kit::currentTheme());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (showModes) {
        auto* line = new QFrame(this);
        line->setObjectName(QStringLiteral("rulesPanelDivider"));
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(accent.name()));
        column->addWidget(line);
    }

    auto* header = new QPushButton(this);
    header->setObjectName(QStringLiteral("rulesPanelHeader"));
    header->setFlat(true);
    header->setAccessibleName(rulesPanelText(QStringLiteral("routing_mode_rules_title")));
    auto* row = new QHBoxLayout(header);
    auto* texts = new QVBoxLayout;
    auto* title =
        ui_kit::plainLabel(rulesPanelText(QStringLiteral("routing_mode_rules_title")), header);
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto* modeName = ui_kit::plainLabel(rulesPanelText(mode_ + QStringLiteral("_mode")), header);
    modeName->setObjectName(QStringLiteral("rulesPanelMode"));
    modeName->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(accent.name()));
    texts->addWidget(title);
    texts->addWidget(modeName);
    row->addLayout(texts, 1);
    row->addWidget(ui_kit::MaterialIcons::label(showModes ? kRulesPanelUnfolded : kRulesPanelFolded,
                                                kRulesPanelArrowSize, accent, header));
    header->setMinimumHeight(title->sizeHint().height() + modeName->sizeHint().height() + 16);
    connect(header, &QPushButton::clicked, this, [toggleModes] {
        if (toggleModes) toggleModes();
    });
    column->addWidget(header);

    const TunnelModes modes = availableTunnelModes();
    const TunnelModeInfo* info = findTunnelMode(modes, mode_);
    if (info && info->filter.contains(QLatin1String("domain"))) {
        if (kept && kept->mode() == mode_) {
            editor_ = kept;
            kept = nullptr;
            editor_->setParent(this);
            editor_->setOnChange([this] { saveSplitRouteRules(); });
            editor_->show();
        } else {
            editor_ = new DomainRulesEditor(
                mode_, [this] { saveSplitRouteRules(); }, this);
        }
        column->addWidget(editor_);
    }
    if (kept) kept->deleteLater();
}

DomainRulesEditor* RoutingRulesPanel::takeEditor() {
    DomainRulesEditor* editor = editor_;
    editor_ = nullptr;
    if (editor) {
        editor->setOnChange(nullptr);
        editor->hide();
        editor->setParent(nullptr);
    }
    return editor;
}

void RoutingRulesPanel::saveSplitRouteRules() {
    connection::saveSplitRouteRules();
    if (vpn_ && vpn_->connected) showRulesUpdateNotice();
}

void RoutingRulesPanel::showRulesUpdateNotice() {
    if (noticeShowing_) return;
    noticeShowing_ = true;
    auto* bar = ui_kit::SnackBar::show(
        window(), rulesPanelText(QStringLiteral("routing_rules_update_notice")),
        kRulesNoticeDuration);
    QPointer<RoutingRulesPanel> self(this);
    connect(bar, &QObject::destroyed, this, [self] {
        if (self) self->noticeShowing_ = false;
    });
}

}  // namespace kestro::connection
