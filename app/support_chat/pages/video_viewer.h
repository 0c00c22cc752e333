#pragma once

#include "app/platform/video_player.h"
#include "app/support_chat/chat_strings.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QSlider;
class QToolButton;

namespace kestro::support_chat {

// A full-screen page playing one video: from a local file or an http(s) address.
class VideoViewer : public QWidget {
    Q_OBJECT
public:
    using PlayerFactory = std::function<std::unique_ptr<platform::VideoPlayer>()>;

    VideoViewer(QString address, ChatStrings strings, QWidget* parent = nullptr,
                PlayerFactory makePlayer = platform::createVideoPlayer);
    ~VideoViewer() override;

    [[nodiscard]] bool hasError() const { return state_.hasError; }
    [[nodiscard]] bool initialized() const { return state_.initialized; }
    [[nodiscard]] bool playing() const { return state_.playing; }
    [[nodiscard]] bool controlsVisible() const { return controlsVisible_; }
    [[nodiscard]] platform::VideoPlayer* player() const { return player_.get(); }
    // A tap on the picture area.
    void toggleControls();
    void togglePlayback();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showBuffered(int percent);
    QCoro::Task<> setUp(QUrl source);
    void onPlayerChanged();
    void render();

    QString address_;
    ChatStrings strings_;
    std::unique_ptr<platform::VideoPlayer> player_;
    platform::VideoPlayerState state_;
    bool controlsVisible_ = true;
    QLabel* status_;
    QWidget* spinner_;
    QWidget* picture_ = nullptr;
    QToolButton* playButton_;
    QSlider* progress_;
    int shownBufferedPercent_ = -1;  // the share of the video the progress bar shows as arrived
    QToolButton* closeButton_;
};

}  // namespace kestro::support_chat
