// Everything a COM server module needs: objects, class factories, exports, registration.
#pragma once

#include "vel/module/class_factory.h"
#include "vel/module/com_object.h"
#include "vel/module/exports.h"
#include "vel/module/module_path.h"
#include "vel/module/module_state.h"
#include "vel/module/registration_script.h"
