// GLSL 330 sources of the built-in programs and their compilation.
#pragma once

#include "platform/render/gl/gl_renderer.h"

namespace bailo::gl {

// Vertex attribute locations shared by the mesh VAOs and the shaders.
inline constexpr GLuint kAttrPosition = 0, kAttrNormal = 1, kAttrUv = 2, kAttrColor = 3, kAttrBone = 4;

// Compiles and links one built-in program and looks up its uniforms. On failure the log
// gets the GLSL info log and `out.failed` is set.
void buildProgram(ProgramId id, Program& out);

} // namespace bailo::gl
