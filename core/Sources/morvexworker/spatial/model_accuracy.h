#pragma once
// The per-model accuracy record lives with the DSI method.
#include "dsi/accuracy.h"
