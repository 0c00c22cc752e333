#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

namespace kestro::account {

struct PasswordFieldOptions {
    bool visible = false;  // the password shown in clear
    // Enter in the field.
    std::function<void(const QString& text)> onSubmitted;
    // The visibility button; none disables it. The page flips its flag and calls
    // `setPasswordVisible`.
    std::function<void()> onToggleVisibility;
};

// The password input of the account forms: a one-line field (object name
// "password_field", hint "placeholder_pass") obscured with "•" unless visible, in the
// accent colour, with an eye button ("password_visibility_button") at its end.
class PasswordField : public QWidget {
    Q_OBJECT
public:
    explicit PasswordField(PasswordFieldOptions options, QWidget* parent = nullptr);

    // The text holder and focus target the page works with.
    [[nodiscard]] QLineEdit* edit() const { return edit_; }
    [[nodiscard]] QToolButton* visibilityButton() const { return toggle_; }
    [[nodiscard]] QString text() const;
    void setText(const QString& text);

    [[nodiscard]] bool passwordVisible() const { return visible_; }
    void setPasswordVisible(bool visible);
    // Replaces the visibility action; none disables the button.
    void setToggleVisibility(std::function<void()> onToggle);

private:
    void showVisibility();

    PasswordFieldOptions options_;
    QLineEdit* edit_;
    QToolButton* toggle_;
    bool visible_;
};

// The password input with the page's options.
[[nodiscard]] PasswordField* passwordField(PasswordFieldOptions options, QWidget* parent = nullptr);

}  // namespace kestro::account
