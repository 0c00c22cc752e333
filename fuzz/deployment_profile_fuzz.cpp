// The deployment profile file and the readers of its keys.
#include "app/core/base/deployment_profile.h"
#include "engine/deployment_profile_file.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = engine::parseDeploymentProfile(fuzz::inputBytes(data, size),
                                                     QStringLiteral("profile.json"));
    if (!file.ok()) {
        FUZZ_CHECK(!file.error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(file.values.is_object());
    // Not installed as the process's profile: the holder keeps every profile it was given
    // alive (readers may hold references), which a run of millions of inputs cannot afford.
    const core::DeploymentProfile profile(file.values, file.path);
    FUZZ_CHECK(profile.path() == file.path);
    // Every key the application reads, through every reader.
    for (const auto& info : core::profileKeys()) {
        const bool present = file.values.contains(info.name);
        FUZZ_CHECK(profile.has(info.key) == present);
        (void)profile.string(info.key);
        (void)profile.stringList(info.key);
        (void)profile.boolean(info.key, true);
        FUZZ_CHECK(profile.json(info.key) ==
                   (present ? file.values.at(std::string(info.name)) : core::Json(nullptr)));
    }
    return 0;
}
