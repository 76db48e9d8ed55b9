/*
 * Answers remote-configuration fetches from a script after a delay. FetchConfigs logs the request
 * and starts an Answer routine, which replaces the configuration, stamps the log entry and then
 * notifies the handlers. The routine works on the shared State, and appConfig exposes the
 * configuration held there.
 */
#include "sim/sdk/SimRemoteConfig.h"

#include <type_traits>
#include <variant>

namespace Orvane::Sim {

namespace {

// The configuration as it stands after the latest answer: empty until then, and after an
// answer made of defaults only.
class SimAppConfig : public Platform::RemoteAppConfig {
public:
    std::map<std::string, Platform::Value> values;

    // Keys come out in ascending order, since the values live in a std::map.
    std::vector<std::string> GetKeys() const override {
        std::vector<std::string> keys;
        keys.reserve(values.size());
        for (const auto& [key, value] : values) keys.push_back(key);
        return keys;
    }

    bool GetBool(const std::string& key, bool fallback) const override {
        auto it = values.find(key);
        if (it == values.end()) return fallback;
        // There is no conversion from numbers: a stored 1 gives the fallback here, while GetFloat
        // reads it as 1.0.
        if (const bool* b = std::get_if<bool>(&it->second)) return *b;
        return fallback;
    }

    float GetFloat(const std::string& key, float fallback) const override {
        auto it = values.find(key);
        if (it == values.end()) return fallback;
        return std::visit(
            [fallback](const auto& v) -> float {
                using T = std::decay_t<decltype(v)>;
                // These alternatives are excluded at compile time. Without the bool and char16_t
                // tests, both would convert silently to a float, so a stored true would read as
                // 1.0 instead of the fallback.
                if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, char16_t> ||
                              std::is_same_v<T, Platform::Absent> || std::is_same_v<T, std::string>)
                    return fallback;
                else
                    return static_cast<float>(v);
            },
            it->second);
    }
};

}  // namespace

struct SimRemoteConfig::State {
    SimRemoteConfigScript script;
    SimAppConfig config;
    std::vector<FetchCompletedHandler> handlers;
    std::vector<Fetch> fetches;
    Platform::Engine* engine = nullptr;
};

SimRemoteConfig::SimRemoteConfig(Platform::Engine& engine, SimRemoteConfigScript script)
    : engine_(engine), state_(std::make_shared<State>()) {
    state_->script = std::move(script);
    state_->engine = &engine;
}

void SimRemoteConfig::AddFetchCompletedHandler(FetchCompletedHandler handler) {
    state_->handlers.push_back(std::move(handler));
}

void SimRemoteConfig::FetchConfigs(const Platform::ConfigAttributes& userAttributes,
                                   const Platform::ConfigAttributes& appAttributes) {
    state_->fetches.push_back(Fetch{userAttributes, appAttributes, engine_.RealtimeSinceStartup(), std::nullopt});
    // The routine gets an index, not a pointer, because further fetches may reallocate the vector
    // during the wait. Entries are not removed, so the index stays valid.
    engine_.StartRoutine(nullptr, Answer(state_, state_->fetches.size() - 1));
}

Platform::Routine SimRemoteConfig::Answer(std::shared_ptr<State> state, std::size_t fetchIndex) {
    co_await Platform::WaitForSecondsRealtime{state->script.latencySeconds};
    const bool onlyDefaults = state->script.origin == Platform::ConfigOrigin::Default;
    // The values are replaced before any handler runs, so a handler reading appConfig sees this
    // answer. With the Default origin, scripted values are ignored and every read gives the
    // caller's fallback.
    state->config.values = onlyDefaults ? std::map<std::string, Platform::Value>{} : state->script.values;
    state->fetches[fetchIndex].completedAt = state->engine->RealtimeSinceStartup();
    const Platform::ConfigResponse response{state->script.origin};
    // A handler may subscribe another one; only those present now hear this answer.
    const auto handlers = state->handlers;
    for (const auto& handler : handlers) handler(response);
}

// The reference stays on the same object across fetches; its contents change with each answer.
const Platform::RemoteAppConfig& SimRemoteConfig::appConfig() const { return state_->config; }

const std::vector<SimRemoteConfig::Fetch>& SimRemoteConfig::Fetches() const { return state_->fetches; }

std::size_t SimRemoteConfig::HandlerCount() const { return state_->handlers.size(); }

}  // namespace Orvane::Sim
