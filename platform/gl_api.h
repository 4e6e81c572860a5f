#pragma once
// The OpenGL entry points the renderer uses. On the desktop they come through libepoxy (a GL 3.3
// core context); in the browser they are Emscripten's OpenGL ES 3.0 over WebGL 2. The renderer is
// written to the common part of the two; what differs is said here.
#ifdef __EMSCRIPTEN__
// The extension header needs the core header's types, so the core header comes first.
#include <GLES3/gl3.h>
// (kept apart so the include sorter leaves the order alone)
#include <GLES2/gl2ext.h>
#else
#include <epoxy/gl.h>
#endif

#include <string>
#include <string_view>

namespace eng::gl {

// Whether the current context offers an extension ("GL_EXT_texture_filter_anisotropic").
bool hasExtension(const char* name);

// Every shader source starts with "#version 330 core" and is written in the common part of
// GLSL 3.30 and GLSL ES 3.00 (attribute and output locations only, no binding or uniform
// locations, explicit float literals). This swaps that first line for the prelude of the current
// build: the line unchanged on the desktop, "#version 300 es" with default precisions in the
// browser. A source without that first line is returned unchanged (and fails to compile there).
std::string withPrelude(std::string_view source);

} // namespace eng::gl
