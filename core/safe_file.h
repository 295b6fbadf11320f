#pragma once
// Moved; the next commit points every include at the new place.
#include "base/safe_file.h"
