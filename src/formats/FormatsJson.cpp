/*
 * Converts control parameters, key indices and decoded uploads to JSON and back. The ToJson
 * functions build the tree without range checks; the FromJson functions wrap each object in an
 * ObjectReader, call Expect to settle which fields exist, then fetch them with typed getters. The
 * first fault stops the conversion and comes back as an error naming the path, such as
 * "snapshots[0].keys[3].value". Results are built in local objects, so a failed conversion hands
 * out nothing half-filled.
 */
#include "orvane/formats/FormatsJson.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <set>
#include <string>

#include <fmt/format.h>

namespace Orvane::Formats {

using nlohmann::json;
using Platform::MakeError;
using Platform::Result;
using Platform::Status;
using Platform::Value;

namespace {

// Strict reading of one JSON object: every listed field present with the right type, and no
// other field, so a misspelt name is an error rather than a silent default.
class ObjectReader {
public:
    // Holds a reference, not a copy, so the JSON must outlive the reader. where is the path put in
    // front of field names in errors; it is empty for the top level.
    ObjectReader(const json& object, std::string where) : object_(object), where_(std::move(where)) {}

    // Has to succeed before the getters are used: they call at(), which throws on a missing field
    // or a non-object, while this returns an error. Missing fields are looked for first, in the
    // listed order, so "trackui" written for "track_ui" is reported as a missing "track_ui".
    Status Expect(std::initializer_list<const char*> fields) const {
        if (!object_.is_object()) return Fail(where_.empty() ? "the document" : where_, "must be an object");
        const std::set<std::string> known(fields.begin(), fields.end());
        for (const char* field : fields)
            if (!object_.contains(field)) return Fail(Name(field), "is missing");
        for (const auto& item : object_.items())
            if (!known.count(item.key())) return Fail(Name(item.key()), "is not a known field");
        return Platform::Ok();
    }

    // Both bounds are inclusive, and max must not be negative because it is also compared as
    // unsigned. A value written as 1.0 is refused, since the JSON library stores it as a float.
    Result<std::int64_t> Integer(const char* field, std::int64_t min, std::int64_t max) const {
        const json& value = object_.at(field);
        if (!value.is_number_integer()) return Fail(Name(field), "must be an integer");
        // Compared before the conversion below: an unsigned 2^63 would turn into a negative int64
        // and could slip past a range check.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(max))
            return Fail(Name(field), "is out of range");
        const auto number = value.get<std::int64_t>();
        if (number < min || number > max)
            return Fail(Name(field), "must be in " + std::to_string(min) + ".." + std::to_string(max));
        return number;
    }

    // The limits passed here make the narrowing cast lossless.
    Result<std::int32_t> Int32(const char* field) const {
        ORVANE_ASSIGN_OR_RETURN(auto number, Integer(field, std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max()));
        return static_cast<std::int32_t>(number);
    }

    Result<bool> Bool(const char* field) const {
        const json& value = object_.at(field);
        if (!value.is_boolean()) return Fail(Name(field), "must be true or false");
        return value.get<bool>();
    }

    Result<std::string> Text(const char* field) const {
        const json& value = object_.at(field);
        if (!value.is_string()) return Fail(Name(field), "must be a string");
        return value.get<std::string>();
    }

    // Returns a pointer into the document to avoid copying the array; it is valid only as long as
    // the document is.
    Result<const json*> Array(const char* field) const {
        const json& value = object_.at(field);
        if (!value.is_array()) return Fail(Name(field), "must be an array");
        return &value;
    }

    // The raw value without a type check, for a field that may hold several types.
    const json& At(const char* field) const { return object_.at(field); }
    // Field "event_id" inside "events[2]" becomes "events[2].event_id"; at the top level the name
    // stands alone.
    std::string Name(const std::string& field) const { return where_.empty() ? field : where_ + "." + field; }

private:
    static Platform::Error Fail(const std::string& name, const std::string& why) {
        return MakeError("\"" + name + "\" " + why);
    }

