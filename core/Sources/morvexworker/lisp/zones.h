#pragma once
// Zones of all explanatory variables together: the leaves of an rpart
// regression tree of the response, numbered by label_less over the leaf
// numbers, and the local q of those zones in one window.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "gd/q_statistic.h"
#include "learners/rpart.h"

namespace morvex {
class Context;
}

namespace morvex::methods::lisp {

using RpartFitFunction = std::function<r::RpartFit(const r::RpartData&, const r::RpartControl&,
                                                   const r::RandomStream&, Context*)>;

// orders: per variable, its rows in ascending order of its values, or none
// (see RpartPredictor::order).
// False, with zones and count untouched, only when the tree has one leaf. Every
// error of the fit, cancellation included, reaches the caller unchanged: a
// failed tree is not a window without explanatory power.
bool rpart_zones(std::span<const double> y, const std::vector<std::span<const double>>& xs,
                 const std::vector<std::string>& names, int32_t cross_validations, uint64_t seed,
                 std::vector<int32_t>& zones, int32_t& count, Context* ctx,
                 const RpartFitFunction& fit = r::rpart,
                 std::span<const std::vector<int32_t>> orders = {});

// (0, 1) for a single leaf; the q and p of the detector over the zones otherwise.
gd::FactorQ local_q_all(std::span<const double> y, const std::vector<std::vector<double>>& xs,
                        const std::vector<std::string>& names, int32_t cross_validations,
                        Context* ctx, const RpartFitFunction& fit = r::rpart,
                        std::span<const std::vector<int32_t>> orders = {});

}  // namespace morvex::methods::lisp
