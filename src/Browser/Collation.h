#pragma once

// The order of names lives with the support code, below the folder comparison that sorts with it.
#include "Support/Collation.h"
