/*
 * Loads the shared test data into a service: a fixed table orders the areas, each with a resource
 * file and a function that puts its data into the stores. apply() walks that table, reading,
 * optionally editing and then applying one area at a time. The first problem ends the walk.
 */
#include "testservice/test_world.h"

#include "testservice/test_service.h"
#include "testservice/world_areas.h"

#include <QFile>

namespace kestro::testservice {

namespace {

using AreaApplier = bool (*)(TestService&, const core::Json&, QString*);

struct WorldArea {
    const char* name;
    AreaApplier apply;
};

// Configuration first: the other areas may add to its values.
constexpr WorldArea kWorldAreas[] = {
    {"config", applyConfigWorld},   {"accounts", applyAccountWorld},
    {"membership", applyMembershipWorld}, {"nodes", applyNodeWorld},
    {"chat", applyChatWorld},       {"engagement", applyEngagementWorld},
};

QString worldFilePath(const QString& area) {
    return QStringLiteral(":/testservice/world/") + area + QStringLiteral(".json");
}

}  // namespace

QStringList TestWorld::areas() {
    QStringList names;
    for (const auto& area : kWorldAreas) names << QLatin1String(area.name);
    return names;
}

core::Json TestWorld::area(const QString& name, QString* error) {
    QFile file(worldFilePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("the world has no %1 file").arg(name);
        return core::Json::object();
    }
    auto parsed = core::parseJson(file.readAll());
    if (!parsed || !parsed->is_object()) {
        if (error) *error = QStringLiteral("the world's %1 file is not a JSON object").arg(name);
        return core::Json::object();
    }
    return std::move(*parsed);
}

// Passes an empty edit, which the loop skips.
bool TestWorld::apply(TestService& service, QString* error) { return apply(service, {}, error); }

// Areas applied before a failing one stay in the stores; nothing is rolled back.
bool TestWorld::apply(TestService& service, const AreaEdit& edit, QString* error) {
    for (const auto& area : kWorldAreas) {
        QString problem;
        // Qualified because the loop variable hides the function of the same name.
        core::Json data = TestWorld::area(QLatin1String(area.name), &problem);
        if (problem.isEmpty() && edit) edit(QLatin1String(area.name), data);
        // The bool result is not looked at: an applier reports failure by writing to problem,
        // which starts empty for each area.
        if (problem.isEmpty()) area.apply(service, data, &problem);
        if (!problem.isEmpty()) {
            if (error) *error = QLatin1String(area.name) + QStringLiteral(": ") + problem;
            return false;
        }
    }
    return true;
}

}  // namespace kestro::testservice
