#pragma once

#include "Model/CloudFolders.h"
