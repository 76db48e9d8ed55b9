// `orvane-sim population`: reads its options and the scenario, plans the population and runs
// it. Every value that cannot be used, and an analytics server that does not answer, is one
// line on standard error and exit 2, before anything is started or written.
#pragma once

namespace Orvane::Sim {

// argv[0] is "population"; `program` is orvane-sim itself, which each session runs again.
int PopulationCommand(int argc, char** argv, const char* program);

}  // namespace Orvane::Sim
