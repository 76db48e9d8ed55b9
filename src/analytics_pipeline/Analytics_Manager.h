// The snapshot manager: one scene object that turns game events into snapshots of the player's
// key values, appends them to the encrypted upload file and exchanges files with the analytics
// server. Main loop only; a single busy flag serializes every registration and upload.
//
// States: not initialized (registrations are queued), initializing (registrations wait),
// initialized (registrations run), switched off (IS_ANALYTICS_ENABLED false, for good).
//
// One process per data folder: the manager locks it when it initializes; another process
// holding it switches this one's pipeline off with one log line.
//
// Each registration carries the values it was made with (RegistrationValues) through every
// wait. Deactivating the object stops the routines: the flags they held are released and the
// registrations not yet written go back to the queue, replayed once the object is enabled.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/analytics_pipeline/BusyFlag.h"
#include "orvane/analytics_pipeline/RegistrationValues.h"
#include "orvane/analytics_pipeline/SnapshotCounter.h"
#include "orvane/formats/AnalyticsEndpoints.h"
#include "orvane/formats/AnalyticsEvents.h"
#include "orvane/formats/ControlParameters_File.h"
#include "orvane/formats/DateTime.h"
#include "orvane/platform/common/Result.h"
#include "orvane/platform/common/Value.h"
#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/files/DataFolderLock.h"

namespace Orvane::Services {

class AnalyticsExchange;
class Analytics_Snapshot;
class KeyValueSources;

class Analytics_Manager : public Platform::Behaviour {
public:
    // The snapshot events of the catalogue; their server ids are in EventsIDs.
    using AnalyticsEvents = Services::AnalyticsEvents;

    // A registration made before the pipeline was ready, replayed once it is.
    struct Request {
        AnalyticsEvents Event;
        bool IsEventRequest;  // false for a manual key
        std::string Key;
        Platform::Value Value;
        DateTime RequestTime;
        RegistrationValues Values;  // an event request's values, kept from its registration

        std::string ToString() const;
    };

    // Same value as the upload file's format-version byte.
    static constexpr std::int32_t VERSION = 2;
    // The analytics server's endpoints, after its base URL (configuration).
    static constexpr const char* ControlParameter_URL = AnalyticsEndpoints::CONTROL_PARAMETERS;
    static constexpr const char* KeysIndices_URL = AnalyticsEndpoints::KEYS_INDICES;
    static constexpr const char* PlayerData_URL = AnalyticsEndpoints::PLAYER_DATA_UPLOAD;

    // Pause between two tests of a flag the routines wait for.
    static constexpr double POLL_SECONDS = 0.01;
    // Pause between two looks at the push player id, while snapshots wait for it (real time).
    static constexpr double PLAYER_ID_POLL_SECONDS = 0.5;

    // Process-wide switch; turned off for good when a control file fails.
    static inline bool IS_ANALYTICS_ENABLED = true;
    // The live manager, set when its object is created and cleared when it is destroyed.
    static inline Analytics_Manager* Instance = nullptr;

    Analytics_Manager();
    ~Analytics_Manager() override;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // Starts the initialization routine (does nothing once the pipeline is off). The settings
    // store and HTTP client are the ones installed in the services context at this point.
    void Initialize();
    // Sets the wanted file versions and upload threshold, then initializes.
    void Initialize(std::int32_t controlParametersFileVersion, std::int32_t keysIndicesFileVersion,
                    std::int32_t analyticsFileSizeToUpload);

    void RegisterEvent(AnalyticsEvents event);
    // Records one key value as a snapshot of its own (event id 0 in the file).
    void RegisterManualKey(AnalyticsEvents event, const std::string& key, Platform::Value value);
    // Hands in a key value for the next snapshot of `event`; dropped when it cannot be kept.
    void SetKeyValue(AnalyticsEvents event, const std::string& key, Platform::Value value);

    // Server time; setting it also marks the local time it was given at, so that event times
    // run on from it.
    static DateTime Server_Time() { return server_time; }
    static void SetServer_Time(DateTime serverTime);

    bool IsInitialized = false;
    std::int32_t ControlParametersFile_Version = 0;
    std::int32_t KeysIndicesFile_Version = 0;
    // Upload threshold, in bytes of the encrypted file.
    std::int32_t AnalyticsFile_SizeToUpload = 0;
    // Snapshots built while the push player id was unknown and no upload file existed, waiting
    // on disk for the id (Analytics_File::AWAITING_FILE_NAME).
    std::size_t WaitingForPlayerIdCount() const;

