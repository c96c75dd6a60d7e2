// Billboard pool (to be filled).
#include "billboards.h"

Billboard billboards[billboard_count];
int add_billboard(float, float, unsigned int, float, float, float, float) { return 0; }
void reset_billboards(void) {}
void register_billboards(void) {}
