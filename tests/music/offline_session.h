// What the layer's tests share: a sound system on the offline output for each test, streams
// opened over fixture bytes, and a record of the callbacks the mix reached.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fsound.h"
#include "offline.h"
#include "ogg_fixture.h"

// Each callback as it came: a sync point's name, or nothing for the end of the music.
inline std::vector<std::optional<std::string>> callbacks_seen;

inline signed char record_callback(FSOUND_STREAM *, void *name, int, void *)
{
    if (name)
        callbacks_seen.push_back(std::string(static_cast<const char *>(name)));
    else
        callbacks_seen.push_back(std::nullopt);
    return 1;
}

class OfflineSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        callbacks_seen.clear();
        ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
    }
    void TearDown() override { FSOUND_Close(); }

    // The bytes stay with the test: a memory stream reads them while it plays.
    FSOUND_STREAM *open(const OggSine &sine,
                        unsigned int mode = FSOUND_LOOP_NORMAL | FSOUND_LOADMEMORY)
    {
        held.push_back(make_ogg(sine));
        const std::vector<unsigned char> &bytes = held.back();
        FSOUND_STREAM *stream = FSOUND_Stream_Open(reinterpret_cast<const char *>(bytes.data()),
                                                   mode, 0, int(bytes.size()));
        if (stream) {
            FSOUND_Stream_SetEndCallback(stream, record_callback, nullptr);
            FSOUND_Stream_SetSyncCallback(stream, record_callback, nullptr);
        }
        return stream;
    }

    std::vector<std::vector<unsigned char>> held;
};
