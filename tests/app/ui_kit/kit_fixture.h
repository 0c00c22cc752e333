#pragma once

#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/kit_environment.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

namespace kestro::ui_kit::testing {

// Every test starts from the default environment, an empty asset cache and the light look.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void useBrand(std::optional<QString> brandKey) {
        kitEnvironment().brandKey = [brandKey] { return brandKey; };
        createBrandStyle();
    }

    // Popped routes go with deleteLater, which a test's own loop turns do not run.
    static void flushDeletes() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    static void reset() {
        flushDeletes();
        kitEnvironment() = KitEnvironment{};
        brandAssetCache().clear();
        createBrandStyle();
    }
};

}  // namespace kestro::ui_kit::testing
