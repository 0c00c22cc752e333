#pragma once

#include "host/ui_stall_trace.h"

#include <QApplication>

#include <memory>

namespace kestro::host {

// The program's application object: a QApplication that, when KESTRO_UI_TRACE is set, times
// every event it delivers on the UI thread and writes the ones above the limit to stderr.
class TracedApplication : public QApplication {
    Q_OBJECT

public:
    TracedApplication(int& argc, char** argv);
    ~TracedApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::unique_ptr<UiStallTrace> trace_;
};

}  // namespace kestro::host
