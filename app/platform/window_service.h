#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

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
    // What the tray needs; a window service without a window does nothing.
    virtual QCoro::Task<> show() { co_return; }
    virtual QCoro::Task<> hide() { co_return; }
    virtual QCoro::Task<bool> isVisible() { co_return false; }
    virtual QCoro::Task<> destroy() { co_return; }
    virtual QCoro::Task<> setTitle(QString title) {
        Q_UNUSED(title);
        co_return;
    }
};

// Over the top-level window of the engine view (none: every call does nothing).
class QtWindowService : public WindowService {
public:
    explicit QtWindowService(QWidget* anyWidgetOfTheWindow);
    QCoro::Task<> ensureInitialized() override;
    QCoro::Task<> setBounds(QSize size) override;
    QCoro::Task<> setMinimumSize(QSize size) override;
    QCoro::Task<> setMaximumSize(QSize size) override;
    QCoro::Task<> show() override;
    QCoro::Task<> hide() override;
    QCoro::Task<bool> isVisible() override;
    QCoro::Task<> destroy() override;
    QCoro::Task<> setTitle(QString title) override;

private:
    QWidget* window() const;
    QPointer<QWidget> widget_;
};

}  // namespace kestro::platform
