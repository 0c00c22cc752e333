#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace kestro::core {

class Navigator;
class PageStack;

// The router of the application root. For now it only holds the root navigator, the one
// every dialog and modal page is pushed on.
class AppRouter : public QObject {
    Q_OBJECT
public:
    // The root navigator draws into `host`.
    explicit AppRouter(QWidget* host, QObject* parent = nullptr);
    ~AppRouter() override;

    [[nodiscard]] Navigator& rootNavigator();

    // The router of the calling thread's execution context; null before the root built one.
    [[nodiscard]] static AppRouter* current();

private:
    PageStack* root_;
};

}  // namespace kestro::core
