/*
 * Probes the local ports on a press and presents the outcome as text in a dialog. The click starts
 * probeLocalPorts() as a detached coroutine; it waits for the probes, checks that the view is
 * still on a route, formats the text and passes it to showPortCheckDialog(), which opens on the
 * root navigator. The view may vanish during the wait, so it is held by a guarded pointer.
 */
#include "app/service/pages/port_check_button.h"

#include "app/core/base/guarded_spawn.h"
#include "app/service/pages/diagnostic_widgets.h"
#include "app/service/pages/view_presence.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace kestro::service {

namespace {

constexpr uint kPortCheckIcon = ui_kit::icons::kLan;
constexpr int kPortCheckIconSize = 18;

// Built without a parent; the caller hands it to DialogOverlay::present.
QWidget* portCheckDialog(const QString& text) {
    const auto& theme = ui_kit::currentTheme();
    auto* dialog = new QFrame;
    dialog->setObjectName(QStringLiteral("port_check_dialog"));
    // The id selector keeps the background and the rounded corners on the frame; a bare rule would
    // reach the child widgets too.
    dialog->setStyleSheet(
        QStringLiteral("#port_check_dialog { background: %1; border-radius: 8px; }")
            .arg(ui_kit::cssColor(theme.cardColor())));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 20, 20, 12);
    auto* title = ui_kit::plainLabel(QStringLiteral("Port check (127.0.0.1)"), dialog);
    ui_kit::TextStyle{18, QFont::Bold, theme.textColor()}.applyTo(title);
    column->addWidget(title);
    auto* result = new QLabel(dialog);
    result->setObjectName(QStringLiteral("port_check_result"));
    result->setTextFormat(Qt::RichText);
    // A line height of 1.4 needs rich text; the lines are digits and words only.
    QString html = text.toHtmlEscaped();
    // Escaping has to come before this step, or the inserted tags would be escaped and shown as
    // text. "a\nb" ends up as "a<br>b".
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    result->setText(
        QStringLiteral("<div style=\"font-family: monospace; line-height: 140%;\">%1</div>")
            .arg(html));
    result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Assistive tools get the plain text, without the markup the label holds.
    result->setAccessibleName(text);
    result->setStyleSheet(QStringLiteral("color: %1;").arg(ui_kit::cssColor(theme.textColor())));
    column->addWidget(result);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("port_check_close"));
    close->setFlat(true);
    close->setStyleSheet(QStringLiteral("color: %1;").arg(ui_kit::cssColor(theme.accentColor())));
    QObject::connect(close, &QPushButton::clicked, dialog,
                     [dialog] { ui_kit::DialogOverlay::closeFrom(dialog, std::nullopt); });
    row->addWidget(close);
    column->addLayout(row);
    return dialog;
}

}  // namespace

PortCheckButton::PortCheckButton(PortCheckLimits limits, QWidget* parent)
    : QPushButton(parent), limits_(std::move(limits)) {
    setObjectName(QStringLiteral("port_check_button"));
    setText(QStringLiteral("Check Ports"));
    setFlat(true);
    const auto& theme = ui_kit::currentTheme();
    setIcon(glyphIcon(kPortCheckIcon, kPortCheckIconSize, theme.accentColor()));
    setStyleSheet(QStringLiteral("color: %1;").arg(ui_kit::cssColor(theme.accentColor())));
    // The limits are passed by value, so a suspended probe doesn't depend on the button's member.
    connect(this, &QPushButton::clicked, this,
            [this] { core::spawnGuarded(probeLocalPorts(this, limits_)); });
}

QCoro::Task<> probeLocalPorts(QWidget* view, PortCheckLimits limits) {
    QPointer<QWidget> guard(view);
    auto probing = probeLocalPortSet(std::move(limits));
    const std::vector<PortProbe> probes = co_await probing;
    // The null test covers a view deleted during the probes, viewShown() one that still exists but
    // has left its route. In both cases the outcome is dropped without a dialog.
    if (!guard || !viewShown(guard)) co_return;
    auto shown = showPortCheckDialog(portCheckText(probes), guard);
    co_await shown;
}

QCoro::Task<> showPortCheckDialog(QString text, QWidget* view) {
    core::Navigator* navigator = dialogNavigator();
    // Without a router there is nothing to open on; the task completes at once.
    if (!navigator) co_return;
    auto presented = ui_kit::DialogOverlay::present(*navigator, portCheckDialog(text),
                                                    {.barrierDismissible = true});
    co_await presented;
}

}  // namespace kestro::service
