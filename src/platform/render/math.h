// The renderer uses the engine's maths (column-major Mat4, radians unless a name says
// degrees); this header stays so that render code keeps one include for it.
#pragma once

#include "platform/core/math.h"
