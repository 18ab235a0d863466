/*
 * Checks the surface functions on a real workspace: the fitted values, the phase messages, the
 * memory warnings and the rebuild from stored arrays. The fixture reads the workspace through the
 * same 1-based slots as the code under test and releases it after each test. Messages pile up in
 * the core state, so the tests clear them between steps whose messages they count.
 */
#include "fitting/loess_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fitting/loess_core_state.h"
#include "fitting/loess_testing.h"
#include "fitting/loess_workspace.h"

namespace morvex::r::loess_core {
namespace {

using namespace morvex::r::loess_core::testing;

// Gives the tests short access to the workspace and the recorded messages. The pointers are
// fetched anew on each call, so they follow a workspace that was released and set up again within
// one test.
class LoessSurfaceTest : public ::testing::Test {
 protected:
  void TearDown() override { loess_core_release_workspace(); }
  LoessCoreCall call_{nullptr};
  std::vector<std::string>& messages() { return loess_core_state().messages; }
  int32_t* iv() { return loess_workspace().iv; }
  double* dv() { return loess_workspace().dv; }
  // Slots count from 1 as in lowesb, hence the shift.
  int32_t slot(int32_t s) { return iv()[s - 1]; }
  // A slot's content is itself a 1-based position, so it needs a second shift of one.
  double* reals(int32_t s) { return dv() + slot(s) - 1; }
  int32_t* ints(int32_t s) { return iv() + slot(s) - 1; }
};

// fitted(loess(dist ~ speed, cars))
const double kCarsFitted[50] = {
    5.8936279902916553, 5.8936279902916553, 12.499785734076111, 12.499785734076111,
    15.281082223986438, 18.446568364119035, 21.865315372875248, 21.865315372875248,
    21.865315372875248, 25.517014844287392, 25.517014844287392, 29.35038588185305,
    29.35038588185305,  29.35038588185305,  29.35038588185305,  33.230660349185207,
    33.230660349185207, 33.230660349185207, 33.230660349185207, 37.167935183233531,
    37.167935183233531, 37.167935183233531, 37.167935183233531, 41.205226197755991,
    41.205226197755991, 41.205226197755991, 45.055736450205686, 45.055736450205686,
    48.355888975095624, 48.355888975095624, 48.355888975095624, 49.824811925997317,
    49.824811925997317, 49.824811925997317, 49.824811925997317, 51.986702166573238,
    51.986702166573238, 51.986702166573238, 56.461318269220207, 56.461318269220207,
    56.461318269220207, 56.461318269220207, 56.461318269220207, 68.569312909199041,
    76.316067861104017, 85.212121355106618, 85.212121355106618, 85.212121355106618,
    85.212121355106618, 95.324047436889501};

// Builds the surface, compares it with the reference values, then carries the compact form over to
// a new workspace and expects the same results from it.
TEST_F(LoessSurfaceTest, CarsSurfaceGivesRsFittedValuesAndSurvivesARebuild) {
  const int32_t codes[1] = {2};
  loess_core_workspace(1, 50, 0.75, 2, 1, codes, 0, false);
  dv()[1] = 0.75 * 0.2;  // the driver passes span x cell
  const std::vector<double> w(50, 1.0);
  // The value -1 shows later whether lowesb wrote to the diagonal although infl is 0.
  std::vector<double> diag(50, -1.0);
  lowesb(kSpeed, kDist, w.data(), diag.data(), 0, iv(), dv());
  EXPECT_EQ(diag[0], -1.0);  // not asked for: not touched
  // 19 cells and 11 vertices belong together: 9 cuts in one dimension add 18 cells to the first
  // one and 9 vertices to the outer two.
  EXPECT_EQ(slot(5), 19);
  EXPECT_EQ(slot(6), 11);
  EXPECT_EQ(slot(28), 173);
  std::vector<double> s(50);
  lowese(iv(), dv(), 50, kSpeed, s.data());
  for (int i = 0; i < 50; ++i) {
    EXPECT_LE(std::fabs(s[i] - kCarsFitted[i]), 1e-12 * kCarsFitted[i]) << i;
  }
  EXPECT_TRUE(messages().empty());

  // The compact form: cut dimensions and values, the outer corners, the values.
  const int32_t nc = slot(5), nv = slot(6);
  // These are copies because the workspace they come from is released before they are used.
  const std::vector<int32_t> a(ints(7), ints(7) + nc);
  const std::vector<double> xi(reals(12), reals(12) + nc);
  const double lo = reals(11)[0], hi = reals(11)[1];
  // Each vertex has d + 1 = 2 entries.
  const std::vector<double> vval(reals(13), reals(13) + 2 * nv);
  loess_core_release_workspace();

  loess_core_workspace(1, 50, 0.75, 2, 1, codes, 0, false);
  iv()[5 - 1] = nc;
  iv()[6 - 1] = nv;
  std::copy(a.begin(), a.end(), ints(7));
  std::copy(xi.begin(), xi.end(), reals(12));
  reals(11)[0] = lo;
  // The upper outer corner belongs at vertex vc, which is 2 for d = 1. The vertices between are
  // left for the rebuild to derive from the cuts.
  reals(11)[slot(4) - 1] = hi;
  std::copy(vval.begin(), vval.end(), reals(13));
  // Stands in for the lowesb call; without it lowese would record that the surface has not been
  // built.
  iv()[28 - 1] = 173;
  loess_rebuild_cells(1, slot(4), nc, slot(17), nv, slot(14), reals(11), ints(7), reals(12),
                      ints(8), ints(9), ints(10));
  std::vector<double> again(50);
  lowese(iv(), dv(), 50, kSpeed, again.data());
  // Exact equality is expected, since the rebuilt tree must reproduce the same cells and vertex
  // numbers for the stored values to fit.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(again[i], s[i]) << i;
  EXPECT_TRUE(messages().empty());
  // Zero points are a valid request and record nothing.
  lowese(iv(), dv(), 0, kSpeed, again.data());
  EXPECT_TRUE(messages().empty());
}

// Calls the functions out of order and lets the tree run into its cell limit.
TEST_F(LoessSurfaceTest, PhaseOrderAndMemoryLimits) {
  std::vector<double> x(300), y(300), w(300, 1.0), diag(300);
  for (int i = 0; i < 300; ++i) {
    x[i] = i + 1;
    y[i] = std::sin(i / 20.0);
  }
  const int32_t codes[1] = {2};
  loess_core_workspace(1, 300, 0.75, 2, 1, codes, 0, false);
  // 300 * 0.0001 rounds down to 0, so the cell size does not end the splitting before memory does.
  dv()[1] = 0.0001;  // every cell could be split further
  std::vector<double> s(1);
  // With m = 0 the phase check runs without a surface to evaluate.
  lowese(iv(), dv(), 0, x.data(), s.data());
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "lowesb must come before lowese, lowesr, or lowesl.");
  messages().clear();
  lowesb(x.data(), y.data(), w.data(), diag.data(), 0, iv(), dv());
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "k-d tree limited by memory. ncmax= 300");
  messages().clear();
  // The phase is now 173, which fails both checks at the start of lowesb; the build then runs
  // again and repeats its warning, making three messages.
  lowesb(x.data(), y.data(), w.data(), diag.data(), 0, iv(), dv());
  ASSERT_EQ(messages().size(), 3u);
  EXPECT_EQ(messages()[0], "lowesb need not be called twice.");
  EXPECT_EQ(messages()[1], "lowesd must be called first.");
  EXPECT_EQ(messages()[2], "k-d tree limited by memory. ncmax= 300");
}

