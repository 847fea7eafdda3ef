#include "App/OpenFilesLimit.h"
