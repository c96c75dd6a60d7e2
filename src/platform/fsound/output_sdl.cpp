// Sound card output through SDL2 (placeholder: plays nothing yet).
#include "fsound.h"
