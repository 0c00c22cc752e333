#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kestro::connection {

// What the home screen asks of the start-up around it.
struct HomeScreenHooks {
    // (Re)starts the retry timer held in the slot while no host answered.
    std::function<void(QPointer<QTimer>& slot, QObject* owner)> startRetryTimer;
    // A silent reload when no host is valid.
    std::function<void()> reloadIfNoValidHost;
    // Once after the first frame: the notice of a plan about to run out.
    std::function<void(QWidget* homeScreen)> showExpiryNotice;
};

// The screen of the routes "home" and "/home". It holds the start-up retry timer and
// reloads when the app comes back to the front without a working host.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(HomeScreenHooks hooks, QWidget* parent = nullptr);

    [[nodiscard]] QTimer* retryTimer() const { return retryTimer_; }

private:
    void onApplicationStateChanged(Qt::ApplicationState state);

    HomeScreenHooks hooks_;
    QPointer<QTimer> retryTimer_;
    bool inFront_ = true;
};

}  // namespace kestro::connection