    const json& object_;
    std::string where_;
};

std::string Indexed(const std::string& array, std::size_t index) { return array + "[" + std::to_string(index) + "]"; }

// The JSON does not record which numeric type was held: a char16_t goes out as its code number,
// and 16-bit and 32-bit integers look alike.
json ValueToJson(const Value& value) {
    struct Visitor {
        json operator()(const Platform::Absent&) const { return nullptr; }
        json operator()(bool b) const { return b; }
        json operator()(char16_t c) const { return static_cast<std::int32_t>(c); }
        json operator()(std::int16_t x) const { return x; }
        json operator()(std::int32_t x) const { return x; }
        json operator()(std::int64_t x) const { return x; }
        // Widened to double exactly, so 0.1f appears as 0.10000000149011612.
        json operator()(float x) const { return Floating(x); }
        json operator()(double x) const { return Floating(x); }
        json operator()(const std::string& s) const { return s; }

        static json Floating(double x) {
            // JSON has no number for NaN or the infinities, and the library would print them as
            // null, which here already stands for an absent value.
            if (std::isnan(x)) return "NaN";
            if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
            return x;
        }
    };
    return std::visit(Visitor{}, value);
}

// Chooses the type from the JSON alone, so what ValueToJson wrote from a float comes back as a
// double, and a 16-bit integer as a 32-bit one.
Result<Value> ValueFromJson(const json& value, const std::string& where) {
    if (value.is_null()) return Value{};
    if (value.is_boolean()) return Value{value.get<bool>()};
    if (value.is_string()) return Value{value.get<std::string>()};
    if (value.is_number_float()) return Value{value.get<double>()};
    // Tested before get<std::int64_t>(), which would wrap a number above the int64 maximum.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return MakeError("\"" + where + "\" is out of range");
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        // The narrowest fit wins: 2147483647 becomes an int32, 2147483648 an int64.
        if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max())
            return Value{static_cast<std::int32_t>(number)};
        return Value{number};
    }
    return MakeError("\"" + where + "\" must be true, false, a number, a string or null");
}

}  // namespace

json ControlToJson(const ControlParameters_File& control) {
    // Made an array explicitly: a default json is null, and with no events ControlFromJson would
    // then refuse the result as not an array.
    json events = json::array();
    for (const auto& [eventId, keys] : control.AllowedEvents_And_AttachedKeys)
        events.push_back({{"event_id", eventId}, {"keys", keys}});
    return {{"id", control.ID},
            {"analytics_enabled", control.isAnalyticsEnabled},
            {"attach_balances", control.IsAttachBalancesOnEachEvent},
            {"track_ui", control.IsTrackUI},
            {"android_enabled", control.IsAndroidAnalyticsEnabled},
            {"ios_enabled", control.IsiOSAnalyticsEnabled},
            {"regular_snapshot_interval", control.RegularSnapshotInterval},
            {"regular_snapshot_event_id", control.RegularSnapshotEventID},
            {"events", events}};
}

// Unlike ControlParameters_File::Parse, which fills the object in place, this returns either a
// complete object or an error.
Result<ControlParameters_File> ControlFromJson(const json& document) {
    const ObjectReader in(document, "");
    ORVANE_RETURN_IF_ERROR(
        in.Expect({"id", "analytics_enabled", "attach_balances", "track_ui", "android_enabled", "ios_enabled",
                   "regular_snapshot_interval", "regular_snapshot_event_id", "events"}));
    ControlParameters_File control;
    // Each pair ties a JSON name to the member it fills. The members in one list need the same
    // type, hence one loop for integers and another for booleans.
    for (auto [field, target] :
         {std::pair{"id", &control.ID}, std::pair{"regular_snapshot_interval", &control.RegularSnapshotInterval},
          std::pair{"regular_snapshot_event_id", &control.RegularSnapshotEventID}}) {
        ORVANE_ASSIGN_OR_RETURN(*target, in.Int32(field));
    }
    for (auto [field, target] :
         {std::pair{"analytics_enabled", &control.isAnalyticsEnabled},
          std::pair{"attach_balances", &control.IsAttachBalancesOnEachEvent}, std::pair{"track_ui", &control.IsTrackUI},
          std::pair{"android_enabled", &control.IsAndroidAnalyticsEnabled},
          std::pair{"ios_enabled", &control.IsiOSAnalyticsEnabled}}) {
        ORVANE_ASSIGN_OR_RETURN(*target, in.Bool(field));
    }
    ORVANE_ASSIGN_OR_RETURN(auto events, in.Array("events"));

    for (std::size_t i = 0; i < events->size(); ++i) {
        // A reader of its own for each element, so errors carry the index, as in "events[2]".
        const ObjectReader event((*events)[i], Indexed("events", i));
        ORVANE_RETURN_IF_ERROR(event.Expect({"event_id", "keys"}));
        ORVANE_ASSIGN_OR_RETURN(auto eventId, event.Int32("event_id"));
        ORVANE_ASSIGN_OR_RETURN(auto keyList, event.Array("keys"));
        // Add returns null for an id already in the map, so a repeated event is an error here as
        // it is in the binary parser. The pointer is used only until the next Add.
        std::vector<std::int32_t>* keys = control.AllowedEvents_And_AttachedKeys.Add(eventId);
        if (!keys)
            return MakeError("\"" + event.Name("event_id") + "\" " + std::to_string(eventId) + " is listed twice");
        for (std::size_t k = 0; k < keyList->size(); ++k) {
            const json& keyId = (*keyList)[k];
            // The type test comes first because get throws on a non-number. The unsigned test
            // catches what the signed ones miss: 18446744073709551615 reads as -1 in int64, which
            // lies inside the 32-bit range.
            if (!keyId.is_number_integer() || keyId.get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
                keyId.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max() ||
                (keyId.is_number_unsigned() && keyId.get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max()))
                return MakeError(fmt::format("\"{}\" must be a 32-bit integer", Indexed(event.Name("keys"), k)));
            keys->push_back(keyId.get<std::int32_t>());
        }
    }
    return control;
}

