#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace kestro::core {
class Navigator;
}

namespace kestro::ui_kit {

// One piece of work the user waits for: it opens at most one loading dialog and closes
// it when the work ends. created -> shown -> closed -> disposed.
class LoadingGuard : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool closed READ closed NOTIFY closedChanged)
public:
    using QObject::QObject;

    [[nodiscard]] bool closed() const { return closed_; }
    [[nodiscard]] bool shown() const { return shown_; }
    [[nodiscard]] bool disposed() const { return disposed_; }

    void markShown() { shown_ = true; }
    void setClosed();
    // Once only; after it the closed flag no longer notifies.
    void dispose();

signals:
    void closedChanged(bool closed);

private:
    bool closed_ = false;
    bool shown_ = false;
    bool disposed_ = false;
};

// Opens the loading dialog on `navigator` unless the guard was shown or disposed (then it
// completes at once with none). True when the user pressed the `option` button.
QCoro::Task<std::optional<bool>> showLoading(LoadingGuard& guard, core::Navigator& navigator,
                                             std::optional<QString> message = std::nullopt,
                                             std::optional<QString> option = std::nullopt);
// Ends the work: the dialog closes itself once it is the current route.
void hideLoading(LoadingGuard& guard);

}  // namespace kestro::ui_kit
