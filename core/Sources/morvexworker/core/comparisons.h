#pragma once
// What a figure may be said to be beside others. Every ranking, "most" and
// "least", order of a table, class of a map and span of an axis asks here, in
// the worker and in the bridge's reports alike, so that no text claims more
// than the numbers hold:
// - values within rounding of each other at their scale are equal;
// - a figure is singled out only where it is significant (where a test
//   exists), beyond the level chance alone gives, and compared with values
//   computed on the same rows;
// - a quantity that could not be computed is NA, and counted.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvex::cmp {

// How far a computed value may sit from its exact one through rounding
// alone: units in the last place of the terms' size that the rounding of a
// few sums of products can leave. A difference of nearly equal terms (1 -
// a / b, a gain between two errors, a share of two sums) comes out as a few
// such units where the terms are equal: that is no signal.
inline constexpr double kRoundingUlps = 64;

// The scale of a ratio, a share or 1 - a / b: terms of the size of 1.
inline constexpr double kRatioScale = 1.0;

// How figures are printed: `decimals` decimals; where `small_digits` is
// positive, a value that would print with fewer significant digits than
// that (under 0.0095 at three decimals and two digits) gets that many
// instead, up to `most_decimals`, so that two small values a reader must
// tell apart (0.0035 and 0.0027) do not print alike ("0.003").
inline constexpr int kMostPrintedDecimals = 6;
struct Printing {
  int decimals = 3;
  int small_digits = 0;
  int most_decimals = kMostPrintedDecimals;
};

// The decimals every report table, sentence and label prints a q with, and
// so the digits every tie of q is judged by, in the worker and the bridge
// alike: two values whose printed q a reader cannot tell apart are one.
// A gain (a pair's q12 over its stronger factor's q) is judged at these
// decimals alone, as the result files' types state it.
inline constexpr int kQDecimals = 3;
// A q itself: three decimals, two significant digits below 0.0095.
inline constexpr Printing kQPrinting{kQDecimals, 2};
// An error (an RMSE, a MAE) as every note, table and label prints it: three
// decimals, and three significant digits at least, whatever the response's
// unit, so that a change the table gives in percent shows in the errors'
// own digits (0.000284 and 0.000279, 0.0284 and 0.0279), as an R² of three
// decimals shows its own, and no real gap between them reads as no change.
inline constexpr int kMostErrorDecimals = 20;
inline constexpr Printing kErrorPrinting{3, 3, kMostErrorDecimals};
// An error no larger than this share of the largest error beside it (the
// other errors of its row or its table) is an exact fit: the square root of
// the double's epsilon lies far below the error of any model that misses the
// samples and far above the last bits rounding leaves of one that does not
// (an RMSE of 1.1e-13 beside 2.0). Three significant digits of such an error
// would print those bits ("0.000000000000110") as if they were a measure.
inline constexpr double kExactFitShare = 0x1p-26;
// Whether `error` is an exact fit beside `largest`: zero, or no larger than
// kExactFitShare of it. False for NaN.
bool exact_fit(double error, double largest);
// The error every note, table and sentence shows and compares beside
// `largest`: 0 where it is an exact fit, so that it prints "0.000" and two
// exact fits are no change; else the error itself (NaN passes unchanged).
double error_as_shown(double error, double largest);
// error_as_shown printed with kErrorPrinting.
std::string printed_error(double error, double largest);
// figures_alike_as_printed and moved_as_printed for two errors beside
// `largest`: two exact fits are one value, no change; an exact fit beside an
// error that is none is a move, however its nought reads beside that
// error's finer digits ("0.000" beside "0.000100"), for the nought is known
// to be one. Other errors compare as printed with kErrorPrinting.
bool errors_alike_as_printed(double from, double to, double largest);
int error_moved_as_printed(double from, double to, double largest, double change, int change_decimals);

// The decimals `value` prints with, and the text it prints as (as
// printed_fixed at those decimals).
int printed_decimals(double value, Printing printing);
std::string printed(double value, Printing printing);

