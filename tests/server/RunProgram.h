// Runs a program to its end for tests, its output captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Orvane::Testing {

// A finished run of a program.
struct CommandResult {
    int exitCode = -1;  // -N when killed by signal N
    std::string out;
    std::string err;
};

// Runs `program` with these arguments, its output captured in files under `scratch`.
CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& scratch);

}  // namespace Orvane::Testing
