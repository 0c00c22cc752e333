#include "host/main_window.h"

#include "engine/engine_view.h"

namespace kestro::host {

namespace {
constexpr QSize kInitialSize(420, 720);
}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), engineView_(new engine::EngineView(this)) {
    setObjectName(QStringLiteral("mainWindow"));
    resize(kInitialSize);
    // Installing the engine view must not change the window's frame.
    const QRect frame = geometry();
    setCentralWidget(engineView_);
    setGeometry(frame);
}

}  // namespace kestro::host
