/* The public header compiles as C99. */
#include "VtNative.h"

int vt_header_compiles_as_c99(void) { return (int)sizeof(&vt_screen_geometry); }
