#include "app/connection/pages/home_page.h"

#include "app/core/config/translator.h"
#include "app/ui_kit/app_page.h"

#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace kestro::connection {

namespace {

QWidget* buildBody() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    auto* title = new QLabel(core::Translator::instance().appDisplayName());
    title->setObjectName(QStringLiteral("homeTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addStretch(1);
    column->addWidget(title);
    column->addStretch(1);
    return body;
}

}  // namespace

HomePage::HomePage(HomeScreenHooks hooks, QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("homePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ui_kit::AppPageOptions options;
    options.showBack = false;
    layout->addWidget(new ui_kit::AppPage(buildBody(), options));

    if (hooks_.startRetryTimer) hooks_.startRetryTimer(retryTimer_, this);
    if (hooks_.showExpiryNotice) {
        QTimer::singleShot(0, this, [this] { hooks_.showExpiryNotice(this); });
    }
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &HomePage::onApplicationStateChanged);
}

void HomePage::onApplicationStateChanged(Qt::ApplicationState state) {
    const bool front = state == Qt::ApplicationActive;
    const bool resumed = front && !inFront_;
    inFront_ = front;
    if (!resumed) return;
    if (hooks_.reloadIfNoValidHost) hooks_.reloadIfNoValidHost();
    if (hooks_.startRetryTimer) hooks_.startRetryTimer(retryTimer_, this);
}

}  // namespace kestro::connection
