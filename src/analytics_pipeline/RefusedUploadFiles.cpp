/*
 * Keeps upload files aside next to the original and drops the oldest once there are too many. The
 * folder itself is the sole record: ListAside reads it again on each call, so no list in memory
 * has to be kept in step with the disk. SetAside moves the file first and trims afterwards, so the
 * new file counts against the bounds too.
 */
#include "orvane/analytics_pipeline/RefusedUploadFiles.h"

#include <algorithm>
#include <string>

#include "orvane/platform/common/LogSink.h"
#include "orvane/platform/files/DurableFile.h"

namespace Orvane::Services {

namespace fs = std::filesystem;

namespace {

struct AsideFile {
    fs::path path;
    fs::file_time_type written;
    std::uintmax_t size;
};

std::vector<AsideFile> ListAside(const fs::path& uploadFile, const std::string& suffix) {
    std::vector<AsideFile> files;
    const std::string prefix = uploadFile.filename().string() + suffix;
    std::error_code error;
    // With the error code, a folder that is missing or cannot be opened gives an empty list
    // instead of an exception.
    for (const auto& entry : fs::directory_iterator(uploadFile.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0 || !entry.is_regular_file(error)) continue;
        // "analytics.dat.full" and "analytics.dat.full.3", not "analytics.dat.fuller".
        if (name.size() > prefix.size() && name[prefix.size()] != '.') continue;
        std::error_code timeError, sizeError;
        auto written = entry.last_write_time(timeError);
        auto size = entry.file_size(sizeError);
        // A file whose time or size cannot be read is neither listed nor counted.
        if (timeError || sizeError) continue;
        files.push_back({entry.path(), written, size});
    }
    // Equal write times fall back to the name, so that the order does not depend on how the folder
    // is listed.
    std::sort(files.begin(), files.end(), [](const AsideFile& a, const AsideFile& b) {
        return a.written != b.written ? a.written < b.written : a.path.filename() < b.path.filename();
    });
    return files;
}

}  // namespace

UploadFilesAside::UploadFilesAside(fs::path uploadFile, std::string suffix, Bounds bounds, std::string kind,
                                   Platform::LogSink& log)
    : uploadFile_(std::move(uploadFile)),
      suffix_(std::move(suffix)),
      bounds_(bounds),
      kind_(std::move(kind)),
      log_(log) {}

Platform::Result<fs::path> UploadFilesAside::SetAside() {
    auto aside = Platform::MoveAside(uploadFile_, suffix_);
    if (aside) DropBeyondBounds();
    return aside;
}

std::optional<fs::path> UploadFilesAside::Oldest() const {
    auto files = OldestFirst();
    if (files.empty()) return std::nullopt;
    return files.front();
}

std::vector<fs::path> UploadFilesAside::OldestFirst() const {
    std::vector<fs::path> paths;
    for (auto& file : ListAside(uploadFile_, suffix_)) paths.push_back(std::move(file.path));
    return paths;
}

void UploadFilesAside::DropBeyondBounds() {
    auto files = ListAside(uploadFile_, suffix_);
    std::uintmax_t bytes = 0;
    for (const auto& file : files) bytes += file.size;
    std::size_t count = files.size();
    for (const auto& file : files) {
        // Both bounds must hold. Refused files of 600,000, 300,000 and 200,000 bytes total
        // 1,100,000; removing the oldest leaves 500,000 and the loop stops. A file that cannot be
        // removed stays in the totals, and the next oldest is tried.
        if (count <= bounds_.files && bytes <= bounds_.bytes) break;
        std::error_code error;
        if (!fs::remove(file.path, error)) continue;
        --count;
        bytes -= file.size;
        // A bound left at its type's maximum means unlimited, so the log line names the other one.
        const std::string bound = bounds_.files < std::numeric_limits<std::size_t>::max()
                                      ? "at most " + std::to_string(bounds_.files) + " files"
                                      : "at most " + std::to_string(bounds_.bytes) + " bytes";
        log_.Write(Platform::LogLevel::Warning, kind_ + " analytics file " + file.path.filename().string() +
                                                    " dropped: " + bound + " are kept aside");
    }
}

}  // namespace Orvane::Services
