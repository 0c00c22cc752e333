#pragma once

#include <QMainWindow>

namespace kestro::engine {
class EngineView;
}

namespace kestro::host {

// The only window: it shows the engine's view, which the application draws into.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    [[nodiscard]] engine::EngineView* engineView() const { return engineView_; }

private:
    engine::EngineView* engineView_;
};

}  // namespace kestro::host
