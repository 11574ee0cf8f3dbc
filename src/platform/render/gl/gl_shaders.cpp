/*
 * Builds the renderer's built-in GL programs from four GLSL texts, a vertex and fragment pair for
 * meshes and another for the UI. buildProgram turns a program id into a block of #defines, puts it
 * in front of both stages' text, compiles and links them, and stores the uniform locations in the
 * caller's Program. The mesh programs are one pair of texts cut to size by the defines, so an edit
 * to either text can change many programs at once. A GL context must be current throughout, and a
 * successful build ends with no program in use.
 */
#include "platform/render/gl/gl_shaders.h"

#include "platform/core/log.h"
#include "platform/render/face_mask.h"

#include <cstdio>

#include <string>

namespace bailo::gl {

namespace {

constexpr const char* kMeshVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
layout(location = 4) in uint aBone;

uniform mat4 uViewProj;
uniform mat4 uModel;
uniform mat3 uModelNormal;
uniform mat4 uSkin[MAX_BONES];       // model * bone, per bone
uniform mat3 uSkinNormal[MAX_BONES]; // their inverse transposes
uniform int uBoneCount;
uniform vec4 uMainTexST;

out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
// One mesh may be drawn by two programs (its flat triangles by one, the rest by another):
// both must put every vertex at the same depth, or their shared edges fight.
invariant gl_Position;
#ifdef LIT_FLAT
uniform vec4 uColor;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform float uToonSteps;
uniform vec3 uEmission;
out vec4 vFront; // the colour of the face's front, lit (untextured: all of it, emission too)
out vec4 vBack;  // and of its back
float toon(float ndl) {
    return uToonSteps > 0.0 ? min(floor(ndl * uToonSteps + 0.5) / uToonSteps, 1.0) : ndl;
}
#endif

void main() {
    int bone = int(aBone);
    bool skinned = bone < uBoneCount;
    mat4 m = skinned ? uSkin[bone] : uModel;
    mat3 n = skinned ? uSkinNormal[bone] : uModelNormal;
    gl_Position = uViewProj * (m * vec4(aPosition, 1.0));
    vNormal = n * aNormal;
    vUv = aUv * uMainTexST.xy + uMainTexST.zw;
    vColor = aColor;
#ifdef LIT_FLAT
    // The three corners of a flat face have one normal, so the light found here is the light
    // of each of its pixels. Every factor of the colour but the texture is worked out here
    // too: on a software rasteriser each value a pixel reads costs about as much as drawing
    // the pixel does, and this leaves the pixel one to read.
    float ndl = dot(normalize(vNormal), uLightDir);
    vec4 base = uColor * aColor;
    vFront = vec4(base.rgb * (uAmbient + uLightColor * toon(max(ndl, 0.0))), base.a);
    vBack = vec4(base.rgb * (uAmbient + uLightColor * toon(max(-ndl, 0.0))), base.a);
#ifndef TEXTURED
    vFront.rgb += uEmission;
    vBack.rgb += uEmission;
#endif
#endif
}
)";

// LIT_FLAT replaces the other paths: its light comes ready from the vertex stage, and textured
// pixels add emission here because the texture must not multiply it. In the face path the mask
// reads the unwarped vUv, which keeps the outline still. In warp, the sampled row at the lower
// lip's edge (q.y = my + g) is my + g - d + (d - g) = my, the same row as inside the mouth, so the
// two branches meet without a seam. k is at least 2 * (d - g), which holds the easing's slope, at
// most 1.5 * (d - g) / k, below 1.
constexpr const char* kMeshFragment = R"(
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;

#ifdef TEXTURED
uniform sampler2D uMainTex;
#endif
uniform vec4 uColor;
#ifdef PLAIN
// All of the mesh's vertex colours are white: reading one per pixel would cost as much as a
// texture lookup on a software rasteriser, for nothing.
#define VERTEX_COLOR vec4(1.0)
#else
#define VERTEX_COLOR vColor
#endif
#ifdef LIT_FLAT
in vec4 vFront;
in vec4 vBack;
uniform vec3 uEmission;
#elif defined(LIT)
uniform vec3 uLightDir;   // towards the light, unit length
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform float uToonSteps;
uniform vec3 uEmission;
#endif

#ifdef FACE
uniform vec3 uFaceGain; // the colour correction, worked out once per face and skin tone

// The face's picture is drawn through a face-shaped mask in the picture's own coordinates;
// the shape and its constants (FACE_*, defined from them) are platform/render/face_mask.h's.
float faceMask(vec2 uv) {
    vec2 d = vec2(uv.x, 1.0 - uv.y) - FACE_WIDEST;
    vec2 q = d.y < 0.0 ? d / FACE_UPPER : d / FACE_LOWER;
    if (d.y >= 0.0) q.x *= 1.0 + FACE_TAPER * q.y;
    return 1.0 - smoothstep(1.0 - FACE_FEATHER, 1.0, length(q));
}

// A singing face moves what it samples from its picture (platform/render/face_warp.h): the
// mesh and so the face's outline stay where they are. Points are in the picture's own
// space, x across and y down from its top row.
uniform vec4 uFaceMouth; // middle x, y; half width; widest opening
uniform vec4 uFaceJaw;   // chin y; jaw half width; lower lip height; w: has points
uniform vec4 uFaceEyeL;  // middle x; upper lid y; half width; lower lid y
uniform vec4 uFaceEyeR;
uniform vec4 uFaceBrows; // y; half span; middle x; highest lift
uniform vec4 uFaceSing;  // opening, blink, brow lift

const vec3 kMouthInside = vec3(0.20, 0.05, 0.06);

// The upper lid closes over the eye by stretching the lid's own skin above it down to the
// lower lid; a thin lash line darkens its edge.
vec2 blinkEye(vec2 q, vec4 eye, float b, inout float shade) {
    float dx = (q.x - eye.x) / (eye.z * 1.1);
    if (b <= 0.0 || abs(dx) >= 1.0) return q;
    float shape = sqrt(1.0 - dx * dx);
    float mid = 0.5 * (eye.y + eye.w);
    float upper = mid - (mid - eye.y) * shape, lower = mid + (eye.w - mid) * shape;
    float lid = mix(upper, lower, b);
    float skin = (eye.w - eye.y) * 1.3 + 0.004; // the lid's skin above its edge
    float top = upper - skin;
    if (q.y <= top || q.y > lid) return q;
    float lash = max(0.003, 0.12 * (eye.w - eye.y));
    shade *= 1.0 - 0.55 * b * smoothstep(lid - lash, lid, q.y);
    return vec2(q.x, top + (q.y - top) * (skin / max(lid - top, 1e-5)));
}

vec2 warp(vec2 q, out float inside, out float shade) {
    inside = 0.0;
    shade = 1.0;
    // A still face, or one at rest this frame (most frames of a song), costs nothing more.
    if (uFaceJaw.w < 0.5 || uFaceSing.x + uFaceSing.y + uFaceSing.z <= 0.0) return q;
    vec2 src = q;

    float lift = uFaceSing.z * uFaceBrows.w;
    float eyeTop = min(uFaceEyeL.y, uFaceEyeR.y);
    float gap = max(eyeTop - uFaceBrows.x, 0.01);
    if (lift > 0.0 && q.y > uFaceBrows.x - 2.0 * gap && q.y < eyeTop) {
        float up = q.y < uFaceBrows.x ? 1.0 - smoothstep(uFaceBrows.x - 2.0 * gap, uFaceBrows.x, q.y) : 0.0;
        float wv = q.y < uFaceBrows.x ? 1.0 - up : 1.0 - smoothstep(uFaceBrows.x, eyeTop - 0.25 * gap, q.y);
        float wx = 1.0 - smoothstep(uFaceBrows.y, uFaceBrows.y * 1.35, abs(q.x - uFaceBrows.z));
        src.y += lift * wv * wx;
    }

    src = blinkEye(src, uFaceEyeL, uFaceSing.y, shade);
    src = blinkEye(src, uFaceEyeR, uFaceSing.y, shade);

    float a = uFaceSing.x * uFaceMouth.w;
    float my = uFaceMouth.y;
    float below = uFaceJaw.x + 0.5 * (uFaceJaw.x - my);
    if (a > 0.0 && q.y > my && q.y < below && abs(q.x - uFaceMouth.x) < 1.05 * uFaceJaw.y) {
        // The jaw drops: all of it under the mouth, less toward the cheeks, none past the chin's fade.
        float hx = 1.0 - smoothstep(0.45, 1.05, abs(q.x - uFaceMouth.x) / uFaceJaw.y);
        float vt = 1.0 - smoothstep(uFaceJaw.x, below, q.y);
        float d = a * hx * vt;
        float dxm = (q.x - uFaceMouth.x) / uFaceMouth.z;
        float g = min(d, a * max(1.0 - dxm * dxm, 0.0)); // the opening between the lips
        float edge = 0.0035;
        if (q.y < my + g) {
            inside = smoothstep(0.0, edge, min(q.y - my, my + g - q.y) + edge * 0.5);
            src.y = my;
        } else {
            // From the lower lip's inner edge down, the face follows the jaw.
            float k = max(uFaceJaw.z * 1.5, 2.0 * (d - g) + 1e-4);
            src.y = q.y - d + (d - g) * (1.0 - smoothstep(0.0, k, q.y - my - g));
        }
        shade *= 1.0 - 0.08 * uFaceSing.x * hx * vt; // and back, into the head's shadow
    }
    return src;
}

// Where the picture is sampled for a point of the face, and how it is coloured there: the
// warp moves what is sampled but not the mask's edge.
vec2 faceWarp(vec2 uv, out float inside, out float shade) {
    vec2 q = warp(vec2(uv.x, 1.0 - uv.y), inside, shade);
    return vec2(q.x, 1.0 - q.y);
}
#endif

out vec4 fragColor;

void main() {
#ifdef LIT_FLAT
    vec4 c = gl_FrontFacing ? vFront : vBack;
#ifdef TEXTURED
    c = texture(uMainTex, vUv) * c;
    c.rgb += uEmission;
#endif
    fragColor = c;
#else
#ifdef FACE
    float inside, shade;
    vec4 tex = texture(uMainTex, faceWarp(vUv, inside, shade));
    tex.rgb = mix(min(tex.rgb * uFaceGain, vec3(1.0)), kMouthInside, inside) * shade;
#elif defined(TEXTURED)
    vec4 tex = texture(uMainTex, vUv);
#else
    // Untextured materials would sample a white texel: the sampling is most of a flat
    // surface's cost on a software rasteriser, so it is left out.
    const vec4 tex = vec4(1.0);
#endif
#ifdef ALPHA_MASK
    vec4 c = vec4(uColor.rgb * vColor.rgb, uColor.a * vColor.a * tex.r);
#elif defined(FACE)
    vec4 c = vec4(tex.rgb * uColor.rgb * VERTEX_COLOR.rgb, uColor.a * VERTEX_COLOR.a * faceMask(vUv));
#else
    vec4 c = tex * uColor * VERTEX_COLOR;
#endif
#ifdef LIT
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n; // double-sided materials light their inside too
    float ndl = max(dot(n, uLightDir), 0.0);
    if (uToonSteps > 0.0) ndl = min(floor(ndl * uToonSteps + 0.5) / uToonSteps, 1.0);
    c.rgb = c.rgb * (uAmbient + uLightColor * ndl) + uEmission;
#endif
    fragColor = c;
#endif
}
)";

