#pragma once

#include <QWidget>

#include <functional>

class QStackedLayout;

namespace kestro::engine {

// The surface the host's window shows and the application draws into. The application
// installs its root view once; the view fills the engine view.
class EngineView : public QWidget {
    Q_OBJECT
public:
    explicit EngineView(QWidget* parent = nullptr);

    // Replaces whatever the application showed before; the view takes ownership.
    void setRootView(QWidget* root);
    [[nodiscard]] QWidget* rootView() const;

    // Runs the application's entry on the next turn of the event loop, so that the host
    // finishes registering its channels and plug-ins first.
    void runEntry(std::function<void()> entry);

signals:
    void rootViewChanged();

private:
    QStackedLayout* layout_;
};

}  // namespace kestro::engine
