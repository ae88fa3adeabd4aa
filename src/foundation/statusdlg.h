// Forwarding header while the save code moves to statusmodel.h.
#pragma once
#include "foundation/statusmodel.h"
