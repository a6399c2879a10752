// Joining the JSON reports of the shards of a run (--shard K/N, every K of
// one N) into the JSON report that the whole run gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace decmach::tools {

// The reports' texts and their names (for the messages). The merged report
// and the runs in it that failed, or false with `problem` set when they are
// no complete set of shards.
bool mergeReports(const std::vector<std::string>& texts, const std::vector<std::string>& names, std::string& merged,
                  std::uint64_t& failed, std::string& problem);

}  // namespace decmach::tools