// Runs the rebuild without a workspace, on small arrays in two dimensions.
TEST_F(LoessSurfaceTest, RebuildOfOneCellAndOfMismatchedArrays) {
  const int32_t d = 2, vc = 4, nvmax = 10;
  // Stored by column with nvmax rows, so the second coordinate of vertex v is at nvmax + v - 1.
  std::vector<double> coords(nvmax * d, 0.0);
  coords[0] = 1;           // corner 1: (1, 10)
  coords[nvmax] = 10;
  coords[3] = 2;           // corner 4: (2, 20)
  coords[nvmax + 3] = 20;
  int32_t cut_dim[3] = {0, 0, 0};
  double cut_value[3] = {0, 0, 0};
  int32_t corners[12] = {}, hi[3] = {}, lo[3] = {};
  // A single uncut cell: the rebuild only has to fill in corners 2 and 3 from corners 1 and 4.
  loess_rebuild_cells(d, vc, 1, 3, 4, nvmax, coords.data(), cut_dim, cut_value, corners, hi, lo);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(coords[1], 2.0);  // corner 2 is high in dimension 1
  EXPECT_EQ(coords[nvmax + 1], 10.0);
  EXPECT_EQ(coords[2], 1.0);
  EXPECT_EQ(coords[nvmax + 2], 20.0);
  EXPECT_EQ(corners[3], 4);
  // A cut whose children lie beyond the stored cells stops the rebuild.
  cut_dim[0] = 1;
  cut_value[0] = 1.5;
  // The children would be cells 2 and 3 while nc is 1, so the loop stops before it writes them.
  loess_rebuild_cells(d, vc, 1, 3, 4, nvmax, coords.data(), cut_dim, cut_value, corners, hi, lo);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages()[0], "workspace in loread appears to be corrupted");
  messages().clear();
  // With no cells one message is due: the vertex count is still 4 and matches nv.
  loess_rebuild_cells(d, vc, 0, 3, 4, nvmax, coords.data(), cut_dim, cut_value, corners, hi, lo);
  ASSERT_EQ(messages().size(), 1u);
}

}  // namespace
}  // namespace morvex::r::loess_core
