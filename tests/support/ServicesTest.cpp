/*
 * Sets up and tears down a test's world: a uniquely named folder, an engine storing into it, and a
 * services context holding plain pointers to engine and settings.
 */
#include "support/ServicesTest.h"

#include <atomic>
#include <random>

#include <unistd.h>

namespace Orvane::Testing {

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    auto name =
        "orvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd());
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload reports a failed removal instead of throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

ServicesTest::ServicesTest() : settings(std::make_unique<Platform::MemorySettings>()) {
    Platform::Engine::Options options;
    options.persistentDataPath = dataFolder.str();
    engine = std::make_unique<Platform::Engine>(options);
    Services::ServicesContext context;
    context.engine = engine.get();
    context.settings = settings.get();
    Services::InstallContext(context);
}

ServicesTest::~ServicesTest() {
    // Destroyed here, while settings and dataFolder still exist; members go only after this body.
    engine.reset();
    Services::InstallContext({});
}

}  // namespace Orvane::Testing
