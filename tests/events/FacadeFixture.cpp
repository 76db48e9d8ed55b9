#include "FacadeFixture.h"

#include <filesystem>

namespace Orvane::Testing {

using Services::DataManager;

FacadeFixture::FacadeFixture() {
    auto context = Services::Context();
    recording.InstallInto(context);
    Services::InstallContext(context);

    // The bootstrap would have persisted the id the data store holds.
    EXPECT_TRUE(settings->SetString("playerID", kPlayerId).ok());
    DataManager::NameVirtualCurrency1 = kVc1Name;
    DataManager::NameVirtualCurrency2 = kVc2Name;
    DataManager::NameVirtualCurrency3 = kVc3Name;
    DataManager::SetData(3, "Third", "Classic", "Forward", "Day", "Forest", 12, 2, 120, 5, 7);
    DataManager::SetCurrentCharacterName("Baker");
    DataManager::SetIsFullyInitialized(true);
}

void FacadeFixture::StartManager(std::optional<Event> event, const std::vector<SnapshotKey>& keys) {
    manager = &CreateManager();
    std::vector<std::int32_t> everyEvent;
    for (const auto& [code, id] : manager->EventsIDs()) everyEvent.push_back(id);
    std::vector<KeyInfoPtr> declared;
    // Without an event the keys argument is ignored and the keys file declares nothing.
    if (event)
        for (std::size_t i = 0; i < keys.size(); ++i)
            declared.push_back(Key(static_cast<std::int32_t>(i + 1), keys[i].type, ServerId(*event), keys[i].name));
    // The files have to be served before Initialize, and the manager settled before its state is
    // checked.
    Serve(ControlFile(1, everyEvent), KeysFile(declared));
    manager->Initialize();
    Settle(*manager);
    ASSERT_TRUE(manager->IsInitialized);
}

std::int32_t FacadeFixture::ServerId(Event event) const { return manager->EventsIDs().at(event); }

std::vector<Services::DecodedSnapshot> FacadeFixture::Snapshots() {
    // Lets pending work finish first, otherwise a snapshot still being written would be missed. A
    // test without a manager skips this.
    if (manager) Settle(*manager);
    if (!UploadFileExists()) return {};
    return UploadFile().snapshots;
}

Platform::FirebaseParameters FacadeFixture::FirebaseForm(const Params& params) {
    Platform::FirebaseParameters form;
    for (const auto& p : params) {
        if (!p.onFirebase) continue;
        switch (p.kind) {
            case Param::Kind::Text:
                form.push_back({p.name, p.text});
                break;
            case Param::Kind::Integer:
                form.push_back({p.name, p.integer});
                break;
            case Param::Kind::Real:
                form.push_back({p.name, p.real});
                break;
        }
    }
    return form;
}

Platform::AppMetricaMap FacadeFixture::AppMetricaForm(const Params& params) {
    Platform::AppMetricaMap form;
    for (const auto& p : params) {
        if (!p.onAppMetrica) continue;
        switch (p.kind) {
            case Param::Kind::Text:
                form.push_back({p.name, p.text});
                break;
            case Param::Kind::Integer:
                form.push_back({p.name, static_cast<std::int32_t>(p.integer)});
                break;
            case Param::Kind::Real:
                form.push_back({p.name, p.real});
                break;
        }
    }
    return form;
}

void FacadeFixture::ExpectRecorded(const EventCase& c) {
    const auto firebase = recording.firebase.Events();
    ASSERT_EQ(firebase.size(), 1u);
    EXPECT_EQ(firebase[0].call.name, c.eventName);
    EXPECT_EQ(firebase[0].call.parameters, FirebaseForm(c.parameters));

    ASSERT_EQ(recording.appMetrica.events.size(), 1u);
    EXPECT_EQ(recording.appMetrica.events[0].call.name, c.eventName);
    EXPECT_EQ(recording.appMetrica.events[0].call.parameters, AppMetricaForm(c.parameters));

    if (c.engineAnalytics) {
        ASSERT_EQ(recording.engineAnalytics.events.size(), 1u);
        EXPECT_EQ(recording.engineAnalytics.events[0].call.name, c.eventName);
        EXPECT_EQ(recording.engineAnalytics.events[0].call.parameters, *c.engineAnalytics);
    } else {
        // A case that names no engine analytics event asserts that none was sent.
        EXPECT_TRUE(recording.engineAnalytics.events.empty());
    }

    const auto snapshots = Snapshots();
    if (!c.snapshotEvent) {
        EXPECT_TRUE(snapshots.empty());
        return;
    }
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].eventId, ServerId(*c.snapshotEvent));
    std::vector<Services::DecodedKeyValue> expected;
    // An absent value is skipped but still uses up its number: with an unset first key and a set
    // second one, the expected list starts at id 2.
    for (std::size_t i = 0; i < c.keys.size(); ++i)
        if (!Platform::IsAbsent(c.keys[i].value))
            expected.push_back({static_cast<std::int32_t>(i + 1), c.keys[i].value, c.keys[i].type});
    EXPECT_EQ(snapshots[0].keys, expected);
}

void FacadeFixture::ExpectNothingSent() {
    EXPECT_TRUE(recording.firebase.Events().empty());
    EXPECT_TRUE(recording.appMetrica.events.empty());
    EXPECT_TRUE(recording.engineAnalytics.events.empty());
    EXPECT_TRUE(recording.crashlytics.lines.empty());
}

}  // namespace Orvane::Testing
