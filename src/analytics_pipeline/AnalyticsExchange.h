// The snapshot manager's exchange with the analytics server: the control-parameters and
// keys-indices files, each cached in the persistent data folder and downloaded again only when
// the host wants a newer version ("CPV", "KIV"), and the upload of the encrypted analytics file,
// deleted once the server has accepted it. Main loop only; requests are awaited by routines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/analytics_pipeline/Analytics_Manager.h"
#include "orvane/analytics_pipeline/RefusedUploadFiles.h"
#include "orvane/formats/ControlParameters_File.h"
#include "orvane/platform/engine/Routine.h"
#include "orvane/platform/http/HttpClient.h"

namespace Orvane::Platform {
class HttpClient;
class Settings;
class Log;
}  // namespace Orvane::Platform

namespace Orvane::Services {

class AnalyticsExchange {
public:
    static constexpr const char* ControlParameter_URL = Analytics_Manager::ControlParameter_URL;
    static constexpr const char* KeysIndices_URL = Analytics_Manager::KeysIndices_URL;
    static constexpr const char* PlayerData_URL = Analytics_Manager::PlayerData_URL;

    static constexpr const char* CONTROL_PARAMETERS_FILE_NAME = "/controlParameters.dat";
    static constexpr const char* KEYS_INDICES_FILE_NAME = "/keysIndices.dat";
    static constexpr const char* ANALYTICS_FILE_NAME = Analytics_File::ANALYTICS_FILE_NAME;
    static constexpr const char* CONTROL_PARAMETERS_VERSION_KEY = "CPV";
    static constexpr const char* KEYS_INDICES_VERSION_KEY = "KIV";

    // http may be null (no client installed): every request then fails.
    AnalyticsExchange(Platform::HttpClient* http, Platform::Settings& settings, Platform::Log& log,
                      std::string persistentDataPath, std::string serverBaseUrl);

    // Fills `target` from the cached copy, or from the server when wantedVersion is newer than
    // the cached one; `accepted` tells whether a valid file was parsed.
    Platform::Routine ObtainControlParameters(std::int32_t wantedVersion, ControlParameters_File& target,
                                              bool& accepted);
    // Loads the shared keys list the same way.
    Platform::Routine LoadKeys(std::int32_t wantedVersion, bool& accepted);
    // Posts the encrypted file as the one part of a form, after the full files set aside before
    // it (FullUploadFiles), oldest first, each deleted on 200; when one of them is not accepted
    // the file waits. On status 200 the file is deleted and the oldest file set aside after a
    // 400 is posted once more (deleted on 200); on 400 the file is set aside.
    // `beforeFileLeaves` (when given) runs before either. `statusCode` is the answer's status, 0
    // when no answer came.
    Platform::Routine UploadData(std::vector<std::uint8_t> data, long& statusCode,
                                 std::function<void()> beforeFileLeaves = {});

    std::string AnalyticsFilePath() const { return dataPath_ + ANALYTICS_FILE_NAME; }

private:
    Platform::Completion<Platform::HttpResponse> PostFile(std::vector<std::uint8_t> data);
    Platform::Routine SendOldestRefusedAgain();
    // The full files, oldest first; `statusCode` is 200 when every one was accepted (or set
    // aside as refused), else the status of the first that was not.
    Platform::Routine SendFullFiles(long& statusCode);
    // The upload file's redo record is dropped before the file leaves, so it never makes the
    // file again; false (logged) when the settings could not drop it.
    bool ForgetRedo();
    bool DownloadNeeded(const std::string& path, const char* versionKey, std::int32_t wantedVersion) const;

    Platform::HttpClient* http_;
    Platform::Settings& settings_;
    Platform::Log& log_;
    std::string dataPath_;
    std::string baseUrl_;
    RefusedUploadFiles refused_;
    FullUploadFiles full_;
};

}  // namespace Orvane::Services
