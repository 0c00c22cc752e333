#pragma once

#include "app/core/base/json.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

namespace kestro::engagement {

// The title or preview text of a message: tags dropped when it holds HTML, white space
// runs made one space, trimmed.
[[nodiscard]] QString inAppMessagePlainText(const QString& text);

// One in-app message: title, date, divider and text, HTML where the server sent it; with a
// route, a tap on the content opens it.
class InAppMessagePage : public QWidget {
    Q_OBJECT
public:
    explicit InAppMessagePage(core::Json message,
                              std::optional<QDateTime> accountStart = std::nullopt,
                              QWidget* parent = nullptr);

    [[nodiscard]] const core::Json& message() const { return message_; }
    // Opens the message's route; nothing without one.
    void openMessageRoute();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildContent(const std::optional<QDateTime>& accountStart);
    void watchTaps(QWidget* root);
    // Whether a release at `at` on `watched` falls on a link of an HTML text.
    [[nodiscard]] static bool onHtmlLink(QObject* watched, QPoint at);

    core::Json message_;
    QString route_;
    // The release of the current press was seen: a release that a child ignores reaches
    // its parents too, and is still one tap.
    bool tapSeen_ = true;
};

}  // namespace kestro::engagement
