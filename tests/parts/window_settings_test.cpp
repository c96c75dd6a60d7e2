// The settings of the six time windows as tables: what each frame of a window changes, for
// first and later visits, at and around each threshold; frame time 0 so that only the settings
// (and the parts' own angle settings) move anything.
#include <functional>
#include <string>

#include "driver/main_loop.h"
#include "parts_fixture.h"

namespace {

// Holds the records by value, so playing a window after the snapshot cannot alter it. Pointers or
// references here would make the state before and after compare equal.
struct Snapshot {
    FadeLayer mask, backdrop;
    Sprite title, rays, logo, a, b, c;
    float drift, scene_frame;
    // Index i belongs to part i + 2, so started[0] is part two's flag and started[3] part five's.
    int started[4];
    int billboards_in_use;
};

Snapshot take_snapshot()
{
    // The initialiser follows the order in which Snapshot declares its members. Two sprites or two
    // layers swapped here would still compile, and the failures would then name the wrong record.
    Snapshot s{mask_layer, backdrop_layer, sprite_title, sprite_rays, sprite_logo,
               sprite_a, sprite_b, sprite_c, drift, scene_frame,
               {part2_started, part3_started, part4_started, part5_started}, 0};
    // Counts the slots with any nonzero in_use; only this total is compared, not which slots are
    // taken.
    for (const Billboard &b : billboards)
        s.billboards_in_use += b.in_use != 0;
    return s;
}

void expect_layer(const char *name, const FadeLayer &got, const FadeLayer &want)
{
    // Both layers go through the same lines below, so the trace is what tells in a failure message
    // which record differed.
    SCOPED_TRACE(name);
    EXPECT_EQ(got.texture, want.texture);
    EXPECT_EQ(got.active, want.active);
    EXPECT_FLOAT_EQ(got.alpha, want.alpha);
    EXPECT_FLOAT_EQ(got.fade_speed, want.fade_speed);
    EXPECT_FLOAT_EQ(got.repeat_u, want.repeat_u);
    EXPECT_FLOAT_EQ(got.repeat_v, want.repeat_v);
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.width, want.width);
    EXPECT_FLOAT_EQ(got.height, want.height);
    EXPECT_FLOAT_EQ(got.drift_x, want.drift_x);
    EXPECT_FLOAT_EQ(got.drift_y, want.drift_y);
}

void expect_sprite(const char *name, const Sprite &got, const Sprite &want)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(got.texture, want.texture);
    EXPECT_EQ(got.active, want.active);
    EXPECT_FLOAT_EQ(got.alpha, want.alpha);
    EXPECT_FLOAT_EQ(got.fade_speed, want.fade_speed);
    EXPECT_FLOAT_EQ(got.angle, want.angle);
    EXPECT_FLOAT_EQ(got.u_offset, want.u_offset);
    EXPECT_FLOAT_EQ(got.u_span, want.u_span);
}

// Goes through each member of Snapshot. A field added there needs a line here or in the two
// helpers above, or a window could change it unnoticed.
void expect_snapshot(const Snapshot &got, const Snapshot &want)
{
    expect_layer("mask_layer", got.mask, want.mask);
    expect_layer("backdrop_layer", got.backdrop, want.backdrop);
    expect_sprite("sprite_title", got.title, want.title);
    expect_sprite("sprite_rays", got.rays, want.rays);
    expect_sprite("sprite_logo", got.logo, want.logo);
    expect_sprite("sprite_a", got.a, want.a);
    expect_sprite("sprite_b", got.b, want.b);
    expect_sprite("sprite_c", got.c, want.c);
    EXPECT_FLOAT_EQ(got.drift, want.drift);
    EXPECT_FLOAT_EQ(got.scene_frame, want.scene_frame);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(got.started[i], want.started[i]) << "part" << i + 2 << "_started";
    EXPECT_EQ(got.billboards_in_use, want.billboards_in_use);
}