    const std::map<AnalyticsEvents, std::int32_t>& EventsIDs() const { return eventsIDs_; }
    const std::vector<Request>& PendingRequests() const { return pendingRequests_; }
    // Empty until initialization starts.
    const std::optional<ControlParameters_File>& ControlParameters() const { return controlParameters_; }
    bool IsInitializing() const { return isInitializing_; }
    bool IsRegisteringEvent() const { return busy_.IsHeld(); }
    bool IsUploadingData() const { return isUploadingData_; }
    const KeyValueSources& KeySources() const { return *keySources_; }

    // The key's value for this event from the first source that has one (Absent when none).
    Platform::Result<Platform::Value> getKeyValue(AnalyticsEvents event, const std::string& key) const;

private:
    // The device's wall-clock time now.
    static DateTime LocalNow();
    static DateTime EventTime();

    Platform::Routine InitializationRoutine();
    // Starts the routine of a registration (event or manual key), kept in inProgress_ until
    // its snapshot is built.
    void StartRegistration(Request request);
    void ReplayPendingRequests();
    Platform::Routine EventRegistrationRoutine(std::uint64_t registration);
    Platform::Routine ManualKeyRoutine(std::uint64_t registration);
    Platform::Routine LoadKeysRoutine();
    Platform::Routine UploadDataRoutine(std::vector<std::uint8_t> data, AnalyticsEvents event, BusyFlag::Token busy);

    // Shared steps of both registration routines. The first fills `busy` with the busy flag's
    // token; each leaves it holding nothing (the flag free) when the routine must end.
    Platform::Routine TakeBusyFlagAndWaitForPipeline(BusyFlag::Token& busy);
    // Takes the registration out of inProgress_ once it no longer waits.
    std::optional<Request> EndWaiting(std::uint64_t registration);
    Platform::Routine WaitForKeys(BusyFlag::Token& busy);
    // Moves the snapshots waiting for the player id into the upload file once it is known, then
    // saves `fresh`, and hands the file and the busy flag's token to an upload when it is due; the
    // flag is freed otherwise. Without a file and a player id to start one, `fresh` waits for the
    // id in the waiting file instead.
    void WriteSnapshot(std::vector<Analytics_Snapshot> fresh, AnalyticsEvents event, bool checkRunningUpload,
                       BusyFlag::Token busy);
    void WriteAwaiting(const std::vector<Analytics_Snapshot>& fresh, const Analytics_File::Target& awaiting);
    // When the upload file cannot take `fresh`, it goes aside as a full file (FullUploadFiles);
    // true when it did.
    bool SetFullFileAside(const std::vector<Analytics_Snapshot>& fresh, const Analytics_File::Target& target);
    // Starts the routine below when snapshots wait and it is not running.
    void WaitForThePlayerIdIfSnapshotsAwaitIt();
    // Writes the waiting snapshots once the push player id is known.
    Platform::Routine WriteOnceThePlayerIdIsKnown();
    void StartUpload(std::vector<std::uint8_t> data, AnalyticsEvents event, BusyFlag::Token busy);

    static inline DateTime game_start_time{};
    static inline DateTime server_time{};

    std::map<AnalyticsEvents, std::int32_t> eventsIDs_;
    std::vector<Request> pendingRequests_;
    std::optional<ControlParameters_File> controlParameters_;
    std::unique_ptr<KeyValueSources> keySources_;
    std::unique_ptr<AnalyticsExchange> exchange_;
    // The data folder is this process's while the manager lives: a second process on it would
    // interleave its snapshots and numbers with this one's.
    std::optional<Platform::DataFolderLock> folderLock_;
    SnapshotCounter counter_;
    bool isWaitingForPlayerId_ = false;
    // Registrations whose routine runs and has not built its snapshot yet, in start order.
    std::map<std::uint64_t, Request> inProgress_;
    std::uint64_t nextRegistration_ = 1;
    // The object was deactivated while initializing: it initializes again when enabled.
    bool initializationInterrupted_ = false;
    bool isInitializing_ = false;
    BusyFlag busy_;
    bool isUploadingData_ = false;
};

}  // namespace Orvane::Services
