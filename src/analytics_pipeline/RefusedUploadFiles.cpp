#include "orvane/analytics_pipeline/RefusedUploadFiles.h"

#include <algorithm>
#include <string>

#include "orvane/platform/engine/Log.h"
#include "orvane/platform/files/DurableFile.h"

namespace Orvane::Services {

namespace fs = std::filesystem;

namespace {

struct AsideFile {
    fs::path path;
    fs::file_time_type written;
    std::uintmax_t size;
};

std::vector<AsideFile> ListAside(const fs::path& uploadFile) {
    std::vector<AsideFile> files;
    const std::string prefix = uploadFile.filename().string() + RefusedUploadFiles::SUFFIX;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(uploadFile.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0 || !entry.is_regular_file(error)) continue;
        std::error_code timeError, sizeError;
        auto written = entry.last_write_time(timeError);
        auto size = entry.file_size(sizeError);
        if (timeError || sizeError) continue;
        files.push_back({entry.path(), written, size});
    }
    std::sort(files.begin(), files.end(), [](const AsideFile& a, const AsideFile& b) {
        return a.written != b.written ? a.written < b.written : a.path.filename() < b.path.filename();
    });
    return files;
}

}  // namespace

RefusedUploadFiles::RefusedUploadFiles(fs::path uploadFile, Platform::Log& log)
    : uploadFile_(std::move(uploadFile)), log_(log) {}

Platform::Result<fs::path> RefusedUploadFiles::SetAside() {
    auto aside = Platform::MoveAside(uploadFile_, SUFFIX);
    if (aside) DropBeyondBounds();
    return aside;
}

std::optional<fs::path> RefusedUploadFiles::Oldest() const {
    auto files = OldestFirst();
    if (files.empty()) return std::nullopt;
    return files.front();
}

std::vector<fs::path> RefusedUploadFiles::OldestFirst() const {
    std::vector<fs::path> paths;
    for (auto& file : ListAside(uploadFile_)) paths.push_back(std::move(file.path));
    return paths;
}

void RefusedUploadFiles::DropBeyondBounds() {
    auto files = ListAside(uploadFile_);
    std::uintmax_t bytes = 0;
    for (const auto& file : files) bytes += file.size;
    std::size_t count = files.size();
    for (const auto& file : files) {
        if (count <= MAX_FILES && bytes <= MAX_BYTES) break;
        std::error_code error;
        if (!fs::remove(file.path, error)) continue;
        --count;
        bytes -= file.size;
        log_.Warning("Refused analytics file " + file.path.filename().string() + " dropped: at most " +
                     std::to_string(MAX_FILES) + " files and " + std::to_string(MAX_BYTES) + " bytes are kept aside");
    }
}

}  // namespace Orvane::Services
