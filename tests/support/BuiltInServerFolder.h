// A server folder holding the built-in control and keys files the simulated device expects
// (header only: it needs orvane_sim_host, which only the programs including it link).
#pragma once

#include <filesystem>
#include <fstream>

#include "sim/host/BuiltInServerFiles.h"
#include "support/OrvaneServerProcess.h"

namespace Orvane::Testing {

// Writes control.json and keys.json into `folder`; the database goes to folder/db.
inline OrvaneServerOptions BuiltInServerFolder(const std::filesystem::path& folder) {
    std::ofstream(folder / "control.json") << Sim::BuiltInServerFiles::ControlParametersJson(1);
    std::ofstream(folder / "keys.json") << Sim::BuiltInServerFiles::KeysIndicesJson();
    return {folder / "db", folder / "control.json", folder / "keys.json", {}, folder / "server.log"};
}

}  // namespace Orvane::Testing
