#pragma once

#include "gallery/gallery_options.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <vector>

namespace kestro::core {
class Navigator;
}

namespace kestro::gallery {

// One standard dialog with sample texts in the current language.
struct SampleDialog {
    QString name;  // the gallery row, such as "appDialog"
    // Opens the dialog on `navigator` (pushing its route at once); the task ends when the
    // route is popped.
    std::function<QCoro::Task<>(core::Navigator* navigator)> open;
    // The route screen that opens the dialog, shown below it, and the state it is met in.
    QString host = QStringLiteral("home");
    GalleryState state = GalleryState::SignedIn;
};

// The interface kit's standard dialogs (message, message with its extras, question, loading
// with and without its option), the start-up's consent question, the phone input's country
// selector, the home notice, a full-screen ad, the plan-expired and check-in messages, the
// diagnostics panel, and the chat's message menu, attachment sheet and image and video viewers.
[[nodiscard]] std::vector<SampleDialog> sampleDialogs();

}  // namespace kestro::gallery
