#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kestro::engagement {
class HomeNoticeState;
}

namespace kestro::connection {

// What the home screen asks of the start-up around it.
struct HomeScreenHooks {
    // (Re)starts the retry timer held in the slot while no host answered.
    std::function<void(QPointer<QTimer>& slot, QObject* owner)> startRetryTimer;
    // A silent reload when no host is valid.
    std::function<void()> reloadIfNoValidHost;
};

// The screen of the routes "home" and "/home". It holds the start-up retry timer, reloads
// when the app comes back to the front without a working host, and shows the server's home
// notice after its first frame and on each return to the front.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(HomeScreenHooks hooks, QWidget* parent = nullptr);

    [[nodiscard]] QTimer* retryTimer() const { return retryTimer_; }
    [[nodiscard]] engagement::HomeNoticeState& noticeState() const { return *notice_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onApplicationStateChanged(Qt::ApplicationState state);
    void showNoticeWhenHomeIsCurrent();

    HomeScreenHooks hooks_;
    QPointer<QTimer> retryTimer_;
    engagement::HomeNoticeState* notice_;
    bool inFront_ = true;
    bool firstFrameSeen_ = false;
};

}  // namespace kestro::connection
