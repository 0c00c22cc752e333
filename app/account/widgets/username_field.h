#pragma once

#include "app/platform/clipboard.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

namespace kestro::account {

struct UsernameFieldOptions {
    QString hint;
    bool readOnly = false;  // a faint fill, no editing; copying stays possible
    std::function<void(const QString& text)> onChanged;
    // Enter in the field.
    std::function<void(const QString& text)> onSubmitted;
};

// The user-name input of the sign-up pages: a one-line field ("username_field") whose typed
// text is lower-cased as it comes (the cursor and selection stay where they were), and a
// copy button ("username_copy_button") that puts the text on the clipboard.
class UsernameField : public QWidget {
    Q_OBJECT
public:
    explicit UsernameField(UsernameFieldOptions options, QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* edit() const { return edit_; }
    [[nodiscard]] QToolButton* copyButton() const { return copy_; }
    [[nodiscard]] QString text() const;
    void setText(const QString& text);

private:
    void lowerTyped(const QString& text);

    UsernameFieldOptions options_;
    QLineEdit* edit_;
    QToolButton* copy_;
    platform::QtClipboard clipboard_;
};

[[nodiscard]] UsernameField* usernameField(UsernameFieldOptions options, QWidget* parent = nullptr);

}  // namespace kestro::account
