/*
 * Defines the one global device record and the constant fog answer.
 */
#include "graphics/gl/gl_device.h"

GLDevice g_GLDevice;

int GL_SupportsFog() { return 1; }
