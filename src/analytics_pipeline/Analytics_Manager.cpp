#include "orvane/analytics_pipeline/Analytics_Manager.h"

#include <algorithm>

#include "orvane/analytics_pipeline/AnalyticsExchange.h"
#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/analytics_pipeline/KeyValueSources.h"
#include "orvane/analytics_pipeline/RefusedUploadFiles.h"
#include "orvane/analytics_pipeline/UploadFileRedo.h"
#include "orvane/core/BuildConfig.h"
#include "orvane/core/DataManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/formats/Analytics_Snapshot.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/platform/crypto/DesCbc.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/engine/Log.h"
#include "orvane/platform/files/DurableFile.h"
#include "orvane/platform/settings/Settings.h"

namespace Orvane::Services {

using Platform::Routine;
using Platform::Value;
using Platform::WaitForSeconds;

namespace {

bool Exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Whether the saved upload file is readable and too full for this snapshot's record.
bool CannotTake(const std::vector<std::uint8_t>& encrypted, const Analytics_Snapshot& snapshot,
                const Analytics_File::Target& target) {
    auto tail = Platform::DesCbc::ReadTail(encrypted, target.key, target.iv);
    if (!tail) return false;
    const std::size_t recordLength = Analytics_File::SnapshotRecord(snapshot, 0).size();
    return recordLength > 0 && tail->plainLength + recordLength > Analytics_File::MAX_PLAIN_LENGTH;
}

}  // namespace

std::string Analytics_Manager::Request::ToString() const {
    return "Key = " + Key + " :: Event =" + AnalyticsEventName(Event);
}

Analytics_Manager::Analytics_Manager() : keySources_(std::make_unique<KeyValueSources>()) {
    for (std::int32_t code = 0; code < ANALYTICS_EVENT_COUNT; ++code)
        eventsIDs_[static_cast<AnalyticsEvents>(code)] = ServerEventId(static_cast<AnalyticsEvents>(code));
}

Analytics_Manager::~Analytics_Manager() {
    if (Instance == this) Instance = nullptr;
}

void Analytics_Manager::Awake() { Instance = this; }

void Analytics_Manager::OnEnable() {
    if (initializationInterrupted_) {
        initializationInterrupted_ = false;
        Initialize();  // replays the queue when it completes
        return;
    }
    if (IsInitialized) WaitForThePlayerIdIfSnapshotsAwaitIt();
    if (IsInitialized && controlParameters_ && controlParameters_->ID > 0) ReplayPendingRequests();
}

void Analytics_Manager::OnDisable() {
    // A disabled component's routines would run on; they are stopped as for a deactivated object,
    // so no routine is left holding a flag it took, and none runs beside the next holder.
    StopAllRoutines();
    busy_.Clear();
    isUploadingData_ = false;
    isWaitingForPlayerId_ = false;
    if (isInitializing_) {
        isInitializing_ = false;
        initializationInterrupted_ = true;
    }
    // Registrations not yet written go back to the queue, in the order they were made; an
    // upload that was under way left its file as it was, so it is sent again later.
    for (auto& [registration, request] : inProgress_) pendingRequests_.push_back(std::move(request));
    inProgress_.clear();
}

void Analytics_Manager::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

// ---------------------------------------------------------------- public operations

void Analytics_Manager::Initialize() {
    if (!IS_ANALYTICS_ENABLED) return;
    StartRoutine(InitializationRoutine());
}

void Analytics_Manager::Initialize(std::int32_t controlParametersFileVersion, std::int32_t keysIndicesFileVersion,
                                   std::int32_t analyticsFileSizeToUpload) {
    ControlParametersFile_Version = controlParametersFileVersion;
    KeysIndicesFile_Version = keysIndicesFileVersion;
    AnalyticsFile_SizeToUpload = analyticsFileSizeToUpload;
    Initialize();
}

void Analytics_Manager::RegisterEvent(AnalyticsEvents event) {
    if (!IS_ANALYTICS_ENABLED) return;
    StartRegistration(Request{event, true, "", Value{std::string()}, EventTime(), keySources_->Take(engine(), event)});
}

void Analytics_Manager::RegisterManualKey(AnalyticsEvents event, const std::string& key, Value value) {
    if (!IS_ANALYTICS_ENABLED) return;
    StartRegistration(Request{event, false, key, std::move(value), EventTime(), {}});
}

void Analytics_Manager::SetKeyValue(AnalyticsEvents event, const std::string& key, Value value) {
    if (!IS_ANALYTICS_ENABLED) return;
    // Until initialization has completed the control file's switches and allowed events are not
    // known (while it runs the control file is still empty); the value is kept for the event's
    // registration, which may wait or be queued and replayed.
    if (!IsInitialized) {
        keySources_->StoreBeforeInitialization(event, key, std::move(value));
        return;
    }
    if (!controlParameters_->isAnalyticsEnabled || !controlParameters_->IsAndroidAnalyticsEnabled) return;
    keySources_->Store(event, key, std::move(value));
}

Platform::Result<Value> Analytics_Manager::getKeyValue(AnalyticsEvents event, const std::string& key) const {
    return keySources_->getKeyValue(engine(), event, key, keySources_->Sample(engine(), event));
}

void Analytics_Manager::SetServer_Time(DateTime serverTime) {
    server_time = serverTime;
    game_start_time = LocalNow();
}

DateTime Analytics_Manager::LocalNow() {
    if (auto* engine = Context().engine) return DateTime::FromSystemClock(engine->UtcNow(), engine->UtcOffset());
    return DateTime::FromSystemClock(std::chrono::system_clock::now());
}

DateTime Analytics_Manager::EventTime() { return server_time.AddTicks(LocalNow().Ticks - game_start_time.Ticks); }

// ---------------------------------------------------------------- routines

Routine Analytics_Manager::InitializationRoutine() {
    isInitializing_ = true;
    controlParameters_ = ControlParameters_File{};
    if (!folderLock_) {
        auto lock = Platform::DataFolderLock::Acquire(engine().PersistentDataPath());
        if (!lock) {
            // Switched off as for a failed control file: waiting registrations end.
            engine().GetLog().Error("Analytics pipeline off: " + lock.error().Describe());
            IS_ANALYTICS_ENABLED = false;
            co_return;
        }
        folderLock_ = std::move(*lock);
    }

    // Built here rather than at creation, so a host may install its platforms until it
    // initializes the manager.
    const ServicesContext& context = Context();
    if (!exchange_ && context.settings)
        exchange_ = std::make_unique<AnalyticsExchange>(context.http, *context.settings, engine().GetLog(),
                                                        engine().PersistentDataPath(), Config().analyticsServerBaseUrl);

    bool accepted = false;
    if (exchange_)
        co_await exchange_->ObtainControlParameters(ControlParametersFile_Version, *controlParameters_, accepted);
    if (!accepted) IS_ANALYTICS_ENABLED = false;
    // Switched off: IsInitializing stays set, so waiting registrations see the switch and end.
    if (!IS_ANALYTICS_ENABLED) co_return;

    std::vector<AnalyticsEvents> allowed;
    for (const auto& [eventId, attachedKeys] : controlParameters_->AllowedEvents_And_AttachedKeys) {
        for (const auto& [event, id] : eventsIDs_)
            if (id == eventId) allowed.push_back(event);
    }
    keySources_->KeepOnly(allowed);

    IsInitialized = true;
    isInitializing_ = false;
    // Snapshots of an earlier launch may still wait for the push player id.
    WaitForThePlayerIdIfSnapshotsAwaitIt();

    if (controlParameters_->ID > 0) ReplayPendingRequests();
}

void Analytics_Manager::ReplayPendingRequests() {
    // Replayed once: the queue is emptied so a later replay could not repeat a snapshot.
    std::vector<Request> replay = std::move(pendingRequests_);
    pendingRequests_.clear();
    for (auto& request : replay) StartRegistration(std::move(request));
}

void Analytics_Manager::StartRegistration(Request request) {
    const std::uint64_t registration = nextRegistration_++;
    const bool isEvent = request.IsEventRequest;
    inProgress_.emplace(registration, std::move(request));
    const Platform::RoutineId started =
        StartRoutine(isEvent ? EventRegistrationRoutine(registration) : ManualKeyRoutine(registration));
    // Not started (the object is inactive): the registration is dropped, as every call is then.
    if (started == 0) inProgress_.erase(registration);
}

std::optional<Analytics_Manager::Request> Analytics_Manager::EndWaiting(std::uint64_t registration) {
    auto entry = inProgress_.find(registration);
    if (entry == inProgress_.end()) return std::nullopt;
    Request request = std::move(entry->second);
    inProgress_.erase(entry);
    return request;
}

Routine Analytics_Manager::TakeBusyFlagAndWaitForPipeline(BusyFlag::Token& busy) {
    while (busy_.IsHeld()) co_await WaitForSeconds{POLL_SECONDS};
    busy = busy_.Take();
    while (isInitializing_) {
        co_await WaitForSeconds{POLL_SECONDS};
        if (!IS_ANALYTICS_ENABLED) {
            busy.Release();
            co_return;
        }
    }
}

Routine Analytics_Manager::WaitForKeys(BusyFlag::Token& busy) {
    if (!KeysIndices_File::IsKeysLoaded) {
        // A registration that waited out a failed keys load must not try the server again.
        if (IS_ANALYTICS_ENABLED) StartRoutine(LoadKeysRoutine());
        while (!KeysIndices_File::IsKeysLoaded) {
            if (!IS_ANALYTICS_ENABLED) {
                busy.Release();
                co_return;
            }
            co_await WaitForSeconds{POLL_SECONDS};
        }
    }
}

Routine Analytics_Manager::EventRegistrationRoutine(std::uint64_t registration) {
    const AnalyticsEvents event = inProgress_.at(registration).Event;
    auto id = eventsIDs_.find(event);
    if (id == eventsIDs_.end()) {
        EndWaiting(registration);
        co_return;
    }
    const std::int32_t eventId = id->second;

    // Held to the routine's end, however it ends, unless handed on to an upload.
    BusyFlag::Token busy;
    co_await TakeBusyFlagAndWaitForPipeline(busy);
    if (!busy) {
        EndWaiting(registration);
        co_return;
    }

    if (!IsInitialized || controlParameters_->ID == 0) {
        if (auto request = EndWaiting(registration)) {
            // Queued with the time it was queued at, as every queued request is.
            request->RequestTime = LocalNow();
            pendingRequests_.push_back(std::move(*request));
        }
        co_return;
    }
    if (!controlParameters_->IsAnalyticsEnabled()) {
        EndWaiting(registration);
        co_return;
    }
    co_await WaitForKeys(busy);
    auto request = EndWaiting(registration);
    if (!busy || !request) co_return;
    const RegistrationValues& values = request->Values;

    // From here on any error loses the event silently.
    Analytics_Snapshot snapshot;
    snapshot.Snapshot_Time = request->RequestTime;
    snapshot.EventID = eventId;
    if (controlParameters_->AllowedEvents_And_AttachedKeys.Contains(eventId)) {
        for (const auto& key : KeysIndices_File::Keys) {
            if (key->EventID != eventId) continue;
            auto value = keySources_->getKeyValue(engine(), event, key->Name, values);
            if (!value) co_return;
            if (!Platform::IsAbsent(*value)) snapshot.KeysValues.Add(key, std::move(*value));
        }
    }
    if (controlParameters_->IsAttachBalancesOnEachEvent && event != AnalyticsEvents::Balance_Change) {
        // The player's balances as they were at this registration; values handed in for
        // Balance_Change are the ones waiting now, used here and cleared.
        RegistrationValues balances{.handedIn = keySources_->Sample(engine(), AnalyticsEvents::Balance_Change).handedIn,
                                    .builtIn = {},
                                    .balances = values.balances};
        const std::int32_t balanceId = eventsIDs_.at(AnalyticsEvents::Balance_Change);
        for (const auto& key : KeysIndices_File::Keys) {
            if (key->EventID != balanceId) continue;
            auto value = keySources_->getKeyValue(engine(), AnalyticsEvents::Balance_Change, key->Name, balances);
            if (!value) co_return;
            if (!Platform::IsAbsent(*value)) snapshot.KeysValues.Add(key, std::move(*value));
        }
        // Balance_Change not allowed: there is no cache to clear, and the event is lost.
        if (!keySources_->Clear(AnalyticsEvents::Balance_Change)) co_return;
    }

    WriteSnapshot({std::move(snapshot)}, event, true, std::move(busy));
}

Routine Analytics_Manager::ManualKeyRoutine(std::uint64_t registration) {
    const AnalyticsEvents event = inProgress_.at(registration).Event;
    auto id = eventsIDs_.find(event);
    if (id == eventsIDs_.end()) {
        EndWaiting(registration);
        co_return;
    }
    const std::int32_t eventId = id->second;

    // Held to the routine's end, however it ends, unless handed on to an upload.
    BusyFlag::Token busy;
    co_await TakeBusyFlagAndWaitForPipeline(busy);
    if (!busy) {
        EndWaiting(registration);
        co_return;
    }

    if (!IsInitialized || controlParameters_->ID == 0) {
        if (auto request = EndWaiting(registration)) {
            request->RequestTime = LocalNow();
            pendingRequests_.push_back(std::move(*request));
        }
        co_return;
    }
    if (!controlParameters_->IsAnalyticsEnabled() ||
        !controlParameters_->AllowedEvents_And_AttachedKeys.Contains(eventId)) {
        EndWaiting(registration);
        co_return;
    }
    co_await WaitForKeys(busy);
    auto request = EndWaiting(registration);
    if (!busy || !request) co_return;

    KeyInfoPtr declared;
    for (const auto& info : KeysIndices_File::Keys) {
        if (info->EventID != eventId || info->Name != request->Key) continue;
        // Two declarations of one key for one event: which to record is ambiguous.
        if (declared) co_return;
        declared = info;
    }
    if (!declared || declared->ID < 1) co_return;

    Analytics_Snapshot snapshot;
    snapshot.Snapshot_Time = request->RequestTime;
    snapshot.EventID = 0;
    snapshot.KeysValues.Add(declared, std::move(request->Value));
    WriteSnapshot({std::move(snapshot)}, event, false, std::move(busy));
}

void Analytics_Manager::WriteSnapshot(std::vector<Analytics_Snapshot> fresh, AnalyticsEvents event,
                                      bool checkRunningUpload, BusyFlag::Token busy) {
    const Analytics_File::Target target = Analytics_File::DeviceTarget();
    // Without a safe counter a number could be handed out twice: the event is dropped.
    if (!counter_.RecoverOnce(target)) return;
    const Analytics_File::Target awaiting = Analytics_File::AwaitingTarget(target);
    const bool idKnown = Analytics_File::Header(target.playerId).ok();
    // A new file cut short by a crash is made again first, so that it is not taken for missing.
    if (!Analytics_File::Remake(target)) return;
    if (Exists(awaiting.path) && (idKnown || Exists(target.path))) {
        if (auto adopted = Analytics_File::AdoptAwaiting(target); !adopted) {
            if (target.log)
                target.log->Error("Snapshots waiting for the push player id: " + adopted.error().Describe());
            return;
        }
    }
    if (!idKnown && !Exists(target.path)) {
        // A new file's header needs the push player id: the snapshots wait for it on disk.
        WriteAwaiting(fresh, awaiting);
        WaitForThePlayerIdIfSnapshotsAwaitIt();
        return;
    }
    if (fresh.empty() && !Exists(target.path)) return;
    auto bytes = Analytics_File::GenerateBytes(fresh, true, target);
    // A full file would block every later write: it goes aside, to be uploaded first, and the
    // snapshot starts the next file. Any other failure only loses this event.
    if (!bytes && SetFullFileAside(fresh, target)) bytes = Analytics_File::GenerateBytes(fresh, true, target);
    if (!bytes) return;
    // Full files waiting are overdue: every write tries to send them, whatever the threshold.
    const bool fullFilesWait = !FullUploadFiles(target.path, engine().GetLog()).OldestFirst().empty();
    if ((checkRunningUpload && isUploadingData_) ||
        (!fullFilesWait && bytes->size() < static_cast<std::size_t>(std::max(0, AnalyticsFile_SizeToUpload)))) {
        return;
    }
    StartUpload(std::move(*bytes), event, std::move(busy));
}

bool Analytics_Manager::SetFullFileAside(const std::vector<Analytics_Snapshot>& fresh,
                                         const Analytics_File::Target& target) {
    auto existing = Platform::ReadWholeFile(target.path);
    if (fresh.empty() || !existing || !CannotTake(*existing, fresh.back(), target)) return false;
    // Its redo record goes first, so that it never makes the file again once it is aside.
    Platform::Status forgotten = target.settings->DeleteKey(UploadFileRedo::SETTING_KEY);
    if (forgotten) forgotten = target.settings->Commit();
    if (!forgotten) return false;
    auto aside = FullUploadFiles(target.path, engine().GetLog()).SetAside();
    if (!aside) {
        engine().GetLog().Error("Full analytics file could not be set aside: " + aside.error().Describe());
        return false;
    }
    engine().GetLog().Warning("Analytics file is full; set aside as " + aside->filename().string() +
                              " to be uploaded first, starting a new file");
    return true;
}

void Analytics_Manager::WriteAwaiting(const std::vector<Analytics_Snapshot>& fresh,
                                      const Analytics_File::Target& awaiting) {
    // A snapshot without keys adds nothing, and there is no file of this player to rewrite.
    if (std::all_of(fresh.begin(), fresh.end(), [](const auto& snapshot) { return snapshot.KeysValues.empty(); }))
        return;
    auto written = Analytics_File::GenerateBytes(fresh, true, awaiting);
    if (written || !awaiting.log) return;
    awaiting.log->Warning("Snapshot of event " + std::to_string(fresh.front().EventID) +
                          " dropped: the push player id is still unknown and the snapshots wait for it in a file " +
                          "that cannot take it (" + written.error().Describe() + ")");
}

void Analytics_Manager::WaitForThePlayerIdIfSnapshotsAwaitIt() {
    if (isWaitingForPlayerId_ || !Context().engine) return;
    if (!Exists(Analytics_File::AwaitingTarget(Analytics_File::DeviceTarget()).path)) return;
    StartRoutine(WriteOnceThePlayerIdIsKnown());
}

std::size_t Analytics_Manager::WaitingForPlayerIdCount() const {
    const Analytics_File::Target awaiting = Analytics_File::AwaitingTarget(Analytics_File::DeviceTarget());
    auto bytes = Platform::ReadWholeFile(awaiting.path);
    if (!bytes) return 0;
    auto decoded = DecodeUploadFile(*bytes, KeysIndices_File(0, KeysIndices_File::Keys), awaiting.key, awaiting.iv);
    return decoded ? decoded->snapshots.size() : 0;
}

Routine Analytics_Manager::WriteOnceThePlayerIdIsKnown() {
    isWaitingForPlayerId_ = true;
    while (!Analytics_File::Header(DataManager::OneSignalPlayerId()))
        co_await Platform::WaitForSecondsRealtime{PLAYER_ID_POLL_SECONDS};
    while (busy_.IsHeld()) co_await WaitForSeconds{POLL_SECONDS};
    BusyFlag::Token busy = busy_.Take();
    isWaitingForPlayerId_ = false;
    WriteSnapshot({}, AnalyticsEvents::Session_Start, true, std::move(busy));
}

void Analytics_Manager::StartUpload(std::vector<std::uint8_t> data, AnalyticsEvents event, BusyFlag::Token busy) {
    // The busy flag stays taken: the upload routine holds its token until the upload ends.
    StartRoutine(UploadDataRoutine(std::move(data), event, std::move(busy)));
}

Routine Analytics_Manager::LoadKeysRoutine() {
    bool accepted = false;
    if (exchange_) co_await exchange_->LoadKeys(KeysIndicesFile_Version, accepted);
    if (accepted) co_return;
    // The registration waiting for the keys sees the switch and frees the busy flag it holds.
    IS_ANALYTICS_ENABLED = false;
}

Routine Analytics_Manager::UploadDataRoutine(std::vector<std::uint8_t> data, AnalyticsEvents, BusyFlag::Token busy) {
    // Moved into the body, so the flag is free as the upload ends, not once the engine frees the
    // routine's frame (where the parameter lives) later on.
    const BusyFlag::Token held = std::move(busy);
    isUploadingData_ = true;
    long statusCode = 0;
    // Before the upload file is deleted or set aside: the numbers it holds are then only in the
    // settings and the mark.
    auto keepMark = [this] {
        // Failing to keep the mark costs nothing now; only a later loss of the settings could
        // then number from lower again.
        const Analytics_File::Target target = Analytics_File::DeviceTarget();
        if (auto kept = counter_.KeepHighWaterMark(target); !kept && target.log)
            target.log->Error("Sequence mark could not be saved: " + kept.error().Describe());
    };
    if (exchange_) co_await exchange_->UploadData(std::move(data), statusCode, keepMark);
    isUploadingData_ = false;
}

}  // namespace Orvane::Services