// Values unlike any that a window sets, so that every setting shows.
void scramble_records()
{
    Sprite *sprites[] = {&sprite_title, &sprite_rays, &sprite_logo, &sprite_a, &sprite_b, &sprite_c};
    // Each sprite gets its own numbers, so settings applied to the wrong sprite show too:
    // sprite_title gets 100, 0.01 and 10, while sprite_c, at i = 5, gets 105, 0.06 and 60.
    for (int i = 0; i < 6; i++)
        *sprites[i] = Sprite{100u + i, 1, 0.5f, 0.01f * (i + 1), 10.0f * (i + 1), 0.125f, 0.75f};
    mask_layer = FadeLayer{110, 1, 0.5f, 0.05f, 2, 3, 11, 12, 13, 14, 0, 0};
    backdrop_layer = FadeLayer{111, 1, 0.5f, 0.06f, 2, 3, 21, 22, 23, 24, 0, 0};
    drift = 3.0f;
    scene_frame = 42.0f;
    // Four billboards in use let a case tell a window that clears them (count 0) from one that
    // leaves them alone (count 4).
    for (int i = 0; i < 4; i++)
        billboards[i].in_use = 1;
}

using PlayWindow = void (*)(unsigned int, double);

// One frame of one window. The test scrambles the records, runs `prepare` on them, takes a
// snapshot, lets `expect` edit that snapshot into the wanted result, and only then plays the
// frame.
struct SettingsCase {
    const char *name;
    PlayWindow play;
    unsigned int stream_time;
    // Sets the started flags of parts two to five together, which makes the frame a later visit
    // instead of a first one.
    bool already_started;
    std::function<void()> prepare;
    // Names only the fields that change. Whatever it leaves out must still have its scrambled or
    // prepared value after the frame.
    std::function<void(Snapshot &)> expect;
};

auto none = [] {};
auto unchanged = [](Snapshot &) {};

// Wanted on first and later visits alike, so the first-frame helper ends by calling this one.
void window_two_every_frame(Snapshot &s)
{
    s.rays.fade_speed = -0.01f;
    s.title.fade_speed = 0.02f;
    s.logo.fade_speed = -0.02f;
}

