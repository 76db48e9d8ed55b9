// examples/server-files holds the JSON sources of the two files the simulated game expects of
// its server; they must stay what the simulator's embedded server publishes.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "sim/host/BuiltInServerFiles.h"
#include "support/FileBytes.h"

namespace Orvane::Testing {
namespace {

nlohmann::json ExampleFile(const char* name) {
    std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/examples/server-files/" + name);
    EXPECT_TRUE(in) << name;
    return nlohmann::json::parse(in, nullptr, false);
}

TEST(ExampleServerFilesTest, AreTheFilesTheSimulatedGameIsServed) {
    EXPECT_EQ(ExampleFile("control.json"), nlohmann::json::parse(Sim::BuiltInServerFiles::ControlParametersJson(1)));
    EXPECT_EQ(ExampleFile("keys.json"), nlohmann::json::parse(Sim::BuiltInServerFiles::KeysIndicesJson()));
}

}  // namespace
}  // namespace Orvane::Testing
