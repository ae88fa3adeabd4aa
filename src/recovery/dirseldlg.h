// Forwarding header while the save code moves to dirselmodel.h.
#pragma once
#include "recovery/dirselmodel.h"

namespace pelmore {
using TDirSelectDialog = TDirSelectModel;
}
