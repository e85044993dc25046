#version 120
attribute vec3 in_Position;
attribute vec4 in_Colour;
attribute vec2 in_TextureCoord;
uniform mat4 vl_Matrices[5];
varying vec2 v_vTexcoord;
varying vec4 v_vColour;
void main() {
  gl_Position = vl_Matrices[4] * vec4(in_Position, 1.0);
  v_vColour = in_Colour;
  v_vTexcoord = in_TextureCoord;
}