// True when value is no farther from zero than kRoundingUlps units in the last
// place of scale, the size of the terms it was computed from. False for NaN.
bool within_rounding_of_zero(double value, double scale);
// 0 where within_rounding_of_zero, else value (NaN and NA pass unchanged).
double zero_within_rounding(double value, double scale);

// a and b differ by no more than rounding at scale, or at their own size
// where that is larger. NaN (NA among them) equals nothing, itself included.
bool equal_within_rounding(double a, double b, double scale);
// -1, 0 or 1 as a is below, equal to (within rounding) or above b; NaN sorts
// as equal to nothing and is the caller's to set aside first.
int compare_within_rounding(double a, double b, double scale);
// Every value within rounding of every other at scale (or their own size):
// values that are one value but for their last bits. False where values is
// empty or holds NaN.
bool all_equal_within_rounding(std::span<const double> values, double scale);

// Each value replaced by the smallest of the run of sorted values it belongs
// to, a run being values each within rounding of the run's first: what an
// order, a class or an axis span must see. NaN passes unchanged.
std::vector<double> settle_within_rounding(std::span<const double> values, double scale);
// Indices of values from the largest to the smallest (or the reverse), values
// within rounding keeping their given order; NaN last.
std::vector<std::size_t> order_within_rounding(std::span<const double> values, double scale, bool descending = true);
// The positions that lead a list already in its order: the first value that is
// not NaN and every later one alike to it, within rounding at scale or, where
// `decimals` is not negative, indistinct_as_printed from it at that many
// decimals. Printed, the run ends at the first value a reader tells from the
// first: the leaders are the list's first rows, as its table lists them.
// Each is judged against the first alone,
// never against another leader, so that no chain of small steps reaches a
// value a reader sees as apart. Values a reader cannot tell from the first lead with it, so no text
// names one of them alone, nor sets one apart as merely near it.
std::vector<std::size_t> leading_run(std::span<const double> listed, int decimals, double scale);
std::vector<std::size_t> leading_run(std::span<const double> listed, Printing printing, double scale);
// The first row past a printed list's leaders that a reader cannot tell from
// the last of them, though it prints apart from the first: the row a chain
// of near-equal steps would bring in (0.100 past 0.102 and 0.101). The lead
// is never widened to it, lest such steps reach a value far below the first;
// a sentence naming the leaders says why it is not among them. None where no
// row lies past the leaders or the next one prints apart from the last.
std::optional<std::size_t> linked_past_leaders(std::span<const double> listed, Printing printing, double scale);

// The q that chance alone gives a stratification of `strata` categories on
// `rows` rows, (L - 1) / (n - 1), the expected q of a factor unrelated to the
// response; an interaction's cells count as its categories. NA where it is
// undefined (fewer than two rows, no category).
double chance_q(std::int64_t strata, std::int64_t rows);

// Whether a q of `strata` strata on `rows` rows (after single-row strata are
// left out) compares anything: one stratum holds all the variance, so its q is
// 0 by construction and has no test. Such a q is undefined, NA, not 0.
bool q_defined(std::int64_t strata, std::int64_t rows);

// One value of a comparison, with what the run itself states beside it.
struct Figure {
  double value = 0;
  double p = -1;           // its test's p value; negative where no test exists
  double chance = -1;      // the level chance alone gives; negative where none
  std::int64_t rows = -1;  // the rows it rests on; negative where unknown
  // Which rows those are: figures of one row set rest on the same rows,
  // figures of two on other rows, however alike their counts. Negative where
  // unknown, and the counts then decide.
  std::int64_t row_set = -1;
};

// Whether two figures rest on the same rows: the same row set where both
// know theirs, else the same count (or a count unknown). A count tells other
// rows apart only where it differs, and says nothing of which rows they are.
bool same_rows(const Figure& a, const Figure& b);

enum class Support : std::uint8_t {
  kStandsOut,      // beyond the others, significant and beyond chance
  kTied,           // within rounding of another
  kNotSignificant, // its test is not significant at alpha
  kWithinChance,   // no farther from zero than chance alone takes it
  kOtherRows,      // the values compared rest on different rows
  kUndefined,      // no value to single out
};

