// The report of `similar`: the pairs of submissions most alike, each with
// its score and the stretches of source the two share side by side; as
// text or as JSON.
#pragma once

#include <string>
#include <vector>

#include "tools/similar/compare.h"
#include "tools/similar/fingerprint.h"

namespace decmach::tools::similar {

struct Pair {
  std::size_t a = 0, b = 0;  // indexes of the fingerprints
  double score = 0;
  std::vector<Stretch> stretches;
};

// `pairs` are the ones to show, most alike first; `compared` how many were
// compared in all; the fingerprints with a problem are listed as not compared.
std::string textReport(const std::vector<Fingerprint>& programs, const std::vector<Pair>& pairs, std::size_t compared);
std::string jsonReport(const std::vector<Fingerprint>& programs, const std::vector<Pair>& pairs, std::size_t compared);

}  // namespace decmach::tools::similar
