/*
 * Fills the options of the general app dialog for one notice and lets the dialog's checkbox write
 * to the HomeNoticeState.
 */
#include "app/engagement/home_notice_dialog.h"

#include "app/core/config/translator.h"

#include <QPointer>

namespace kestro::engagement {

namespace {

QString homeNoticeText(const char* key) {
    return core::Translator::instance().translate(QString::fromLatin1(key));
}

}  // namespace

HomeNoticeDialog::HomeNoticeDialog(const HomeNotice& notice, HomeNoticeState* state,
                                   QWidget* parent)
    : ui_kit::AppDialog(optionsFor(notice, state), parent) {
    setObjectName(QStringLiteral("homeNoticeDialog"));
}

// Static because it runs before the base class is constructed from its result, when no member may
// be used yet.
ui_kit::AppDialogOptions HomeNoticeDialog::optionsFor(const HomeNotice& notice,
                                                      HomeNoticeState* state) {
    ui_kit::AppDialogOptions options;
    options.title = homeNoticeText("notice_home_title");
    options.message = notice.text;
    options.buttonLabel = homeNoticeText(notice.canOpen ? "popup_redirect" : "popup_dismiss");
    options.showClose = notice.canOpen;
    options.checkboxValue = state ? state->dontShowAgain() : false;
    options.checkboxLabel = homeNoticeText("not_show_again");
    // The state may be destroyed while the dialog is open; a tick made after that is dropped.
    QPointer<HomeNoticeState> alive(state);
    options.onCheckboxChanged = [alive](bool on) {
        if (alive) alive->setDontShowAgain(on);
    };
    return options;
}

}  // namespace kestro::engagement
