#version 120
uniform sampler2D vl_BaseTexture;
uniform vec4 u_tint;
varying vec2 v_vTexcoord;
varying vec4 v_vColour;
void main() {
  gl_FragColor = v_vColour * texture2D(vl_BaseTexture, v_vTexcoord) * u_tint;
}
