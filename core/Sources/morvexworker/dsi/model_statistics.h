#pragma once
// How much of the response's spatial structure a model's residuals no longer
// hold: q over the zones, the relative reduction η of a statistic, and the
// three θ values of a model from its two η values.
#include <span>

#include "dsi/model_row.h"
#include "dsi/zoning.h"

namespace morvex::methods::dsi {

// Code 2 when x and the zone codes differ in length.
double zoning_q(std::span<const double> x, const Strata& strata);
// (a - b) / a; NA when either is NA or NaN or |a| < 1e-8.
double eta(double a, double b);
// theta_min, theta_probable and theta_max of row from the available η values.
void fill_theta(double eta_a, double eta_h, ModelRow& row);

}  // namespace morvex::methods::dsi