void window_two_first_frame(Snapshot &s)
{
    s.mask.alpha = 1.0f;
    s.mask.active = 1;
    s.mask.fade_speed = -0.3f;
    // The whole record is replaced here, so the scrambled last two values, 0.125 and 0.75, must
    // turn into 0 and 1 as well.
    s.rays = Sprite{13, 1, 0.5f, 0.0f, 90.0f, 0.0f, 1.0f};
    // Only the texture changes; the backdrop's alpha, fade speed and rectangle must stay
    // scrambled.
    s.backdrop.texture = 8;
    s.title = Sprite{1, 1, 0.3f, 0.0f, 0.0f, 0.0f, 1.0f};
    s.logo = Sprite{14, 1, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    s.started[0] = 1;
    // Has to come last: the sprite records assigned above carry fade speed 0, which this call
    // replaces with -0.01, 0.02 and -0.02.
    window_two_every_frame(s);
}

// The settings above 49000, wanted on first and later visits. Up to and including 49000 a later
// visit changes nothing.
void window_three_late(Snapshot &s)
{
    s.mask.active = 1;
    s.mask.fade_speed = 0.4f;
    s.b.fade_speed = 0.4f;
    s.rays.fade_speed = -0.5f;
    s.title.fade_speed = -0.4f;
    s.logo.fade_speed = -0.6f;
    s.a.fade_speed = -0.5f;
    s.c.fade_speed = -0.3f;
}

// Window three sets these fade speeds once, where window two repeats its own each frame; the
// later-frame cases up to 49000 therefore expect no change at all.
void window_three_first_frame(Snapshot &s)
{
    s.backdrop.texture = 2;
    s.mask.alpha = 1.0f;
    s.mask.active = 1;
    s.mask.fade_speed = -0.3f;
    s.started[1] = 1;
    s.rays.fade_speed = 0.1f;
    s.title.fade_speed = -0.02f;
    s.logo.fade_speed = 0.02f;
    s.c.texture = 15;
    s.a.texture = 16;
    s.c.angle = 0.0f;
    // The scrambled clock stands at 42, so the restart at 0 is visible.
    s.scene_frame = 0.0f;
}

// Shares no field with the first-frame settings of window four, so the two can be applied to the
// snapshot in either order.
void window_four_every_frame(Snapshot &s)
{
    s.b.fade_speed = -0.4f;
    s.b.texture = 13;
    s.rays.fade_speed = -0.5f;
    s.title.fade_speed = -0.4f;
    s.logo.fade_speed = -0.6f;
    s.c.texture = 10;
    s.a.fade_speed = 0.5f;
    s.c.fade_speed = 0.5f;
}

void window_five_every_frame(Snapshot &s)
{
    s.b.angle = 0.0f; // part five draws it unrotated
    s.b.fade_speed = 0.4f;
    s.b.texture = 12;
    s.rays.fade_speed = -0.5f;
    s.title.fade_speed = -0.4f;
    s.logo.fade_speed = -0.6f;
    s.a.fade_speed = -0.5f;
    s.c.fade_speed = -0.5f;
}

// Scrambled alpha is 0.5, so the return to 1 shows. Windows four and five do this on their first
// frame only, window six at each of its tested times.
void restarted_mask(Snapshot &s, float fade_speed)
{
    s.mask.active = 1;
    s.mask.alpha = 1.0f;
    s.mask.fade_speed = fade_speed;
}

// Window six has no started flag: its settings, the mask restart included, do not depend on
// whether it ran before.
void window_six_every_frame(Snapshot &s)
{
    s.billboards_in_use = 0;
    restarted_mask(s, -0.1f);
    s.rays.angle = 0.0f; // part six draws it unrotated
}

// Thresholds are strict, so most are tested at the value itself and one past it: 27000 still gives
// window two's ordinary frame, 27001 the late one. Window one has two, with 5000, 6000 and 7500
// all changing nothing between them.
const SettingsCase settings_cases[] = {
    {"window one below 5000 wakes both sprites", play_window_1, 4999, false,
     [] { sprite_rays.active = sprite_title.active = 0; },
     [](Snapshot &s) {
         // The case clears both active flags first, because scrambling leaves them at 1 and the
         // waking would not show.
         s.rays.active = 1;
         s.rays.fade_speed = 0.4f;
         s.title.active = 1;
         s.title.fade_speed = 0.3f;
     }},
    {"window one at 5000", play_window_1, 5000, false, none, unchanged},
    {"window one between 5000 and 7500", play_window_1, 6000, false, none, unchanged},
    {"window one at 7500", play_window_1, 7500, false, none, unchanged},
    {"window one above 7500 fades out and drifts", play_window_1, 7501, false, none,
     [](Snapshot &s) {
         s.title.fade_speed = -0.4f;
         s.rays.fade_speed = -0.4f;
         // The frame time is 0, yet drift must go from 3.0 to 3.2: it is a step per frame, not per
         // second.
         s.drift += 0.2f;
     }},

    {"window two first frame", play_window_2, 20000, false, none, window_two_first_frame},
    {"window two first frame above 27000", play_window_2, 27001, false, none,
     [](Snapshot &s) {
         window_two_first_frame(s);
         // Replaces the -0.3 that the first-frame settings put there: past 27000 the late fade
         // wins even on the very first frame.
         s.mask.fade_speed = 0.3f;
     }},
    {"window two later frame", play_window_2, 20000, true, none, window_two_every_frame},
    {"window two later frame at 27000", play_window_2, 27000, true, none, window_two_every_frame},
    {"window two later frame above 27000", play_window_2, 27001, true,
     [] { mask_layer.active = 0; },
     [](Snapshot &s) {
         window_two_every_frame(s);
         // The mask was made inactive in the prepare step, so this shows that the late fade wakes
         // it. Its alpha is left as it was.
         s.mask.active = 1;
         s.mask.fade_speed = 0.3f;
     }},

    {"window three first frame", play_window_3, 30000, false, none, window_three_first_frame},
    {"window three first frame above 49000", play_window_3, 49001, false, none,
     [](Snapshot &s) {
         window_three_first_frame(s);
         // The late settings go on top of the first-frame ones: sprite_rays ends at -0.5 instead
         // of 0.1 and the mask at 0.4 instead of -0.3, while textures, mask alpha and clock keep
         // their first-frame values.
         window_three_late(s);
     }},
    {"window three later frame", play_window_3, 40000, true, none, unchanged},
    {"window three later frame at 49000", play_window_3, 49000, true, none, unchanged},
    {"window three later frame above 49000", play_window_3, 49001, true,
     [] { mask_layer.active = 0; }, window_three_late},

    {"window four first frame", play_window_4, 60000, false, none,
     [](Snapshot &s) {
         s.backdrop.texture = 11;
         restarted_mask(s, -0.1f);
         s.scene_frame = 0.0f;
         s.started[2] = 1;
         window_four_every_frame(s);
     }},
    {"window four later frame at 72000", play_window_4, 72000, true, none, window_four_every_frame},
    {"window four later frame above 72000", play_window_4, 72001, true,
     [] { mask_layer.active = 0; },
     [](Snapshot &s) {
         window_four_every_frame(s);
         s.mask.active = 1;
         s.mask.fade_speed = 0.4f;
     }},

    {"window five first frame", play_window_5, 80000, false, none,
     [](Snapshot &s) {
         // Unlike windows two, three and four, window five has no backdrop setting here, so the
         // scrambled texture 111 must survive its first frame.
         restarted_mask(s, -0.1f);
         s.scene_frame = 0.0f;
         s.started[3] = 1;
         window_five_every_frame(s);
     }},
    {"window five later frame at 83000", play_window_5, 83000, true, none, window_five_every_frame},
    {"window five later frame above 83000", play_window_5, 83001, true,
     [] { mask_layer.active = 0; },
     [](Snapshot &s) {
         window_five_every_frame(s);
         s.mask.active = 1;
         s.mask.fade_speed = 0.4f;
     }},

    {"window six below 98000 restores both sprites", play_window_6, 90000, false,
     [] { sprite_title.active = sprite_rays.active = 0; },
     [](Snapshot &s) {
         window_six_every_frame(s);
         s.a.fade_speed = 0.5f;
         s.c.fade_speed = 0.5f;
         s.title.texture = 13;
         s.title.active = 1;
         // Both alphas go back to 1 at this time, well before 98000; at 98000 and later the
         // scrambled 0.5 must stay.
         s.title.alpha = 1.0f;
         s.title.fade_speed = -0.4f;
         s.rays.texture = 18;
         s.rays.active = 1;
         s.rays.alpha = 1.0f;
         s.rays.fade_speed = -0.4f;
     }},
    {"window six at 98000", play_window_6, 98000, false, none, window_six_every_frame},
    {"window six above 98000 keeps textures and alphas", play_window_6, 98001, false, none,
     [](Snapshot &s) {
         window_six_every_frame(s);
         s.title.fade_speed = -0.3f;
         s.rays.fade_speed = -0.3f;
         s.a.fade_speed = -0.3f;
         s.c.fade_speed = -0.3f;
         // Must follow window_six_every_frame, which sets -0.1. The mask still ends active with
         // alpha 1, as the restart happens at this time too.
         s.mask.fade_speed = 0.2f;
     }},
};

class WindowSettings : public PartsTest, public ::testing::WithParamInterface<SettingsCase> {};

// Compares the complete state, so a window that touches a field its case does not mention fails
// just like one that misses a setting.
TEST_P(WindowSettings, ChangeExactlyTheirFields)
{
    const SettingsCase &c = GetParam();
    // Comes before `prepare`, which would otherwise be overwritten.
    scramble_records();
    if (c.already_started)
        part2_started = part3_started = part4_started = part5_started = 1;
    c.prepare();
    // Taken after `prepare`, so the prepared values count as the starting state and are not
    // reported as changes.
    Snapshot want = take_snapshot();
    c.expect(want);
    c.play(c.stream_time, 0.0);
    expect_snapshot(take_snapshot(), want);
}

INSTANTIATE_TEST_SUITE_P(Parts, WindowSettings, ::testing::ValuesIn(settings_cases),
                         case_name<SettingsCase>);

struct RevisitCase {
    const char *name;
    PlayWindow play;
    unsigned int stream_time;
};

// The windows with a started flag, each at a time below its late threshold (20000 against 27000,
// for example), so that no late setting mixes in.
const RevisitCase revisit_cases[] = {
    {"window two", play_window_2, 20000},
    {"window three", play_window_3, 30000},
    {"window four", play_window_4, 60000},
    {"window five", play_window_5, 80000},
};

class FirstFrameSetUp : public PartsTest, public ::testing::WithParamInterface<RevisitCase> {};

// Coming back into a window, after another window ran in between, repeats none of its set-up:
// the mask layer's alpha, the backdrop and the scene clock stay as they were left.
TEST_P(FirstFrameSetUp, RunsOncePerProcessAlsoAfterSeekingBack)
{
    const RevisitCase &c = GetParam();
    // SetUp has cleared the flags, so this call is the first visit and runs the set-up.
    c.play(c.stream_time, 0.0);
    play_window_1(1000, 0.0);
    play_window_6(90000, 0.0);

    // Marks that the set-up would overwrite: it puts the mask alpha at 1, the clock at 0 where it
    // resets it, and window two's sprite_rays alpha at 0.5.
    mask_layer.alpha = 0.25f;
    backdrop_layer.texture = 99;
    scene_frame = 7.0f;
    sprite_rays.alpha = 0.125f;
    c.play(c.stream_time, 0.0);
    EXPECT_FLOAT_EQ(mask_layer.alpha, 0.25f);
    EXPECT_EQ(backdrop_layer.texture, 99u);
    EXPECT_FLOAT_EQ(scene_frame, 7.0f);
    EXPECT_FLOAT_EQ(sprite_rays.alpha, 0.125f);
}

INSTANTIATE_TEST_SUITE_P(Parts, FirstFrameSetUp, ::testing::ValuesIn(revisit_cases),
                         case_name<RevisitCase>);

// At a window boundary, and from the end on, the timeline draws nothing and changes nothing.
TEST_F(PartsTest, BoundaryPlayTimesDrawNothingAndChangeNoField)
{
    // Times at which one window has ended and the next has not begun, then the end at 103000 and a
    // time well past it.
    const unsigned int boundaries[] = {10000, 29000, 52000, 75000, 86000, 103000, 200000};
    for (unsigned int time : boundaries) {
        SCOPED_TRACE(time);
        scramble_records();
        Snapshot before = take_snapshot();
        glViewport(0, 0, 800, 600);
        // Magenta as the background, so that a black bar or a drawn texture would change at least
        // one colour channel.
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // A frame time of 0.5 here, not 0, so that fades or clocks advanced by mistake would show
        // in the snapshot.
        run_timeline(time, 0.5);
        // Puts the flag back after each call, so the next time in the list starts from the same
        // state.
        running = 1;
        expect_snapshot(take_snapshot(), before);
        std::vector<unsigned char> pixels(800 * 600 * 4);
        glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // Counts pixels that are no longer magenta; alpha is not looked at.
        int changed = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            changed += pixels[i] != 255 || pixels[i + 1] != 0 || pixels[i + 2] != 255;
        EXPECT_EQ(changed, 0);
    }
}

} // namespace
