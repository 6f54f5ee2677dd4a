#pragma once
// The configuration directory and the settings record kept in it.

#include "orvane_core/core/config_dir.h"
#include "orvane_core/core/settings.h"