// Positions are 2D and go through uViewProj alone, at z = 0: there is no model matrix and no uv
// scale, so vertices must arrive already placed and with final texture coordinates.
constexpr const char* kUiVertex = R"(
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
void main() {
    gl_Position = uViewProj * vec4(aPosition, 0.0, 1.0);
    vUv = aUv;
    vColor = aColor;
}
)";

// With uMask set, the texture's red channel is read as coverage and the colour comes from the
// vertex alone: red 0.5 under a vertex alpha of 0.8 gives alpha 0.4. With uMask at 0, the
// texture's own colour and alpha are multiplied by the vertex colour.
constexpr const char* kUiFragment = R"(
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
uniform int uMask;
out vec4 fragColor;
void main() {
    vec4 t = texture(uTexture, vUv);
    fragColor = uMask != 0 ? vec4(vColor.rgb, vColor.a * t.r) : t * vColor;
}
)";

// The mask's shape as the CPU knows it, so that the guide outline and the measures agree
// with what is drawn.
std::string faceMaskDefines() {
    using namespace face_mask;
    // Six fixed decimals keep a fraction in each literal, so 1 is written as 1.000000 and GLSL
    // reads a float, not an int.
    auto f = [](float v) {
        char b[32];
        std::snprintf(b, sizeof b, "%.6f", static_cast<double>(v));
        return std::string(b);
    };
    // Spells a GLSL constructor: v2(0.5, 0.25) gives vec2(0.500000, 0.250000).
    auto v2 = [&](float a, float b) { return "vec2(" + f(a) + ", " + f(b) + ")"; };
    // Each define ends with a newline because a preprocessor directive runs to the end of its
    // line; the last newline also separates the block from whatever is appended after it.
    return "#define FACE_WIDEST " + v2(kWidestX, kWidestT) + "\n#define FACE_UPPER " +
           v2(kHalfWidth, kUpperHeight) + "\n#define FACE_LOWER " + v2(kHalfWidth, kLowerHeight) +
           "\n#define FACE_TAPER " + f(kTaper) + "\n#define FACE_FEATHER " + f(kFeather) + "\n";
}

