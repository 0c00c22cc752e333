#pragma once

#include <QFrame>
#include <QPointer>
#include <QStringList>

#include <optional>

class QLabel;
class QPushButton;
class QVariantAnimation;
class QVBoxLayout;

namespace kestro::service {
class ApiException;
}
namespace kestro::ui_kit {
struct AppDialogOptions;
}

namespace kestro::account {

class UserModel;

// The frame of one section of the account management page: a card with the title and the
// "update"/"cancel" button, the current value, the form while it is open, and a line of
// description. It owns the section's busy flag, which its progress buttons share.
class AccountSection : public QFrame {
    Q_OBJECT
public:
    AccountSection(UserModel* model, const QString& title, QWidget* parent = nullptr);

    [[nodiscard]] bool editing() const { return editing_; }
    [[nodiscard]] bool busy() const { return busy_; }
    [[nodiscard]] QPushButton* toggleButton() const { return toggle_; }
    [[nodiscard]] QLabel* valueLabel() const { return value_; }
    [[nodiscard]] QWidget* form() const { return form_; }

    // Closes the form and returns the section to its empty state.
    void reset();

protected:
    [[nodiscard]] UserModel* model() const { return model_; }
    [[nodiscard]] QVBoxLayout* formLayout() const { return formLayout_; }
    // Adds the description line under the form; the subclass calls it once it is built.
    void finishFrame(const QString& description);

    [[nodiscard]] virtual QString currentValue() const = 0;
    // Clears the section's own fields and flags; the frame has closed the form already.
    virtual void resetFields() = 0;
    // Gives the first field of the opened form the focus.
    virtual void focusFirstField() = 0;
    // Shows the state; subclasses extend it.
    virtual void render();

    // A 1 s animation for one `ProgressButton` of the section.
    [[nodiscard]] QVariantAnimation* newProgress();
    // Sets the busy flag and runs the button's animation forward (backward to stop).
    void startProgress(QVariantAnimation* progress);
    void stopProgress(QVariantAnimation* progress);
    void stopAllProgress();

    // Counts the section's resets: results of requests started before the last one are
    // dropped.
    [[nodiscard]] int generation() const { return generation_; }
    // Whether the section stands on a page of the navigation.
    [[nodiscard]] bool sectionShown() const;

    // The failure dialog: the first text of `titleKeys` in red over `message`.
    void showFailureDialog(const QStringList& titleKeys, const QString& message);
    void showSuccessDialog(const QStringList& titleKeys, const QStringList& messageKeys);
    // The text of a failure as the dialog shows it.
    [[nodiscard]] static QString failureMessage(const service::ApiException& error);

private:
    void onToggle();
    // Opens the dialog over the page, not awaited; nothing once the section is not shown.
    void presentDialog(ui_kit::AppDialogOptions options, bool withErrorImage);

    QPointer<UserModel> model_;
    QPushButton* toggle_;
    QLabel* value_;
    QWidget* form_;
    QVBoxLayout* formLayout_;
    QVBoxLayout* column_;
    QList<QVariantAnimation*> progress_;
    bool editing_ = false;
    bool busy_ = false;
    int generation_ = 0;
};

}  // namespace kestro::account
