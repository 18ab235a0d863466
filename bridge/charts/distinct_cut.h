#pragma once
// Labels cut to a room so that no two different labels read alike: a label
// too wide ends in "…"; labels that would then read the same keep, after
// their start and "…", the part where each parts from the others.

#include <string>
#include <vector>

namespace kestrow::charts {

// One text per label, each no wider than `room` at `size` points by the
// renderer's text metrics (but for a lone "…" in a room narrower than it).
std::vector<std::string> distinctCut(const std::vector<std::string>& labels, double room, double size);

}  // namespace kestrow::charts
