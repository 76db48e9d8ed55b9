// The control-parameters and keys-indices files the embedded analytics server publishes when
// no others are given: snapshots for the session, level, ad, purchase and diagnosis events,
// each with the keys the game's events hand in, the balances attached to every event, and one
// automatic key read from the level controller.
#pragma once

#include <string>

namespace Orvane::Sim {

class BuiltInServerFiles {
public:
    // Both in their JSON form, which the server compiles to the binary layout.
    static std::string ControlParametersJson(int id);
    static std::string KeysIndicesJson();
};

}  // namespace Orvane::Sim
