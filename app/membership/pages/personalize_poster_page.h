/*
 * Declares a panel that edits two texts, with the options struct that carries its strings and its
 * two callbacks. The public side reads the texts, replaces them through setTexts, and opens or
 * folds the panel.
 */
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace kestro::membership {

struct PersonalizePosterOptions {
    QString kind;
    QString signature;
    QString message;
    // Both callbacks are empty in a default-built options value, and calling an empty
    // std::function throws std::bad_function_call, so test one before calling it.
    std::function<void()> onChange;
    std::function<void()> onReset;
};

// The collapsible panel in which the user edits the poster's signature and message.
class PersonalizePosterPage : public QWidget {
    Q_OBJECT
public:
    explicit PersonalizePosterPage(PersonalizePosterOptions options, QWidget* parent = nullptr);

    [[nodiscard]] QString signature() const;
    [[nodiscard]] QString message() const;
    // Replaces the texts without calling the change callback.
    void setTexts(const QString& signature, const QString& message);

    [[nodiscard]] bool isExpanded() const;
    void setExpanded(bool expanded);
    [[nodiscard]] QLineEdit* signatureEdit() const { return signature_; }
    [[nodiscard]] QPlainTextEdit* messageEdit() const { return message_; }

private:
    QWidget* buildContent();
    void refreshClearButtons();
    void changed();

    PersonalizePosterOptions options_;
    // The child pointers start null, so nothing may go through them before they are assigned.
    QToolButton* header_ = nullptr;
    QWidget* content_ = nullptr;
    QLineEdit* signature_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    QToolButton* clearSignature_ = nullptr;
    QToolButton* clearMessage_ = nullptr;
    bool settingTexts_ = false;
};

}  // namespace kestro::membership
