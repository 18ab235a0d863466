#pragma once
// The rpart result record lives with the tree learners.
#include "learners/rpart.h"
