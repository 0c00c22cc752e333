/*
 * Builds the not-found screen and installs it as the `notFoundScreen` hook. The body is assembled
 * first and handed to the base page together with the title options. Body, button and title take
 * their text inside `followLanguage` callbacks that read the translator again on each run.
 */
#include "app/core/routing/pages/not_found_page.h"

#include "app/core/config/language_follower.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/route_hooks.h"
#include "app/ui_kit/plain_text.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestro::core {

namespace {

// The widgets start without a parent: adding them to the layout installed on `column` makes
// `column` their parent, and `setWidget` then gives `column` to the scroll area.
QWidget* buildBody() {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(0);
    auto* body = ui_kit::plainLabel();
    body->setObjectName(QStringLiteral("notFoundBodyLabel"));
    followLanguage(body, [body] {
        body->setText(Translator::instance().translate(QStringLiteral("error_404_body")));
    });
    body->setWordWrap(true);
    layout->addWidget(body);
    layout->addSpacing(50);
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("returnHomeButton"));
    followLanguage(button, [button] {
        button->setText(Translator::instance().translate(QStringLiteral("return_home")));
    });
    button->setFlat(true);
    QFont font = button->font();
    font.setBold(true);
    font.setPointSize(16);
    button->setFont(font);
    // The router is looked up at click time, so the page can be built before one exists; with
    // none, the click does nothing.
    QObject::connect(button, &QPushButton::clicked, button, [] {
        if (auto* router = AppRouter::current()) router->go(kHomeLocation);
    });
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    scroll->setWidget(column);
    return scroll;
}

ui_kit::AppPageOptions options() {
    ui_kit::AppPageOptions o;
    o.titleText = Translator::instance().translate(QStringLiteral("error_404"));
    return o;
}

}  // namespace

// The title label belongs to the base page and is found by its object name. If no label has that
// name, the title keeps the text from `options()`.
NotFoundPage::NotFoundPage(QWidget* parent) : AppPage(buildBody(), options(), parent) {
    setObjectName(QStringLiteral("notFoundPage"));
    if (auto* title = findChild<QLabel*>(QStringLiteral("pageTitle"))) {
        followLanguage(title, [title] {
            title->setText(Translator::instance().translate(QStringLiteral("error_404")));
        });
    }
}

void registerNotFoundPage() {
    // Each call creates a fresh page without a parent, so whoever asks for the screen has to take
    // it over.
    routeHooks().notFoundScreen = []() -> QWidget* { return new NotFoundPage; };
}

}  // namespace kestro::core