json KeysToJson(const KeysIndices_File& keys) {
    // Stays [] when there are no keys, which KeysFromJson accepts. Entries keep the ParsedKeys()
    // order, and null pointers are not allowed among them.
    json list = json::array();
    for (const KeyInfoPtr& key : keys.ParsedKeys())
        list.push_back({{"id", key->ID},
                        {"auto", key->IsAutoKey},
                        {"scene", key->SceneName},
                        {"object", key->ObjectName},
                        {"component", key->ComponentTypeName},
                        {"property", key->PropertyName},
                        {"type", key->ValueTypeID},
                        {"event_id", key->EventID},
                        {"name", key->Name}});
    return {{"timestamp_ticks", keys.TimeStampTicks()}, {"keys", list}};
}

Result<KeysIndices_File> KeysFromJson(const json& document) {
    const ObjectReader in(document, "");
    ORVANE_RETURN_IF_ERROR(in.Expect({"timestamp_ticks", "keys"}));
    // The full int64 range is allowed, so the only numbers refused are those that do not fit the
    // type.
    ORVANE_ASSIGN_OR_RETURN(auto ticks, in.Integer("timestamp_ticks", std::numeric_limits<std::int64_t>::min(),
                                                   std::numeric_limits<std::int64_t>::max()));
    ORVANE_ASSIGN_OR_RETURN(auto list, in.Array("keys"));
    std::vector<KeyInfoPtr> keys;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const ObjectReader entry((*list)[i], Indexed("keys", i));
        ORVANE_RETURN_IF_ERROR(
            entry.Expect({"id", "auto", "scene", "object", "component", "property", "type", "event_id", "name"}));
        KeyInfo key;
        ORVANE_ASSIGN_OR_RETURN(key.ID, entry.Int32("id"));
        ORVANE_ASSIGN_OR_RETURN(key.IsAutoKey, entry.Bool("auto"));
        // The text members share one loop; what they contain is not checked, so empty strings
        // pass.
        for (auto [field, target] : {std::pair{"scene", &key.SceneName}, std::pair{"object", &key.ObjectName},
                                     std::pair{"component", &key.ComponentTypeName},
                                     std::pair{"property", &key.PropertyName}, std::pair{"name", &key.Name}}) {
            ORVANE_ASSIGN_OR_RETURN(*target, entry.Text(field));
        }
        ORVANE_ASSIGN_OR_RETURN(key.ValueTypeID, entry.Int32("type"));
        ORVANE_ASSIGN_OR_RETURN(key.EventID, entry.Int32("event_id"));
        // Moved into a shared const object once complete, so key is not to be read after this and
        // the entry cannot be changed through the list.
        keys.push_back(std::make_shared<const KeyInfo>(std::move(key)));
    }
    return KeysIndices_File(ticks, std::move(keys));
}

