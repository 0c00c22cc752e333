#pragma once

#include <QObject>

#include <optional>

namespace kestro::core {
class PreferenceStore;
}

namespace kestro::engagement {

// The home screen's notice fields: how often the current notice was closed, the
// not-show-again box and whether the notice is on screen.
class HomeNoticeState : public QObject {
    Q_OBJECT
public:
    explicit HomeNoticeState(core::PreferenceStore* preferences, QObject* parent = nullptr);

    // Read from "homeNoticePopupCount" the first time it is needed (0 when missing).
    [[nodiscard]] int noticeCount();
    void setNoticeCount(int count);
    [[nodiscard]] bool dontShowAgain() const { return dontShowAgain_; }
    void setDontShowAgain(bool on);
    [[nodiscard]] bool noticeShowing() const { return noticeShowing_; }
    void setNoticeShowing(bool on) { noticeShowing_ = on; }
    [[nodiscard]] core::PreferenceStore* preferences() const { return preferences_; }

signals:
    void changed();

private:
    core::PreferenceStore* preferences_;
    std::optional<int> noticeCount_;
    bool dontShowAgain_ = false;
    bool noticeShowing_ = false;
};

}  // namespace kestro::engagement
