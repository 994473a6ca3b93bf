// The KEEL vocabulary: identifiers, enumerations and every interface of the Keel framework.
#pragma once

#include "keel/core.h"
#include "keel/data.h"
#include "keel/enums.h"
#include "keel/ids.h"
#include "keel/library.h"
#include "keel/programmer.h"
