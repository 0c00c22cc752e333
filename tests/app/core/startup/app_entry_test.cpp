/*
 * Runs the application's entry point on a profile file that is not valid JSON and checks that the
 * engine view then shows an error screen naming the problem. The environment variable
 * KESTRO_PROFILE carries the file's path into the entry point.
 */
#include "engine/engine_context.h"
#include "engine/engine_view.h"
#include "engine/messenger.h"
#include "engine/plugin_registry.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>

extern "C" void kestro_app_main(kestro::engine::EngineContext* context);

namespace kestro::core {
namespace {

TEST(AppEntry, AMalformedProfileStopsStartUpWithAClearMessage) {
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("profile.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The array and the object are left open, so parsing fails at the end of the text.
    file.write("{\"api_hosts\": [");
    file.close();
    qputenv("KESTRO_PROFILE", path.toUtf8());

    engine::Messenger messenger;
    engine::PluginRegistry plugins;
    engine::EngineView view;
    engine::EngineContext context{{}, &messenger, &view, &plugins};
    kestro_app_main(&context);
    // Unset before the checks: a failing ASSERT returns early and would leave the variable set for
    // later tests in this process.
    qunsetenv("KESTRO_PROFILE");

    ASSERT_NE(view.rootView(), nullptr);
    EXPECT_EQ(view.rootView()->objectName(), QStringLiteral("startupErrorScreen"));
    auto* details = view.rootView()->findChild<QLabel*>(QStringLiteral("detailsLabel"));
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->text().contains(QStringLiteral("not valid JSON")))
        << details->text().toStdString();
}

}  // namespace
}  // namespace kestro::core
