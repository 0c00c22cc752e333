#pragma once

#include <QCoroTask>
#include <QSize>

class QWidget;

namespace kestro::platform {

// The window plug-in: the application's view of the host's main window.
class WindowService {
public:
    virtual ~WindowService() = default;
    virtual QCoro::Task<> ensureInitialized() = 0;
    // Sets the size without moving the window and without animation.
    virtual QCoro::Task<> setBounds(QSize size) = 0;
    virtual QCoro::Task<> setMinimumSize(QSize size) = 0;
    virtual QCoro::Task<> setMaximumSize(QSize size) = 0;
};

// Over the top-level window of the engine view (none: every call does nothing).
class QtWindowService : public WindowService {
public:
    explicit QtWindowService(QWidget* anyWidgetOfTheWindow);
    QCoro::Task<> ensureInitialized() override;
    QCoro::Task<> setBounds(QSize size) override;
    QCoro::Task<> setMinimumSize(QSize size) override;
    QCoro::Task<> setMaximumSize(QSize size) override;

private:
    QWidget* window() const;
    QWidget* widget_;
};

}  // namespace kestro::platform