struct Superlative {
  Support support = Support::kUndefined;
  std::optional<std::size_t> index;   // the extreme figure, where one is defined
  std::vector<std::size_t> tied;      // every figure within rounding of the extreme, index first
  std::size_t compared = 0;           // figures with a value
  std::size_t beyond_chance = 0;      // of them, significant and beyond chance
  std::int64_t fewest_rows = -1;      // the row counts of the compared figures
  std::int64_t most_rows = -1;
  bool other_rows = false;            // some two of them rest on other rows (same_rows)
  bool as_printed = false;            // tied at the printed precision only, not within rounding
  bool stands_out() const { return support == Support::kStandsOut; }
};

inline constexpr double kAlpha = 0.05;

// Whether the largest (or, for `lowest`, the smallest) of the figures may be
// named as such. Support is judged in the order: undefined, other rows, tied,
// not significant, within chance. The smallest is judged for rows and ties
// only: "the least" is said beside a "most" that stood out.
Superlative superlative(std::span<const Figure> figures, double scale, bool lowest = false, double alpha = kAlpha);

// Whether a reader can tell a from b where both are printed with `decimals`
// decimals: they print alike (a zero of either sign reading as zero), or lie
// within rounding of each other at scale. NaN is alike to nothing. Where a
// printing gives a and b different decimals (either side of 0.0095 in
// kQPrinting), both are read at the coarser, the finer digits rounded as a
// reader rounds them: "0.0095" beside "0.010" reads "0.010", alike.
bool alike_as_printed(double a, double b, int decimals, double scale);
bool alike_as_printed(double a, double b, Printing printing, double scale);
// Whether a reader of a and b printed with `decimals` decimals cannot tell
// which is the larger: alike_as_printed, or printed one unit of the last
// decimal apart. Each printed value may lie half a unit from its digits, so
// two values that straddle a printed digit (0.2928 and 0.2924, printed
// 0.293 and 0.292) may be one value, and a text that names the larger alone
// would rank them by digits it does not show.
bool indistinct_as_printed(double a, double b, int decimals, double scale);
// The same where a and b may print with different decimals: both read at
// the coarser of the two, as alike_as_printed reads them, and one unit of
// it apart.
bool indistinct_as_printed(double a, double b, Printing printing, double scale);
// Whether a gain (a pair's q12 over its stronger member's q, say) adds
// nothing that its printed digits show: within rounding of zero at scale, or
// printing as zero with `decimals` decimals. Such a gain makes a pair no
// enhancement nor a weakening in any text, key or tip, whatever its last
// digits. False for NaN.
bool adds_nothing_as_printed(double gain, int decimals, double scale);
// The same read off the two q a table prints beside each other: a pair's
// `joint` q and the `gain` it holds over its stronger member (joint - gain is
// that member's q) add nothing where the two q print alike in `printing`, as
// a reader compares them, or the gain is within rounding of zero. A gain
// that the printed q show apart is no "adds nothing", whatever its own
// digits; one they show alike is one. False for NaN.
bool adds_nothing_as_printed(double joint, double gain, Printing printing, double scale);
// Whether value lies at or below `level` (a chance level, say) as a reader
// of both printed in `printing` sees it: below it, within rounding of it, or
// printed alike to it ("0.0047" beside "0.0047"), within rounding being
// equal. False for NaN.
bool at_or_below_as_printed(double value, double level, Printing printing, double scale);

// value with `decimals` decimals as every report and chart label prints it
// (C locale, ASCII '-'): a value that rounds to zero prints as zero, without a
// sign, so that no figure reads "-0.000". "NA" for NaN, "Inf" and "-Inf".
std::string printed_fixed(double value, int decimals);

