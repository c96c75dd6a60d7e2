// The music stream: sound system start, the music file read whole into memory, the looping
// stream over it, and the callback through which the end of the music stops the show.
#include "music_stream.h"

#include <cstdio>
#include <cstdlib>

#include "driver/log.h"
#include "driver/show.h"

FSOUND_STREAM *music_stream = nullptr;
float *spectrum = nullptr;
char *music_buffer = nullptr;

// FSOUND_NORMAL with looping, read from memory, accurate seeking.
static const unsigned int music_open_mode =
    FSOUND_NORMAL | FSOUND_LOOP_NORMAL | FSOUND_LOADMEMORY | FSOUND_MPEGACCURATE;
static_assert(music_open_mode == 0x28132);

int soundStream_Init(const char *path)
{
    if (!FSOUND_Init(44100, 32, 0)) {
        printf("Error in init\n");
        log_message("- _Vantrel_ \terror on soundStream_Init : init error\n");
        return 0;
    }

    FILE *file = fopen(path, "rb");
    if (!file) {
        printf("Error!\n");
        printf("File %s Not Found\n", path);
        log_message("- _Vantrel_ \terror on soundStream_Init : file error\n");
        return 1;
    }

    // The buffer is the stream's data for as long as it plays, and is never released.
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        size = ftell(file);
    fseek(file, 0, SEEK_SET);
    char *buffer = size > 0 ? static_cast<char *>(malloc(size)) : nullptr;
    bool read = buffer && fread(buffer, size, 1, file) == 1;
    fclose(file);
    if (read)
        music_buffer = buffer;

    // A file that cannot be held or read opens no stream: the handle stays null, as for data
    // that does not decode.
    music_stream = read ? FSOUND_Stream_Open(buffer, music_open_mode, 0, static_cast<int>(size))
                        : nullptr;
    if (!read)
        free(buffer);

    printf("\n_.________ Opening Stream\n");
    log_message("- _Vantrel_ Opening Stream\n");

    FSOUND_Stream_SetEndCallback(music_stream, stream_callback, nullptr);
    FSOUND_Stream_SetSyncCallback(music_stream, stream_callback, nullptr);
    return 0;
}

signed char stream_callback(FSOUND_STREAM *, void *name, int, void *)
{
    if (name) {
        printf("\nSYNCHPOINT : \"%s\"\n", static_cast<const char *>(name));
    } else {
        printf("\nSTREAM ENDED!!\n");
        running = 0;
    }
    fflush(stdout);
    return 1;
}

void start_playback(void)
{
    FSOUND_Stream_Play(FSOUND_FREE, music_stream);
    log_message("- _Vantrel_ Starting Stream\n");
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    FSOUND_SetVolume(FSOUND_ALL, 255);
}

float *sample_spectrum(void)
{
    spectrum = FSOUND_DSP_GetSpectrum();
    return spectrum;
}
