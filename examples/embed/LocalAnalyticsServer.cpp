/*
 * Answers the services' requests from memory. The constructor encodes the control file and the
 * keys file once, Get picks one of them by the end of the URL, and PostMultipart decodes an upload
 * with the same keys and appends its snapshots to the received list. Each reply goes through
 * Answer, which completes it from a task posted to the engine.
 */
#include "LocalAnalyticsServer.h"

#include <memory>

#include "orvane/analytics_pipeline/Analytics_Manager.h"
#include "orvane/core/BuildConfig.h"
#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/formats/ControlParameters_File.h"
#include "orvane/formats/KeyInfo.h"
#include "orvane/formats/KeyValueTypes.h"

namespace Embed {

using Orvane::Platform::Completion;
using Orvane::Platform::HttpResponse;
using Orvane::Services::Analytics_Manager;

namespace {

Orvane::Formats::KeyInfoPtr LevelEndKey(std::int32_t id, std::string name, Orvane::Formats::KeyValueTypes type) {
    auto key = std::make_shared<Orvane::Formats::KeyInfo>();
    key->ID = id;
    key->Name = std::move(name);
    key->EventID = LocalAnalyticsServer::LevelFinishedEventId;
    key->ValueTypeID = static_cast<std::int32_t>(type);
    return key;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    // Only the tail is compared, so the base URL in front does not matter. The size test comes
    // first because the subtraction would wrap around for a text shorter than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

LocalAnalyticsServer::LocalAnalyticsServer(Orvane::Platform::Engine& engine)
    : engine_(engine),
      keys_(0, {LevelEndKey(1, "EndState", Orvane::Formats::KeyValueTypes::Bool),
                LevelEndKey(2, "TimesPlayed", Orvane::Formats::KeyValueTypes::String)}) {
    Orvane::Formats::ControlParameters_File control;
    control.ID = 1;
    control.isAnalyticsEnabled = true;
    control.IsAndroidAnalyticsEnabled = true;
    control.AllowedEvents_And_AttachedKeys.Add(LevelFinishedEventId);
    controlFile_ = Orvane::Formats::EncodeControlParameters(control);
    // Built from the same keys_ that PostMultipart decodes with, so the ids the device is told
    // match the ones looked up here.
    keysFile_ = Orvane::Formats::EncodeKeysIndices(keys_);
}

Completion<HttpResponse> LocalAnalyticsServer::Get(const std::string& url) {
    if (EndsWith(url, Analytics_Manager::ControlParameter_URL)) return Answer(200, controlFile_);
    if (EndsWith(url, Analytics_Manager::KeysIndices_URL)) return Answer(200, keysFile_);
    return Answer(404);
}

Completion<HttpResponse> LocalAnalyticsServer::PostMultipart(const std::string& url,
                                                             Orvane::Platform::MultipartFilePart part) {
    if (!EndsWith(url, Analytics_Manager::PlayerData_URL)) return Answer(404);
    const auto& config = Orvane::Services::Config();
    auto upload = Orvane::Formats::DecodeUploadFile(part.content, keys_, config.analyticsKey, config.analyticsIv);
    if (!upload) {
        // Stays set when a later upload is accepted; only another refusal replaces it.
        lastRefusal_ = upload.error().Describe();
        return Answer(400);
    }
    // Reached only once the whole file has decoded, so a refused upload adds no snapshots.
    received_.insert(received_.end(), upload->snapshots.begin(), upload->snapshots.end());
    return Answer(200);
}

Completion<HttpResponse> LocalAnalyticsServer::Answer(long status, std::vector<std::uint8_t> body) {
    Completion<HttpResponse> answer;
    // The task owns the response and its own handle to the answer, so neither depends on this
    // call's locals.
    engine_.Post([answer, response = HttpResponse{status, std::move(body), ""}] { answer.Complete(response); });
    return answer;
}

}  // namespace Embed