// A p value as every table, sentence and caption prints it, so that a figure
// and its table give one p: three decimals, and "< 0.001" for one that would
// print as zero there. A p below one of kPLevels that would print at it
// ("0.050" for 0.049957, "0.050000" for 0.0499996) gets the decimals that
// tell it from the level, however many ("0.04996", "0.0499996"): at
// kMostPDecimals every double below a level prints below it, so only a p
// equal to the level reads at it. "NA" for NaN.
inline constexpr int kPDecimals = 3;
inline constexpr int kMostPDecimals = 20;
inline constexpr double kPLevels[] = {0.01, kAlpha};
std::string printed_p(double p);
// The p of a sentence or caption: "p = 0.012", "p < 0.001" or "p = NA".
std::string p_clause(double p);
// Whether a test's p is significant at alpha, as every sentence, table,
// emphasis and count decides it: below alpha, and printed (printed_p) below
// it, so that no "0.050" stands beside a "significant" at 0.05, and no p
// printed below the level is counted as not significant; at kPLevels the two
// are one, the value below the level. False for NaN.
bool significant(double p, double alpha = kAlpha);

// A p taken times `count` candidates (the classings tried, the factors
// compared) is capped at 1: it reached the cap where count > 1 and p >= 1,
// and then reads "≥ 1", never "1.000" beside the candidate's own p.
bool counted_p_capped(double p, std::size_t count);
// Such a p as a table's cell or a sentence's slot prints it: "≥ 1" where
// capped, else printed_p.
std::string printed_counted_p(double p, std::size_t count);
// The same labelled with its count, so that it never reads as the
// candidate's own p: "p × 5 = 0.018", "p × 5 < 0.001", "p × 2 ≥ 1"; the p of
// a single candidate is its own, p_clause, never "p × 1".
std::string counted_p_clause(double p, std::size_t count);

// -1, 0 or 1 as a reads below, alike (alike_as_printed) or above b at
// `decimals` decimals: a sentence says a printed value lies above or below a
// bound only where the digits it shows say so. 0 where either is NaN.
int compare_as_printed(double a, double b, int decimals, double scale);

// Whether two figures printed side by side with `decimals` decimals read
// alike (alike_as_printed at their own size): whatever lies between them is
// no change as printed, and a change column or sentence beside them says no
// change, not the digits of a change the figures do not show (two R² of
// 0.412 with "+0.1%" between them). False where either is NaN.
bool figures_alike_as_printed(double from, double to, int decimals);
bool figures_alike_as_printed(double from, double to, Printing printing);

// Which way a figure moved from `from` to `to`, as a sentence printing both
// with `decimals` decimals and the change itself (a percent of `from`, a
// difference) with `change_decimals` shows it: 0 where the two print alike
// or the change prints as nought (56.196 to 56.200 is a change of 0.0 %),
// else -1 or 1 as `to` lies below or above `from`. Every "higher", "lower",
// gain, fall and improvement is said of a move this gives as -1 or 1; a move
// of 0 is no change at the precision shown, whatever its last digits. 0
// where any of the three is NaN.
int moved_as_printed(double from, double to, int decimals, double change, int change_decimals);
int moved_as_printed(double from, double to, Printing printing, double change, int change_decimals);

// The change from `base` to `value` in percent of `base`: one expression
// for the run's own change column and every label and table that gives it
// again from the two figures, so that they print the same digits.
double relative_change_percent(double base, double value);

// A change as every sentence, table and label prints it: printed_fixed with
// its sign, "+" or "-", and none where it prints as nought ("0.0", never
// "+0.0" or "-0.0"), so that no sign shows a move the digits do not.
std::string printed_signed(double change, int decimals);

// The superlative of figures that have no test and no spread to judge a gap by
// (an R² beside another, say): as superlative, and every figure that is
// indistinct_as_printed from the extreme at `decimals` decimals is tied with
// it, so that no value is "the highest" by digits its sentence and table do
// not show. `as_printed`
// then says the tie lies in the printing alone, beyond rounding.
Superlative superlative_as_printed(std::span<const Figure> figures, int decimals, double scale, bool lowest = false,
                                   double alpha = kAlpha);
Superlative superlative_as_printed(std::span<const Figure> figures, Printing printing, double scale,
                                   bool lowest = false, double alpha = kAlpha);