// Numbers go out as they are, while UploadFromJson enforces limits: a version of 300 would be
// written here and refused there.
json UploadToJson(const DecodedUpload& upload) {
    json snapshots = json::array();
    for (const DecodedSnapshot& snapshot : upload.snapshots) {
        json keys = json::array();
        // Only the id and value are written; the type member of the key is left out.
        for (const DecodedKeyValue& key : snapshot.keys)
            keys.push_back({{"id", key.id}, {"value", ValueToJson(key.value)}});
        snapshots.push_back({{"seq", snapshot.seq},
                             {"version", snapshot.version},
                             {"event_id", snapshot.eventId},
                             {"platform", snapshot.platform},
                             {"time_ms", snapshot.timeMs},
                             {"keys", keys}});
    }
    return {{"version", upload.version}, {"player_id", upload.playerId}, {"snapshots", snapshots}};
}

// The ranges are narrower than the int32 members they fill, so an oversized number is reported
// with its path before it is stored.
Result<DecodedUpload> UploadFromJson(const json& document) {
    const ObjectReader in(document, "");
    ORVANE_RETURN_IF_ERROR(in.Expect({"version", "player_id", "snapshots"}));
    DecodedUpload upload;
    // Read as int64 and checked against 0..255 first; the cast below then cannot lose anything.
    ORVANE_ASSIGN_OR_RETURN(auto version, in.Integer("version", 0, 255));
    upload.version = static_cast<std::int32_t>(version);
    ORVANE_ASSIGN_OR_RETURN(upload.playerId, in.Text("player_id"));
    ORVANE_ASSIGN_OR_RETURN(auto snapshots, in.Array("snapshots"));
    for (std::size_t i = 0; i < snapshots->size(); ++i) {
        const ObjectReader entry((*snapshots)[i], Indexed("snapshots", i));
        ORVANE_RETURN_IF_ERROR(entry.Expect({"seq", "version", "event_id", "platform", "time_ms", "keys"}));
        DecodedSnapshot snapshot;
        ORVANE_ASSIGN_OR_RETURN(snapshot.seq, entry.Int32("seq"));
        ORVANE_ASSIGN_OR_RETURN(auto recordVersion, entry.Integer("version", 0, 255));
        snapshot.version = static_cast<std::int32_t>(recordVersion);
        // Accepts 0 to 65535, so -1 or 65536 ends the whole conversion with an error. The time
        // below runs from -1,099,511,627,776 to 1,099,511,627,775, that is -2^40 to 2^40 - 1.
        ORVANE_ASSIGN_OR_RETURN(auto eventId, entry.Integer("event_id", 0, 65535));
        snapshot.eventId = static_cast<std::int32_t>(eventId);
        ORVANE_ASSIGN_OR_RETURN(auto platform, entry.Integer("platform", 0, 255));
        snapshot.platform = static_cast<std::int32_t>(platform);
        // The file holds 41 bits of two's complement.
        ORVANE_ASSIGN_OR_RETURN(snapshot.timeMs,
                                entry.Integer("time_ms", -(std::int64_t{1} << 40), (std::int64_t{1} << 40) - 1));
        ORVANE_ASSIGN_OR_RETURN(auto keys, entry.Array("keys"));
        for (std::size_t k = 0; k < keys->size(); ++k) {
            // The path is built from the snapshot's own, giving for example
            // "snapshots[0].keys[3]".
            const ObjectReader key((*keys)[k], Indexed(entry.Name("keys"), k));
            ORVANE_RETURN_IF_ERROR(key.Expect({"id", "value"}));
            // Key ids are limited to the signed 16-bit range, -32768 to 32767, though the member
            // is filled as an int32.
            ORVANE_ASSIGN_OR_RETURN(auto id, key.Integer("id", std::numeric_limits<std::int16_t>::min(),
                                                         std::numeric_limits<std::int16_t>::max()));
            // At is used because the value may be null, a boolean, a number or a string;
            // ValueFromJson settles which and needs the full name only for its errors.
            ORVANE_ASSIGN_OR_RETURN(auto value, ValueFromJson(key.At("value"), key.Name("value")));
            snapshot.keys.push_back(
                DecodedKeyValue{static_cast<std::int32_t>(id), std::move(value), KeyValueTypes::none});
        }
        // Added only after its keys have been read, keeping the snapshots in document order.
        upload.snapshots.push_back(std::move(snapshot));
    }
    return upload;
}

}  // namespace Orvane::Formats
