#pragma once
// An interaction of two variables as a run's table states it, read the same
// way by every report that names one: its joint q beside its test, the level
// chance alone gives its cells and the rows it rests on, and what it adds to
// its stronger variable on those rows (the gain, its test and its chance
// level). A pair is a finding only where both pass, counted for the pairs
// tested.

#include <cstddef>

#include "core/comparisons.h"
#include "report/report_sources.h"

namespace kestrow::report {

// The joint q in column `q`, its p in `p` (where the table has that column),
// with chance12 and n12 where the run wrote them.
morvex::cmp::Figure jointFigure(const CSVRow& row, const char* q, const char* p);
// gain12, gain_p12 and gain_chance12 on n12 rows, where the run wrote them;
// an older record has the joint q less the larger of `q1` and `q2` alone
// (none where those columns are absent).
morvex::cmp::Figure gainFigure(const CSVRow& row, const char* q, const char* q1, const char* q2);
// The joint q and its gain beyond chance, both tests counted for `tested` pairs.
bool interactionStands(const morvex::cmp::Figure& joint, const morvex::cmp::Figure& gain, std::size_t tested);

}  // namespace kestrow::report