// As settle_within_rounding and order_within_rounding, a run being values
// alike_as_printed at `decimals` to its first: the order of figures that a
// table or a chart prints with that many decimals, and that have no test to
// tell them apart by, so that no order rests on digits nobody is shown.
std::vector<double> settle_as_printed(std::span<const double> values, int decimals, double scale);
std::vector<std::size_t> order_as_printed(std::span<const double> values, int decimals, double scale,
                                          bool descending = true);
std::vector<double> settle_as_printed(std::span<const double> values, Printing printing, double scale);
std::vector<std::size_t> order_as_printed(std::span<const double> values, Printing printing, double scale,
                                          bool descending = true);
// Where a figure stands in that order: its run of values alike as printed
// (`settled`, as settle_as_printed gives it) and, within the run, the value
// its printed digits show (`shown`, read in the C locale whatever the
// host's), so that "0.010" goes above "0.0095" in one run.
struct PrintedPlace {
  double settled = 0;
  double shown = 0;
};
std::vector<PrintedPlace> printed_places(std::span<const double> values, Printing printing, double scale);
// Whether a goes before b in order_as_printed: by run, then by digits
// shown, larger first (smaller where not descending), NaN after every
// number. A strict weak ordering, places of one run and digits equivalent.
bool printed_before(const PrintedPlace& a, const PrintedPlace& b, bool descending = true);

// Whether a figure lies at or below the level chance alone gives it, as a
// reader of both printed as a q is (kQPrinting) sees them
// (at_or_below_as_printed): a q printed alike to its chance level is no more
// than chance, whatever its last digits. False where it states no level.
bool within_chance(const Figure& figure, double scale);
// Whether a figure, alone, is beyond what chance gives and significant: the
// condition for drawing it as a finding, and for naming it in a sentence;
// beyond chance is not within_chance.
bool beyond_chance(const Figure& figure, double scale, double alpha = kAlpha);

// Whether a plug-in information counted from a table of `bins` × `cells` on
// `rows` observations says little: its first-order bias is at least half the
// information it estimates, or the table has more combinations than
// observations, so that most hold one observation or none. A figure built on
// such an information (E, say) measures the counting more than what it
// compares, and no value of it is singled out.
bool plug_in_says_little(double bias, double information, double bins, double cells, double rows);
// The share of the information its bias takes: bias / information, NaN where
// the information is not positive or the bias not finite.
double plug_in_bias_share(double bias, double information);
// The chance level of a figure built on such an information, for `Figure`:
// its whole range (1, the most a share can reach) where the information says
// little, so that no value of it stands out, else none (-1).
double plug_in_chance(bool says_little);

// Whether the extreme of `s` may be named with every figure tied with it: it
// stands out alone, or the figures tied with it each are significant and
// beyond chance, and lead figures they are not tied with. Tied leaders are
// named together as one leader is; figures all tied are one value, not leaders.
bool leaders_stand_out(std::span<const Figure> figures, const Superlative& s, double scale, double alpha = kAlpha);

// Where no test tells the figures apart (no folds or splits to pair them
// over, no spread to judge a gap by), the extreme of `s` stands out only over
// figures chance alone could give: two figures beyond chance are both
// findings, and nothing the run holds says which is the greater. The figures
// outside the extreme's tied run that lie beyond chance, largest first (the
// smallest first for a `lowest` extreme); none where the extreme may be named.
std::vector<std::size_t> untested_rivals(std::span<const Figure> figures, const Superlative& s, double scale,
                                         bool lowest = false, double alpha = kAlpha);

// Whether an interaction may be drawn or said as a finding: its joint value
// beyond chance as above, and its gain over the stronger of its members on
// the same rows too (the gain's test, and the chance level of the cells it
// adds). A member that alone stands out makes the joint value pass; only the
// gain tells the pair from that member beside noise.
bool interaction_beyond_chance(const Figure& joint, const Figure& gain, double scale, double alpha = kAlpha);

// A figure chosen as the largest of `tried` candidates (the classing of a
// factor with the highest q, say) has a p that is optimistic by the choice:
// its p times the candidates tried (at most 1), the Bonferroni bound that
// the best of them reaches alpha by chance no more often than alpha. A
// figure without a test, or one of a single candidate, is unchanged.
Figure chosen_among(Figure figure, std::size_t tried);

