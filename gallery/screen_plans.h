#pragma once

#include "gallery/gallery_options.h"
#include "gallery/picture_flags.h"

#include <QList>
#include <QString>

namespace kestro::gallery {

// How the gallery shows one route screen: the states a person meets it in, and what the
// world's data should make visible on it once it is loaded.
struct ScreenPlan {
    QString name;  // the route table's name
    QList<GalleryState> states;
    QList<ExpectedContent> content;
};

// The table of every screen the gallery knows. A registered screen without a row is shown
// signed in, with nothing expected of it.
[[nodiscard]] const QList<ScreenPlan>& screenPlans();
[[nodiscard]] ScreenPlan screenPlan(const QString& name);

}  // namespace kestro::gallery
