// Offline output, pulled by its caller (placeholder: pulls nothing yet).
#include "offline.h"

void fsound_offline_advance(double) {}
void fsound_offline_set_sink(FsoundAudioSink, void *) {}