// An interaction as above, one of `tested` pairs whose q12 the run computed:
// both its tests counted for the pairs tested (their p times `tested`, as in
// chosen_among), so that on a response no pair sets, some pair of the many
// passes by chance no more often than alpha.
bool interaction_beyond_chance_among(const Figure& joint, const Figure& gain, std::size_t tested, double scale,
                                     double alpha = kAlpha);

// Where the lowest mean of several candidates (a κ's mean RMSE over random
// splits, say) lies within the spread of another candidate's own splits, the
// splits alone could have put that other first: the lowest mean is then no
// optimum. Returns the other candidate whose lowest split reaches down to
// means[best] (the one reaching lowest, where several do), or none where
// means[best] lies below every other's lowest split (within rounding counts
// as reaching it). NaN lows (no finite split) are passed over.
std::optional<std::size_t> spread_reaching_lowest(std::span<const double> means, std::span<const double> lows,
                                                  std::size_t best);
// Every such other candidate, in the order given: a sentence that says the
// lowest mean lies within the splits of another names each of them, not one.
std::vector<std::size_t> spreads_reaching_lowest(std::span<const double> means, std::span<const double> lows,
                                                 std::size_t best);

// The same for the highest mean, each candidate with its spread over the
// folds or splits (a model's mean fold R² and its fold SE, say): another
// candidate whose mean lies no farther below means[best] than the larger of
// the two spreads could have come first on other folds. Returns that other
// (the nearest, where several are), or none where means[best] clears every
// other by more than their spreads. A NaN spread, of best or another, gives
// nothing to judge the gap by, and that other reaches it.
std::optional<std::size_t> spread_reaching_highest(std::span<const double> means, std::span<const double> spreads,
                                                   std::size_t best);

// The two-sided p of a paired t test of a against b over the same units (the
// folds of one cross-validation, the rows of one layer): t = mean(d) /
// (sd(d) / √n) on n − 1 degrees of freedom, d = a − b over the units where
// both are defined. Candidates measured on shared units differ by their
// paired differences, not by their spreads apart. NaN where fewer than two
// pairs are defined; differences all equal within rounding at the size of a
// and b give 1 where they are zero and 0 otherwise.
double paired_t_p(std::span<const double> a, std::span<const double> b);

// The two-sided p of a paired test of a against b over units that overlap:
// windows of local values, unit i resting on sizes[i] points that
// neighbouring windows share. Their number overstates what they show, so
// the test counts k = Σ 1 / sizes[i] over the units where both are defined,
// the windows' worth of points they rest on: t = mean(d) / (sd(d) / √k) on
// k − 1 degrees of freedom, d = a − b there. A few points that differ
// between a and b move every window that holds them one way, which the
// count of windows would take for many findings. The test cannot be made,
// and the p is NaN, where fewer than two units have both; where the
// differences, not all zero, are alike within rounding at the size of a and
// b in every window (windows that all hold the same points leave a
// difference with no spread to measure it against); or where k is below 2:
// windows that each hold most of the points come nearer that as they hold
// more, so the test stops short of it, not only where the overlap is whole.
// Differences all zero give 1. `units`, when given, receives k as counted,
// and `made` whether the test was made and why not.
enum class PairedTest { kMade, kTooFewUnits, kNoSpread, kTooFewPoints };
double overlapping_paired_p(std::span<const double> a, std::span<const double> b,
                            std::span<const double> sizes, double* units = nullptr,
                            PairedTest* made = nullptr);

