// A folder of the bench's own, named after the process, removed with everything in it at the end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace Orvane::Bench {

struct ScratchFolder {
    // Under `base`: the temporary folder by default; a bench that must write to a real disk passes
    // the working folder instead.
    explicit ScratchFolder(const std::string& name,
                           const std::filesystem::path& base = std::filesystem::temp_directory_path())
        : path(base / (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path path;
};

}  // namespace Orvane::Bench
