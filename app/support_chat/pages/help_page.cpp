#include "app/support_chat/pages/help_page.h"

#include "app/account/user_model.h"
#include "app/core/config/translator.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/pages/menu_entries.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace kestro::support_chat {

namespace {
constexpr int kHelpSidePadding = 16;
constexpr int kHelpEndPadding = 20;
}  // namespace

HelpPage::HelpPage(account::UserModel* user, QWidget* parent) : QWidget(parent), user_(user) {
    setObjectName(QStringLiteral("helpPage"));
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("helpMenuList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(kHelpSidePadding, kHelpEndPadding, kHelpSidePadding,
                               kHelpEndPadding);
    column->setSpacing(0);
    scroll->setWidget(content_);
    ui_kit::AppPageOptions options;
    options.titleText = core::Translator::instance().translate(QStringLiteral("help_title"));
    auto* page = new ui_kit::AppPage(scroll, std::move(options), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    connect(&core::Translator::instance(), &core::Translator::changed, this, &HelpPage::rebuild);
    if (user_) connect(user_, &account::UserModel::changed, this, &HelpPage::rebuild);
    rebuild();
}

void HelpPage::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    column->addWidget(ui_kit::menuBlocksView(ui_kit::helpMenuItems(this), content_));
    column->addStretch(1);
}

}  // namespace kestro::support_chat
