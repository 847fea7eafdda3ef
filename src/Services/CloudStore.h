#pragma once

#include "Model/CloudStore.h"