// Returns a shader object that the caller has to delete, or 0 after logging the driver's message.
// The name serves the log alone.
GLuint compile(GLenum stage, const std::string& source, const char* name) {
    GLuint shader = glCreateShader(stage);
    // glShaderSource takes the address of a pointer, hence the named variable; the null length
    // array tells GL that the text ends at its terminating zero.
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    GLint length = 0;
    // The reported length counts the terminating zero and is 0 when there is no log. The buffer
    // below is then still one zero byte long, so the message prints as empty.
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string info(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(shader, length, nullptr, info.data());
    // Passing c_str() rather than the string stops the output at the first zero, which keeps the
    // padding and terminator out of the log.
    log::error("GL: cannot compile the ", stage == GL_VERTEX_SHADER ? "vertex" : "fragment", " shader of ",
               name, ": ", info.c_str());
    glDeleteShader(shader);
    return 0;
}

} // namespace

// Fills out from scratch: whatever it held is overwritten first, without deleting a GL program it
// may have named. A failed build therefore leaves a default Program with failed set, and no
// locations from an earlier build.
void buildProgram(ProgramId id, Program& out) {
    out = {};
    // #version has to come before everything but blanks and comments, so it opens the string and
    // each later define is appended after it. MAX_BONES comes from kMaxBones so that the shader's
    // arrays have the size the C++ side knows.
    std::string defines = "#version 330 core\n#define MAX_BONES " + std::to_string(kMaxBones) + "\n";
    const char* name = "mesh-unlit";
    const char* vs = kMeshVertex;
    const char* fs = kMeshFragment;
    // Each case picks the name for the log and the defines. Both stages get the same set, because
    // the varyings depend on it: vFront read by a fragment stage but not written by the vertex
    // stage would fail to link.
    switch (id) {
    case ProgramId::MeshUnlit: defines += "#define TEXTURED 1\n"; break;
    case ProgramId::MeshUnlitUntextured: name = "mesh-unlit-untextured"; break;
    case ProgramId::MeshLit:
        name = "mesh-lit";
        defines += "#define LIT 1\n#define TEXTURED 1\n";
        break;
    case ProgramId::MeshLitUntextured:
        name = "mesh-lit-untextured";
        defines += "#define LIT 1\n";
        break;
    case ProgramId::MeshLitFlat:
        name = "mesh-lit-flat";
        defines += "#define LIT_FLAT 1\n#define TEXTURED 1\n";
        break;
    case ProgramId::MeshLitFlatUntextured:
        name = "mesh-lit-flat-untextured";
        defines += "#define LIT_FLAT 1\n";
        break;
    // The Plain variants replace the vertex colour with white in the fragment stage, so a mesh
    // with coloured vertices drawn by one of them would lose those colours.
    case ProgramId::MeshUnlitPlain:
        name = "mesh-unlit-plain";
        defines += "#define TEXTURED 1\n#define PLAIN 1\n";
        break;
    case ProgramId::MeshUnlitUntexturedPlain:
        name = "mesh-unlit-untextured-plain";
        defines += "#define PLAIN 1\n";
        break;
    case ProgramId::MeshLitPlain:
        name = "mesh-lit-plain";
        defines += "#define LIT 1\n#define TEXTURED 1\n#define PLAIN 1\n";
        break;
    case ProgramId::MeshLitUntexturedPlain:
        name = "mesh-lit-untextured-plain";
        defines += "#define LIT 1\n#define PLAIN 1\n";
        break;
    // The mask variant is unlit, and its branch reads vColor directly, so PLAIN would have no
    // effect on it.
    case ProgramId::MeshAlphaMask:
        name = "mesh-alpha-mask";
        defines += "#define ALPHA_MASK 1\n#define TEXTURED 1\n";
        break;
    // The FACE branch samples the texture and calls faceMask, so it needs TEXTURED for the sampler
    // and the FACE_* shape defines for the mask; without either, the fragment stage does not
    // compile.
    case ProgramId::MeshFace:
        name = "mesh-face";
        defines += "#define LIT 1\n#define TEXTURED 1\n#define FACE 1\n" + faceMaskDefines();
        break;
    case ProgramId::Ui:
        name = "ui";
        vs = kUiVertex;
        fs = kUiFragment;
        break;
    // Count is the end marker of the ids, not a program; it is reported as failed without a log
    // line.
    case ProgramId::Count: out.failed = true; return;
    }

    // Both stages are compiled before either result is tested, so one run logs the errors of both.
    const GLuint v = compile(GL_VERTEX_SHADER, defines + vs, name);
    const GLuint f = compile(GL_FRAGMENT_SHADER, defines + fs, name);
    // A single bad stage fails the build; the one that did compile is deleted here, since no
    // program will own it.
    if (!v || !f) {
        if (v) glDeleteShader(v);
        if (f) glDeleteShader(f);
        out.failed = true;
        return;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v); // flagged for deletion; they go with the program
    glDeleteShader(f);
    GLint ok = GL_FALSE;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    // Stages that compile separately can still fail together, for instance over mismatched
    // varyings, so linking has its own check and log. The shaders are already flagged, so deleting
    // the program frees them as well.
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(p, GL_INFO_LOG_LENGTH, &length);
        std::string info(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
        glGetProgramInfoLog(p, length, nullptr, info.data());
        log::error("GL: cannot link program ", name, ": ", info.c_str());
        glDeleteProgram(p);
        out.failed = true;
        return;
    }

    // The id is stored after the link check, so a failed build never hands out the name of a
    // deleted program.
    out.id = p;
    // A uniform that the variant lacks, or that the linker dropped as unused, gives -1. GL
    // silently ignores uploads to location -1, so one Program layout can serve all variants:
    // uMask, for example, is -1 in the mesh programs.
    const auto loc = [p](const char* u) { return glGetUniformLocation(p, u); };
    out.viewProj = loc("uViewProj");
    out.model = loc("uModel");
    out.modelNormal = loc("uModelNormal");
    // The plain name of an array gives the location of its first element, from which a whole run
    // of matrices can be uploaded in one call.
    out.skin = loc("uSkin");
    out.skinNormal = loc("uSkinNormal");
    out.boneCount = loc("uBoneCount");
    out.mainTexST = loc("uMainTexST");
    out.color = loc("uColor");
    out.lightDir = loc("uLightDir");
    out.lightColor = loc("uLightColor");
    out.ambient = loc("uAmbient");
    out.toonSteps = loc("uToonSteps");
    out.emission = loc("uEmission");
    out.mask = loc("uMask");
    out.faceGain = loc("uFaceGain");
    out.faceMouth = loc("uFaceMouth");
    out.faceJaw = loc("uFaceJaw");
    out.faceEyeL = loc("uFaceEyeL");
    out.faceEyeR = loc("uFaceEyeR");
    out.faceBrows = loc("uFaceBrows");
    out.faceSing = loc("uFaceSing");
    // Samplers stay on unit 0: one texture per draw is all the built-in shaders read.
    glUseProgram(p);
    // glUniform1i writes to the program in use, which is why the program is bound just above.
    // Untextured variants have no sampler and give -1 here.
    const GLint sampler = id == ProgramId::Ui ? loc("uTexture") : loc("uMainTex");
    if (sampler >= 0) glUniform1i(sampler, 0);
    // This leaves no program bound, whatever was bound before the call, so code that remembers the
    // current program must bind it again after a build.
    glUseProgram(0);
}

} // namespace bailo::gl