// Whether the highest mean of several candidates over shared units (models'
// fold R², say; units[i] the values of candidate i, unit by unit) stands out:
// another candidate whose paired test against best gives p ≥ alpha (NaN
// counting as such) could have come first, and one whose values the test
// puts significantly above best's did. Only a difference in the claimed
// direction bears best out. Returns that other (one the test puts above
// best first, the clearest of them; else the one of the largest p), or none
// where the test puts best above every other. A candidate with no value
// (none, or NaN only) is passed over. The lowest likewise, the claim being
// that best lies below every other.
struct PairedReach {
  std::size_t other = 0;
  double p = 0;
  // The test puts other beyond best the other way (above the highest,
  // below the lowest): significant, and against the claim.
  bool reversed = false;
};
std::optional<PairedReach> paired_reaching_highest(std::span<const std::vector<double>> units, std::size_t best,
                                                   double alpha = kAlpha);
std::optional<PairedReach> paired_reaching_lowest(std::span<const std::vector<double>> units, std::size_t best,
                                                  double alpha = kAlpha);
// Which of two reaches speaks more against the claim: a reversed one before
// one not told apart, the smaller p among reversed ones, the larger among the
// others.
bool reaches_further(const PairedReach& a, const PairedReach& b);

// Two means over the same units (the windows of local values, say), each
// taken over the units where both are defined: means over different units
// compare different places, however close their counts. `a_defined` and
// `b_defined` count the units where each alone is defined.
struct SharedMeans {
  double a = 0;
  double b = 0;
  std::size_t shared = 0;
  std::size_t a_defined = 0;
  std::size_t b_defined = 0;
  bool same_units() const { return shared == a_defined && shared == b_defined; }
};
// NaN means where no unit has both.
SharedMeans shared_means(std::span<const double> a, std::span<const double> b);

// How two means, each over the units where it alone is defined (own_a,
// own_b), order once they rest on the same units: kSameUnits where they
// already did; kAgrees where the shared means order as the own means do
// (within rounding at scale); kReverses where they order otherwise, tie
// where the own means did not, or share no unit, so that the own means
// cannot be ranked.
enum class SharedOrder : std::uint8_t { kSameUnits, kAgrees, kReverses };
SharedOrder order_on_shared_units(const SharedMeans& shared, double own_a, double own_b, double scale);

// Two means of local values over windows that overlap (mean_a over the
// windows where a is defined, mean_b likewise; sizes[i] the points of
// window i, empty where unknown), judged as every table and sentence that
// orders them must: how they order on the windows both have, and, where
// their means differ beyond rounding, the paired test over those windows
// that counts the points they rest on. `above` holds where a ranks above b:
// higher beyond rounding, still so on the shared windows, and borne out by
// a test that could be made (p below alpha); means the test cannot tell
// apart keep the order they were given in.
struct WindowMeansOrder {
  SharedMeans shared;
  SharedOrder order = SharedOrder::kSameUnits;
  bool tested = false;
  double p = std::numeric_limits<double>::quiet_NaN();
  double units = 0;
  PairedTest made = PairedTest::kMade;
  bool above = false;
};
WindowMeansOrder order_window_means(std::span<const double> a, std::span<const double> b, double mean_a,
                                    double mean_b, std::span<const double> sizes, double alpha = kAlpha);

// The order of n candidates, from the order they were given in, where one
// goes above another only where above(a, b) holds of the two: candidates it
// does not rank keep their order. A stable exchange of neighbours, so that
// every pair put out of the given order was ranked by above itself.
template <class Above>
std::vector<std::size_t> order_where_ranked(std::size_t n, Above above) {
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = k;
  // A pass that swaps nothing ends it, and no more passes than candidates are needed.
  for (std::size_t pass = 0; pass < n; ++pass) {
    bool swapped = false;
    for (std::size_t k = 0; k + 1 < n; ++k)
      if (above(order[k + 1], order[k])) {
        std::swap(order[k], order[k + 1]);
        swapped = true;
      }
    if (!swapped) break;
  }
  return order;
}

// The rank of each of n candidates, 1 for the highest, where above(a, b)
// ranks it against every other candidate one way or the other: 1 + the
// candidates above it. 0 where some other candidate is ranked neither above
// nor below it (tied within rounding, resting on other units, or not told
// apart by a test), so that a rank is printed only where the order it states
// is borne out against each of the others. A single candidate ranks nothing.
template <class Above>
std::vector<std::size_t> ranks_where_ranked(std::size_t n, Above above) {
  std::vector<std::size_t> ranks(n, 0);
  if (n < 2) return ranks;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t over = 0;
    bool ranked = true;
    for (std::size_t j = 0; j < n && ranked; ++j) {
      if (j == k) continue;
      const bool j_above = above(j, k);
      over += j_above ? 1 : 0;
      ranked = j_above || above(k, j);
    }
    if (ranked) ranks[k] = over + 1;
  }
  return ranks;
}

