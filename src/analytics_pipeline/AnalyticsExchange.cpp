#include "orvane/analytics_pipeline/AnalyticsExchange.h"

#include <filesystem>

#include "orvane/analytics_pipeline/UploadFileRedo.h"
#include "orvane/core/DataManager.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/platform/engine/Log.h"
#include "orvane/platform/files/DurableFile.h"
#include "orvane/platform/http/HttpClient.h"
#include "orvane/platform/settings/Settings.h"

namespace Orvane::Services {

using Platform::HttpResponse;
using Platform::Routine;

namespace {

Platform::Completion<HttpResponse> FailedRequest(const char* why) {
    Platform::Completion<HttpResponse> answer;
    answer.Complete(HttpResponse{0, {}, why});
    return answer;
}

}  // namespace

AnalyticsExchange::AnalyticsExchange(Platform::HttpClient* http, Platform::Settings& settings, Platform::Log& log,
                                     std::string persistentDataPath, std::string serverBaseUrl)
    : http_(http),
      settings_(settings),
      log_(log),
      dataPath_(std::move(persistentDataPath)),
      baseUrl_(std::move(serverBaseUrl)),
      refused_(dataPath_ + ANALYTICS_FILE_NAME, log_),
      full_(dataPath_ + ANALYTICS_FILE_NAME, log_) {}

bool AnalyticsExchange::DownloadNeeded(const std::string& path, const char* versionKey,
                                       std::int32_t wantedVersion) const {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return true;
    if (!settings_.HasKey(versionKey)) return true;
    return settings_.GetInt(versionKey) < wantedVersion;
}

Routine AnalyticsExchange::ObtainControlParameters(std::int32_t wantedVersion, ControlParameters_File& target,
                                                   bool& accepted) {
    accepted = false;
    const std::string path = dataPath_ + CONTROL_PARAMETERS_FILE_NAME;
    if (!DownloadNeeded(path, CONTROL_PARAMETERS_VERSION_KEY, wantedVersion)) {
        auto cached = Platform::ReadWholeFile(path);
        if (cached && target.ToObject(*cached)) {
            accepted = true;
            co_return;
        }
        // As with the keys file: a cached copy damaged on disk would switch the pipeline off at
        // this and every later start; the server's copy replaces it.
        target = ControlParameters_File{};
    }
    auto request = http_ ? http_->Get(baseUrl_ + ControlParameter_URL) : FailedRequest("no HTTP client");
    HttpResponse response = co_await request;
    // An error page is not a control file, whatever its last byte happens to be.
    if (response.statusCode != 200) co_return;
    if (!target.ToObject(response.body)) co_return;
    // A failed save only costs a download at the next start: the parsed file is already in use.
    (void)settings_.SetInt(CONTROL_PARAMETERS_VERSION_KEY, wantedVersion);
    (void)Platform::ReplaceFileDurably(path, response.body);
    accepted = true;
}

Routine AnalyticsExchange::LoadKeys(std::int32_t wantedVersion, bool& accepted) {
    accepted = false;
    KeysIndices_File keysFile;
    const std::string path = dataPath_ + KEYS_INDICES_FILE_NAME;
    if (!DownloadNeeded(path, KEYS_INDICES_VERSION_KEY, wantedVersion)) {
        auto cached = Platform::ReadWholeFile(path);
        if (!cached) log_.Error("Loading Keys Failure::" + cached.error().Describe() + " :: " + path);
        if (cached && keysFile.ToObject(*cached, log_)) {
            accepted = true;
            co_return;
        }
        // A cached copy damaged on disk would switch the pipeline off at this and every later
        // start; the server's copy replaces it.
    }
    auto request = http_ ? http_->Get(baseUrl_ + KeysIndices_URL) : FailedRequest("no HTTP client");
    HttpResponse response = co_await request;
    if (response.statusCode != 200) {
        // Reported like any other keys file that could not be loaded.
        const std::string why =
            response.IsFailedRequest() ? response.failure : "status " + std::to_string(response.statusCode);
        log_.Error("Loading Keys Failure::" + why + " :: " + baseUrl_ + KeysIndices_URL);
        co_return;
    }
    if (!keysFile.ToObject(response.body, log_)) co_return;
    (void)settings_.SetInt(KEYS_INDICES_VERSION_KEY, wantedVersion);
    (void)Platform::ReplaceFileDurably(path, response.body);
    accepted = true;
}

Platform::Completion<HttpResponse> AnalyticsExchange::PostFile(std::vector<std::uint8_t> data) {
    const std::string& playerId = DataManager::OneSignalPlayerId();
    Platform::MultipartFilePart part{playerId.empty() ? std::string("file.dat") : playerId, "application/octet-stream",
                                     std::move(data)};
    return http_ ? http_->PostMultipart(baseUrl_ + PlayerData_URL, std::move(part)) : FailedRequest("no HTTP client");
}

bool AnalyticsExchange::ForgetRedo() {
    Platform::Status forgotten = settings_.DeleteKey(UploadFileRedo::SETTING_KEY);
    if (forgotten) forgotten = settings_.Commit();
    if (!forgotten)
        log_.Error("Analytics file kept: its redo record could not be dropped (" + forgotten.error().Describe() + ")");
    return forgotten.ok();
}

Routine AnalyticsExchange::UploadData(std::vector<std::uint8_t> data, long& statusCode,
                                      std::function<void()> beforeFileLeaves) {
    statusCode = 0;
    // A full file holds older snapshots than this one: it goes first.
    co_await SendFullFiles(statusCode);
    if (statusCode != 200) co_return;
    auto request = PostFile(std::move(data));
    HttpResponse response = co_await request;
    statusCode = response.statusCode;
    if (statusCode == 400) {
        // The server found the file malformed: damaged on disk where the device's own tail check
        // cannot see it, or read with keys the server has since changed. Sent again, grown, it
        // would be refused for ever and every later snapshot with it; kept aside instead, it is
        // offered again after a later upload is accepted, and the next snapshot starts a new file.
        if (beforeFileLeaves) beforeFileLeaves();
        if (!ForgetRedo()) co_return;
        auto aside = refused_.SetAside();
        if (aside)
            log_.Error("Analytics file refused by the server (status 400); moved aside as " +
                       aside->filename().string() + ", starting a new file");
        co_return;
    }
    if (statusCode != 200) co_return;
    if (beforeFileLeaves) beforeFileLeaves();
    if (!ForgetRedo()) co_return;
    (void)Platform::RemoveFileDurably(AnalyticsFilePath());
    // The server takes files again: the oldest refused one gets one more try.
    co_await SendOldestRefusedAgain();
}

Routine AnalyticsExchange::SendFullFiles(long& statusCode) {
    statusCode = 200;
    for (const auto& path : full_.OldestFirst()) {
        auto bytes = Platform::ReadWholeFile(path);
        if (!bytes) continue;
        auto request = PostFile(std::move(*bytes));
        HttpResponse response = co_await request;
        std::error_code ec;
        if (response.statusCode == 200) {
            std::filesystem::remove(path, ec);
            log_.Info("Full analytics file " + path.filename().string() + " uploaded");
        } else if (response.statusCode == 400) {
            // Malformed: it stays among the full files (the oldest go first beyond their bound)
            // and the next one goes on.
            log_.Error("Full analytics file " + path.filename().string() + " refused by the server (status 400)");
        } else {
            statusCode = response.statusCode;
            co_return;
        }
    }
}

Routine AnalyticsExchange::SendOldestRefusedAgain() {
    auto oldest = refused_.Oldest();
    if (!oldest) co_return;
    auto bytes = Platform::ReadWholeFile(*oldest);
    if (!bytes) co_return;
    auto request = PostFile(std::move(*bytes));
    HttpResponse response = co_await request;
    if (response.statusCode != 200) co_return;
    std::error_code ec;
    std::filesystem::remove(*oldest, ec);
    log_.Info("Refused analytics file " + oldest->filename().string() + " sent again and accepted");
}

}  // namespace Orvane::Services
