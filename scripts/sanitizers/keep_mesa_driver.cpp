// Linked into every program of a sanitized build, and into nothing else. Mesa unloads its
// software driver (swrast_dri.so) each time an EGL or GLX display is closed, which the
// sanitizers cannot follow:
// - LeakSanitizer reports what the driver allocated from an unmapped "<unknown module>" that
//   no suppression can name and that could as well be ours (and with the driver gone, the
//   blocks its own records still point to look lost);
// - ThreadSanitizer stops the program when a library it was told to ignore (tsan.supp beside
//   this file) is unloaded.
// Loaded once more here, never to be unloaded (RTLD_NODELETE; the other flags are those Mesa
// loads it with), the driver stays mapped until the process ends.
// The same goes for Mesa's EGL library, which SDL loads for a window on Wayland and unloads
// when its video shuts down.
#include <dlfcn.h>

__attribute__((constructor)) static void keep_mesa_driver(void)
{
    dlopen(VANTREL_MESA_DRIVER, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}
