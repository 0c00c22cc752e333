#pragma once

#include "app/ui_kit/dialog_overlay.h"

#include <QColor>
#include <QCoroTask>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;

namespace kestro::core {
class Navigator;
}

namespace kestro::ui_kit {

struct AppDialogOptions {
    std::optional<QString> title;
    std::optional<QString> message;  // first paragraph when not empty
    QStringList paragraphs;
    QWidget* icon = nullptr;
    bool iconIsProgress = false;  // a progress ring: transparent frame, white text
    std::optional<QColor> titleColor;
    Qt::Alignment textAlign = Qt::AlignHCenter;
    std::optional<QString> buttonLabel;  // default: "popup_dismiss"
    bool hideButton = false;
    bool fullWidthButton = false;
    bool showClose = false;
    QWidget* footer = nullptr;
    std::vector<QWidget*> customContent;
    std::optional<bool> checkboxValue;
    std::optional<QString> checkboxLabel;
    std::function<void(bool)> onCheckboxChanged;
};

// The standard message: picture, title, paragraphs, one main button and optional extras.
// The main button closes it with true, the close cross with no result.
class AppDialog : public QWidget {
    Q_OBJECT
public:
    explicit AppDialog(AppDialogOptions options, QWidget* parent = nullptr);

    // The paragraphs shown, in order: `message` first when it is not empty.
    [[nodiscard]] static QStringList paragraphsOf(const AppDialogOptions& options);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildContent();
    void placeClose();

    AppDialogOptions options_;
    QWidget* frame_ = nullptr;
    QWidget* close_ = nullptr;
    bool hasClose_;  // decided once, when the dialog is made
};

// Shows an `AppDialog` on `navigator` and waits for it: true from the main button, none
// otherwise.
QCoro::Task<std::optional<bool>> showAppDialog(core::Navigator& navigator, AppDialogOptions options,
                                               DialogPresentation presentation = {});

// On large screens, `view` inside a dialog box of at most 415 × 415; else `view` itself.
QWidget* dialogFrame(QWidget* view);

}  // namespace kestro::ui_kit
