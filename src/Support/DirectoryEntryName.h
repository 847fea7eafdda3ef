#pragma once

// The reader lives with the other system-call wrappers, below the copier that lists folders with it.
#include "Platform/DirectoryEntryName.h"
