// Reads the members of one JSON object of a scenario file, each checked for its type and range,
// and refuses members nobody asked for; a problem is thrown as a ScenarioError with its one-line
// reason, which the file's reader turns into its error.
#pragma once

#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace Orvane::Sim {

// Raised while reading; turned into a one-line error by Parse.
struct ScenarioError {
    std::string message;
};

// Reads the members of one JSON object, refusing members nobody asked for.
class ObjectReader {
public:
    using json = nlohmann::json;

    ObjectReader(const json& object, std::string where) : object_(object), where_(std::move(where)) {
        if (!object_.is_object()) throw ScenarioError{where_ + " must be an object"};
    }
    ~ObjectReader() = default;

    void Finish() const {
        for (auto it = object_.begin(); it != object_.end(); ++it)
            if (!known_.count(it.key())) throw ScenarioError{"unknown key '" + it.key() + "' in " + where_};
    }

    const json* Member(const std::string& key) {
        known_.insert(key);
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

    void Number(const std::string& key, double& out, double min, double max) {
        const json* v = Member(key);
        if (!v) return;
        if (!v->is_number()) throw ScenarioError{Name(key) + " must be a number"};
        double d = v->get<double>();
        if (d < min || d > max)
            throw ScenarioError{Name(key) + " must be between " + Format(min) + " and " + Format(max)};
        out = d;
    }

    void Chance(const std::string& key, double& out) { Number(key, out, 0, 1); }
    void Seconds(const std::string& key, double& out) { Number(key, out, 0, 1e7); }

    void OptionalSeconds(const std::string& key, std::optional<double>& out) {
        const json* v = Member(key);
        if (!v) return;
        if (v->is_null()) {
            out.reset();
            return;
        }
        double d = 0;
        Number(key, d, 0, 1e7);
        out = d;
    }

    template <typename Int>
    void Integer(const std::string& key, Int& out, long long min, long long max) {
        const json* v = Member(key);
        if (!v) return;
        if (!v->is_number_integer()) throw ScenarioError{Name(key) + " must be an integer"};
        long long i = v->get<long long>();
        if (i < min || i > max)
            throw ScenarioError{Name(key) + " must be between " + std::to_string(min) + " and " + std::to_string(max)};
        out = static_cast<Int>(i);
    }

    void Bool(const std::string& key, bool& out) {
        const json* v = Member(key);
        if (!v) return;
        if (!v->is_boolean()) throw ScenarioError{Name(key) + " must be true or false"};
        out = v->get<bool>();
    }

    void Text(const std::string& key, std::string& out) {
        const json* v = Member(key);
        if (!v) return;
        if (!v->is_string()) throw ScenarioError{Name(key) + " must be a string"};
        out = v->get<std::string>();
    }

    std::string Name(const std::string& key) const { return where_ + "." + key; }

private:
    static std::string Format(double d) {
        std::ostringstream s;
        s << d;
        return s.str();
    }

    const json& object_;
    std::string where_;
    std::set<std::string> known_;
};

}  // namespace Orvane::Sim
