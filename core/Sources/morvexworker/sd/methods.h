#pragma once
// The descriptors of the SD methods, built once on first use and shared by
// every call of their runners.
#include "sd/method.h"

namespace morvex::methods {

const sd::Method& sda_method();
const sd::Method& sdo_method();

}  // namespace morvex::methods
