#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLineEdit;
class QListWidget;

namespace kestro::account {

struct EmailFieldOptions {
    QString hint;
    bool readOnly = false;  // grey fill, no editing
    QWidget* suffix = nullptr;
    // Called with the text at every change.
    std::function<void(const QString& text)> onChanged;
    // Enter that completed nothing.
    std::function<void(const QString& text)> onSubmitted;
};

// The e-mail input of every form: a one-line field (object name "email_field") that, once
// "@" is typed, lists the mail domains completing the text ("email_suggestions", at most
// 150 × 112, under the field). Arrow keys move the highlighted row; Enter or a tap on a
// row completes the address (the typed part before "@" is kept) and stays in the field;
// Enter with nothing to complete submits. The domains are read when the field is made.
class EmailField : public QWidget {
    Q_OBJECT
public:
    explicit EmailField(EmailFieldOptions options, QWidget* parent = nullptr);
    ~EmailField() override;

    // The text holder and focus target the page works with.
    [[nodiscard]] QLineEdit* edit() const { return edit_; }
    [[nodiscard]] QString text() const;
    void setText(const QString& text);

    [[nodiscard]] const QStringList& domains() const { return domains_; }
    [[nodiscard]] const QStringList& suggestions() const { return suggestions_; }
    // Shown under the field while there are suggestions; null before the first one.
    [[nodiscard]] QListWidget* suggestionList() const { return list_; }
    [[nodiscard]] bool suggestionsShown() const;
    // The highlighted row; -1 when none is shown.
    [[nodiscard]] int highlightedRow() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onTextChanged(const QString& text);
    void submit();
    void complete(const QString& domain);
    void showSuggestions();
    void hideSuggestions();
    void placeSuggestions();
    void moveHighlight(int step);
    QListWidget* ensureList();

    EmailFieldOptions options_;
    QLineEdit* edit_;
    QWidget* box_ = nullptr;
    QStringList domains_;
    QStringList suggestions_;
    QPointer<QListWidget> list_;
};

// The e-mail input with the page's options.
[[nodiscard]] EmailField* emailField(EmailFieldOptions options, QWidget* parent = nullptr);

}  // namespace kestro::account