// Whether a statistic tested in its upper tail (Moran's I, whose test gives
// p = P(Z ≥ z)) is significantly below its expectation: negative, and its
// two-sided p, 2 · min(p, 1 − p), below alpha. Random errors put I a little
// below 0 by themselves; only beyond that is a negative value a finding.
bool significantly_negative(double value, double upper_tail_p, double alpha = kAlpha);

// The two-sided p of the difference of two Moran's I of the same `points`
// points on the same neighbours, each stated with its upper-tail p (the
// randomisation test, p = P(Z ≥ z)): each one's standard error is recovered
// from its deviate, se = (I − E) / z with E = −1/(n − 1) and z the upper
// quantile of its p, and the difference is taken over the root of the two
// variances. Models' residuals that remove the same structure differ in I by
// chance alone; only beyond their own standard errors does one remove more.
// NaN where a standard error cannot be recovered (a p of 0 or 1, an I at its
// expectation, a NaN).
double moran_difference_p(double i_a, double p_a, double i_b, double p_b, std::int64_t points);

// Whether `hits` among `tests` tests, each passed at `rate` by chance alone,
// are more than chance gives: the binomial upper tail P(X ≥ hits) below
// alpha. Tests that overlap (windows sharing most of their points) are not
// independent; `independent` is how many independent tests they amount to,
// and the hits are scaled to that count (rounded down), so that a cluster of
// hits of random errors does not pass as a finding. False where no test was
// made.
bool count_beyond_chance(std::int64_t hits, std::int64_t tests, double rate, double independent,
                         double alpha = kAlpha);

// Whether shares of a structure the response holds (η = 1 − δr / δ0, the
// share of its autocorrelation a model removes, and every θ built on it) can
// order models: only where the response's structure is significant. Where
// its test gives p ≥ alpha, δ0 may be noise and the share a ratio of two
// noises. A missing p (no test run) leaves the order to the shares.
bool structure_share_ranks(double structure_p, double alpha = kAlpha);

// Whether a gap between an error and another's measured on the same random
// splits (GOS's RMSE against a baseline's, in percent of the baseline, say)
// is more than the splits alone give: larger than `range`, the spread the
// splits move the first error over, on the same scale. A gap of zero (set
// where it lay within rounding) is none; a NaN range (no splits known) leaves any other gap as it
// is, and a NaN gap is none.
bool gap_beyond_split_range(double gap, double range);

// Whether a figure averaged over `splits` random splits (or folds) has a
// spread to judge a gap by: one split has none, and no mean of a single split
// stands out or differs from another beyond it.
bool splits_give_a_spread(std::size_t splits);

// What a model column's mean says it holds. Errors of a model of the response
// centre on 0, its predictions on the response's mean; a column whose mean
// lies at least half the response's standard deviation from the one and within
// a quarter of that distance of the other reads as that kind. A response
// centred near 0, where the two cannot be told apart by their means, reads as
// neither. The worker's flag after a run and the form's before it both ask here.
enum class ColumnKind : std::uint8_t { kUnclear, kLikePredictions, kLikeErrors };
ColumnKind model_column_kind(double response_mean, double response_sd, double column_mean);

// The quantities that could not be computed: value is NA (R's NA_real) where
// `defined` says so, and each is counted.
class Undefined {
 public:
  double operator()(double value, bool defined);
  std::size_t count() const { return count_; }
  std::size_t total() const { return total_; }

 private:
  std::size_t count_ = 0;
  std::size_t total_ = 0;
};
// NA entries (NaN of any kind) among values.
std::size_t count_undefined(std::span<const double> values);

}  // namespace morvex::cmp
