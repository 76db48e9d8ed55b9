/*
 * Reads a scenario from JSON, writes it back, and answers what the network and the server are like
 * at a given second. Parse starts from Default() and overwrites only what the text gives, passing
 * each section to its own Read function. Those functions use an ObjectReader, whose Finish refuses
 * keys that were not asked for. A ScenarioError thrown in a section is caught in Parse and becomes
 * its error result; Load adds the file's path to it. ToJson uses the same key names, so a new
 * setting belongs in both directions.
 */
#include "sim/host/Scenario.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sim/host/JsonObjectReader.h"

namespace Orvane::Sim {

using Platform::NetworkReachability;
using json = nlohmann::json;

namespace {

// The words must stay those of ReachabilityWord, which ToJson writes. The match is exact, so
// "WiFi" is refused.
NetworkReachability ReachabilityFromWord(const std::string& word, const std::string& where) {
    if (word == "none") return NetworkReachability::NotReachable;
    if (word == "carrier") return NetworkReachability::ReachableViaCarrierDataNetwork;
    if (word == "wifi") return NetworkReachability::ReachableViaLocalAreaNetwork;
    throw ScenarioError{where + " must be \"none\", \"carrier\" or \"wifi\""};
}

// The numbers are the ones OriginWord turns back into words.
int OriginFromWord(const std::string& word, const std::string& where) {
    if (word == "default") return 0;
    if (word == "cached") return 1;
    if (word == "remote") return 2;
    throw ScenarioError{where + " must be \"default\", \"cached\" or \"remote\""};
}

// A number other than 0 or 1 is written as "remote"; OriginFromWord gives only 0, 1 or 2.
const char* OriginWord(int origin) {
    switch (origin) {
        case 0:
            return "default";
        case 1:
            return "cached";
        default:
            return "remote";
    }
}

// A list in the file replaces the default changes as a whole. An empty list leaves no changes, and
// ReachabilityAt then answers wifi throughout.
void ReadNetwork(const json& list, Scenario& s) {
    if (!list.is_array()) throw ScenarioError{"network must be a list of {\"at\", \"reachability\"}"};
    s.network.clear();
    // Below the least time Seconds accepts, which is 0, so the first entry passes the order check.
    double last = -1;
    for (std::size_t i = 0; i < list.size(); ++i) {
        ObjectReader r(list[i], "network[" + std::to_string(i) + "]");
        NetworkChange change;
        r.Seconds("at", change.atSeconds);
        // An entry that leaves out "reachability" means wifi.
        std::string word = "wifi";
        r.Text("reachability", word);
        change.reachability = ReachabilityFromWord(word, r.Name("reachability"));
        r.Finish();
        // ReachabilityAt relies on this order. Equal times are let through, and the later entry in
        // the list then wins.
        if (change.atSeconds < last) throw ScenarioError{"network changes must be in time order"};
        last = change.atSeconds;
        s.network.push_back(change);
    }
}

// The origin is fetched with Member rather than Text because it is stored as a number, and an
// absent one must leave rc.origin as it was.
void ReadRemoteConfig(const json& object, RemoteConfigBehaviour& rc) {
    ObjectReader r(object, "remoteConfig");
    if (const json* origin = r.Member("origin")) {
        if (!origin->is_string()) throw ScenarioError{"remoteConfig.origin must be a string"};
        rc.origin = OriginFromWord(origin->get<std::string>(), "remoteConfig.origin");
    }
    r.Seconds("latencySeconds", rc.latencySeconds);
    if (const json* values = r.Member("values")) {
        if (!values->is_object()) throw ScenarioError{"remoteConfig.values must be an object"};
        // The given values replace the default set instead of merging with it: {"AL": false}
        // leaves AL as the only key.
        rc.values.clear();
        for (auto it = values->begin(); it != values->end(); ++it) {
            // Numbers are stored as double even when written as integers, so 100 becomes 100.0.
            // Text, null, lists and objects are refused.
            if (it->is_boolean())
                rc.values[it.key()] = it->get<bool>();
            else if (it->is_number())
                rc.values[it.key()] = it->get<double>();
            else
                throw ScenarioError{"remoteConfig.values." + it.key() + " must be true, false or a number"};
        }
    }
    r.Finish();
}

// Members left out keep the value m already has. Chances must lie from 0 to 1 and times from 0 to
// 10,000,000 seconds, both ends included.
void ReadMediation(const json& object, SimMediationScript& m) {
    ObjectReader r(object, "mediation");
    r.Seconds("initSeconds", m.initSeconds);
    r.Chance("interstitialFill", m.interstitialFill);
    r.Seconds("interstitialLoadSeconds", m.interstitialLoadSeconds);
    r.Chance("rewardedFill", m.rewardedFill);
    r.Seconds("rewardedLoadSeconds", m.rewardedLoadSeconds);
    r.Chance("rewardChance", m.rewardChance);
    r.Chance("showFailureChance", m.showFailureChance);
    r.Bool("closedAfterShowFailure", m.closedAfterShowFailure);
    r.Seconds("adSeconds", m.adSeconds);
    r.Bool("bannerLoads", m.bannerLoads);
    r.Seconds("bannerLoadSeconds", m.bannerLoadSeconds);
    r.Bool("callbacksFromOtherThread", m.callbacksFromOtherThread);
    r.Finish();
}

void ReadAppOpen(const json& object, SimAppOpenScript& a) {
    ObjectReader r(object, "appOpen");
    r.Bool("initCompletes", a.initCompletes);
    r.Seconds("loadSeconds", a.loadSeconds);
    r.Bool("loadFails", a.loadFails);
    r.Bool("presents", a.presents);
    r.Seconds("adSeconds", a.adSeconds);
    r.Finish();
}

// The two optional times tell three cases apart: a member left out keeps its present value, null
// clears it, and a number from 0 up sets it.
void ReadPush(const json& object, PushBehaviour& p) {
    ObjectReader r(object, "push");
    r.OptionalSeconds("idAfterSeconds", p.idAfterSeconds);
    r.Text("playerId", p.playerId);
    r.OptionalSeconds("promptAnswerSeconds", p.promptAnswerSeconds);
    r.Bool("granted", p.granted);
    r.Finish();
}

void ReadPlayer(const json& object, PlayerBehaviour& p) {
    ObjectReader r(object, "player");
    r.Chance("winChance", p.winChance);
    r.Chance("bombLossChance", p.bombLossChance);
    r.Chance("restartChance", p.restartChance);
    r.Chance("wheelChance", p.wheelChance);
    r.Chance("giftBoxChance", p.giftBoxChance);
    r.Chance("purchaseChance", p.purchaseChance);
    r.Chance("purchaseCancelChance", p.purchaseCancelChance);
    r.Chance("freeVideoChance", p.freeVideoChance);
    r.Chance("menuVideoChance", p.menuVideoChance);
    r.Number("minLevelSeconds", p.minLevelSeconds, 1, 3600);
    r.Number("maxLevelSeconds", p.maxLevelSeconds, 1, 3600);
    r.Finish();
    // Checked after both are read, because a file may give only one of them. A minimum raised
    // above the maximum already in p is refused too, while equal values pass.
    if (p.maxLevelSeconds < p.minLevelSeconds)
        throw ScenarioError{"player.maxLevelSeconds must not be below player.minLevelSeconds"};
}

// Integer wants a JSON integer, so 2.0 is refused here although it is a whole number.
void ReadPipeline(const json& object, PipelineSettings& p) {
    ObjectReader r(object, "pipeline");
    r.Integer("controlParametersVersion", p.controlParametersVersion, 0, INT32_MAX);
    r.Integer("keysIndicesVersion", p.keysIndicesVersion, 0, INT32_MAX);
    r.Integer("uploadThresholdBytes", p.uploadThresholdBytes, 0, INT32_MAX);
    r.Finish();
}

void ReadDevice(const json& object, DeviceSettings& d) {
    ObjectReader r(object, "device");
    r.Text("appVersion", d.appVersion);
    r.Text("osVersion", d.osVersion);
    r.Finish();
}

// A given list of outages replaces the default one. Unlike the network changes, outages may come
// in any order and may overlap, since ServerDownAt looks through the list until one matches.
void ReadServer(const json& object, Scenario& s) {
    ObjectReader r(object, "server");
    if (const json* list = r.Member("outages")) {
        if (!list->is_array()) throw ScenarioError{"server.outages must be a list of {\"from\", \"to\"}"};
        s.serverOutages.clear();
        for (std::size_t i = 0; i < list->size(); ++i) {
            ObjectReader o((*list)[i], "server.outages[" + std::to_string(i) + "]");
            ServerOutage outage;
            o.Seconds("from", outage.fromSeconds);
            o.Seconds("to", outage.toSeconds);
            o.Finish();
            // Equal times pass, but such an outage covers no moment, as "to" itself is no longer
            // down.
            if (outage.toSeconds < outage.fromSeconds)
                throw ScenarioError{o.Name("to") + " must not be before its \"from\""};
            s.serverOutages.push_back(outage);
        }
    }
    r.Number("answerSeconds", s.serverAnswerSeconds, 0, 3600);
    r.Finish();
}

// ReadRemoteConfig stores only booleans and doubles; a value of another kind would be written as
// null.
json ValueToJson(const Platform::Value& v) {
    if (auto* b = std::get_if<bool>(&v)) return *b;
    if (auto* d = std::get_if<double>(&v)) return *d;
    return nullptr;
}

// An empty time is written as null rather than left out, because Parse would fill a missing member
// from Default() again.
json OptionalToJson(const std::optional<double>& v) {
    if (!v) return nullptr;
    return *v;
}

}  // namespace

// Also the base of each parsed scenario, so a change here alters files that leave these sections
// out.
Scenario Scenario::Default() {
    Scenario s;
    // Wifi from the start, no network from 840 s, carrier data from 875 s on: 35 seconds offline,
    // over 25 seconds before the server outage begins at 900 s.
    s.network = {{0, NetworkReachability::ReachableViaLocalAreaNetwork},
                 {14 * 60, NetworkReachability::NotReachable},
                 {14 * 60 + 35, NetworkReachability::ReachableViaCarrierDataNetwork}};
    s.remoteConfig.values = {
        {"AL", true},  {"APB", true},  {"APS", true},  {"AFC", true},     {"AC", true},   {"WF", true},
        {"GBR", true}, {"BING", true}, {"BINM", true}, {"Tester", false}, {"NETC", true}, {"SBP", 100.0},
    };
    s.serverOutages = {{15 * 60, 17 * 60}};  // over the upload of the middle of the session
    return s;
}

Platform::Result<Scenario> Scenario::Parse(const std::string& jsonText) {
    // With false as the third argument, bad text gives a discarded value instead of an exception,
    // so the catch below need only handle ScenarioError.
    json root = json::parse(jsonText, nullptr, false);
    if (root.is_discarded()) return Platform::MakeError("scenario is not valid JSON");
    Scenario s = Default();
    // A throw can leave s half filled, but then only the error is returned.
    try {
        ObjectReader r(root, "scenario");
        r.Text("name", s.name);
        r.Integer("seed", s.seed, 0, INT64_MAX);
        // The upper bound is a day, 1440 minutes.
        r.Number("minutes", s.minutes, 0, 24 * 60);
        r.Integer("levels", s.levels, 0, 100000);
        if (const json* v = r.Member("network")) ReadNetwork(*v, s);
        if (const json* v = r.Member("remoteConfig")) ReadRemoteConfig(*v, s.remoteConfig);
        if (const json* v = r.Member("mediation")) ReadMediation(*v, s.mediation);
        if (const json* v = r.Member("appOpen")) ReadAppOpen(*v, s.appOpen);
        if (const json* v = r.Member("push")) ReadPush(*v, s.push);
        if (const json* v = r.Member("player")) ReadPlayer(*v, s.player);
        if (const json* v = r.Member("pipeline")) ReadPipeline(*v, s.pipeline);
        if (const json* v = r.Member("device")) ReadDevice(*v, s.device);
        if (const json* v = r.Member("server")) ReadServer(*v, s);
        // Asking for the member marks it as known without reading it. Without this line, Finish
        // would refuse a file that has a "population" section.
        r.Member("population");
        // Must come after the last member is asked for, since a key not yet asked for counts as
        // unknown.
        r.Finish();
    } catch (const ScenarioError& e) {
        return Platform::MakeError("scenario: " + e.message);
    }
    return s;
}

// A mistake in the file carries both prefixes, as in "a.json: scenario: unknown key 'x' in
// scenario".
Platform::Result<Scenario> Scenario::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Platform::MakeError("cannot read scenario file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    auto parsed = Parse(text.str());
    if (!parsed) return Platform::MakeError(path + ": " + parsed.error().message);
    return parsed;
}

// Writes the defaults out along with the settings a file gave, so the text does not depend on what
// Default() holds when it is read again. A "population" section is not kept by Parse and so does
// not appear.
std::string Scenario::ToJson() const {
    json root;
    root["name"] = name;
    root["seed"] = seed;
    root["minutes"] = minutes;
    root["levels"] = levels;
    root["network"] = json::array();
    for (const auto& c : network)
        root["network"].push_back({{"at", c.atSeconds}, {"reachability", ReachabilityWord(c.reachability)}});
    // Made an object from the start, so an empty set is written as {} and not as null, which
    // ReadRemoteConfig would refuse.
    json values = json::object();
    for (const auto& [key, value] : remoteConfig.values) values[key] = ValueToJson(value);
    root["remoteConfig"] = {{"origin", OriginWord(remoteConfig.origin)},
                            {"latencySeconds", remoteConfig.latencySeconds},
                            {"values", values}};
    const auto& m = mediation;
    root["mediation"] = {{"initSeconds", m.initSeconds},
                         {"interstitialFill", m.interstitialFill},
                         {"interstitialLoadSeconds", m.interstitialLoadSeconds},
                         {"rewardedFill", m.rewardedFill},
                         {"rewardedLoadSeconds", m.rewardedLoadSeconds},
                         {"rewardChance", m.rewardChance},
                         {"showFailureChance", m.showFailureChance},
                         {"closedAfterShowFailure", m.closedAfterShowFailure},
                         {"adSeconds", m.adSeconds},
                         {"bannerLoads", m.bannerLoads},
                         {"bannerLoadSeconds", m.bannerLoadSeconds},
                         {"callbacksFromOtherThread", m.callbacksFromOtherThread}};
    root["appOpen"] = {{"initCompletes", appOpen.initCompletes},
                       {"loadSeconds", appOpen.loadSeconds},
                       {"loadFails", appOpen.loadFails},
                       {"presents", appOpen.presents},
                       {"adSeconds", appOpen.adSeconds}};
    root["push"] = {{"idAfterSeconds", OptionalToJson(push.idAfterSeconds)},
                    {"playerId", push.playerId},
                    {"promptAnswerSeconds", OptionalToJson(push.promptAnswerSeconds)},
                    {"granted", push.granted}};
    const auto& p = player;
    root["player"] = {{"winChance", p.winChance},
                      {"bombLossChance", p.bombLossChance},
                      {"restartChance", p.restartChance},
                      {"wheelChance", p.wheelChance},
                      {"giftBoxChance", p.giftBoxChance},
                      {"purchaseChance", p.purchaseChance},
                      {"purchaseCancelChance", p.purchaseCancelChance},
                      {"freeVideoChance", p.freeVideoChance},
                      {"menuVideoChance", p.menuVideoChance},
                      {"minLevelSeconds", p.minLevelSeconds},
                      {"maxLevelSeconds", p.maxLevelSeconds}};
    root["pipeline"] = {{"controlParametersVersion", pipeline.controlParametersVersion},
                        {"keysIndicesVersion", pipeline.keysIndicesVersion},
                        {"uploadThresholdBytes", pipeline.uploadThresholdBytes}};
    root["device"] = {{"appVersion", device.appVersion}, {"osVersion", device.osVersion}};
    // Likewise an empty list is written as [], which ReadServer accepts and takes as no outages.
    json outages = json::array();
    for (const auto& o : serverOutages) outages.push_back({{"from", o.fromSeconds}, {"to", o.toSeconds}});
    root["server"] = {{"outages", outages}, {"answerSeconds", serverAnswerSeconds}};
    return root.dump(2);
}

// The last change at or before the given second wins, which needs the list in time order. With the
// default changes, 839 s gives wifi, 840 s gives none and 875 s gives carrier. Before the first
// change the answer is wifi.
NetworkReachability Scenario::ReachabilityAt(double seconds) const {
    NetworkReachability r = NetworkReachability::ReachableViaLocalAreaNetwork;
    for (const auto& c : network)
        if (c.atSeconds <= seconds) r = c.reachability;
    return r;
}

// An outage includes its start and excludes its end: the default one is down at 900 s and up again
// at 1020 s.
bool Scenario::ServerDownAt(double seconds) const {
    for (const auto& o : serverOutages)
        if (seconds >= o.fromSeconds && seconds < o.toSeconds) return true;
    return false;
}

const char* ReachabilityWord(NetworkReachability reachability) {
    switch (reachability) {
        case NetworkReachability::NotReachable:
            return "none";
        case NetworkReachability::ReachableViaCarrierDataNetwork:
            return "carrier";
        case NetworkReachability::ReachableViaLocalAreaNetwork:
            return "wifi";
    }
    // Reached only by a value outside the three cases, which is then written as wifi.
    return "wifi";
}

}  // namespace Orvane::Sim
