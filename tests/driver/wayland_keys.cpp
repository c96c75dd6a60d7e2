// Test helper for the window tests under a Wayland compositor: one virtual keyboard
// (zwp_virtual_keyboard_v1, which sway and other wlroots compositors offer) on the first seat,
// made once with a US keymap before the program under test starts, so that its window sees one
// keyboard from its first frame. Where there is none, KWin's fake input
// (org_kde_kwin_fake_input, keys since its version 4) stands in: KWin's own keyboard and keymap,
// which make the modifiers themselves. Commands come one a line on standard input; after each, once
// the compositor has taken it in (a round trip), the helper prints "ok". It prints "ready" when
// the keyboard is there, and ends at the end of its input.
//   down KEY, up KEY     press or release a key
//   tap KEY [MS]         press, and release MS milliseconds later (0 when not given)
//   key MOD+...+KEY      press the keys in order and release them the other way round, as
//                        "key alt+Return" does for Alt+Enter
//   sleep MS             waits
// KEY is an xkbcommon keysym name (Escape, Prior, Next, F11, Return, KP_Enter, Alt_L); alt,
// ctrl, shift and super stand for the left one of each. The modifiers that the keys make are
// sent as the keyboard's modifier state after each key, as a real keyboard's are.
// Stands on: libwayland-client, libxkbcommon, the virtual keyboard protocol's generated code.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "fake-input-client-protocol.h"
#include "key_commands.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

static struct {
    wl_display *display;
    wl_seat *seat;
    zwp_virtual_keyboard_manager_v1 *manager;
    zwp_virtual_keyboard_v1 *keyboard;
    org_kde_kwin_fake_input *fake;
    xkb_keymap *keymap;
    xkb_state *state;
    xkb_mod_mask_t sent_mods[3];
} keys;

static void keys_global(void *, wl_registry *registry, uint32_t name, const char *interface,
                        uint32_t version)
{
    if (strcmp(interface, wl_seat_interface.name) == 0 && !keys.seat)
        keys.seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        keys.manager = static_cast<zwp_virtual_keyboard_manager_v1 *>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    else if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        keys.fake = static_cast<org_kde_kwin_fake_input *>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

static void keys_global_remove(void *, wl_registry *, uint32_t) {}

static const wl_registry_listener keys_registry_listener = {keys_global, keys_global_remove};

static void keys_roundtrip(void)
{
    if (wl_display_roundtrip(keys.display) < 0) {
        fprintf(stderr, "wayland_keys: the compositor closed the connection\n");
        exit(1);
    }
}

static uint32_t keys_time_ms(void)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// The keymap goes to the compositor as a file: a memfd holding its text and the ending NUL.
static void keys_upload_keymap(void)
{
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    keys.keymap = context ? xkb_keymap_new_from_names(context, &names,
                                                      XKB_KEYMAP_COMPILE_NO_FLAGS)
                          : nullptr;
    if (!keys.keymap) {
        fprintf(stderr, "wayland_keys: no US keymap from xkbcommon\n");
        exit(1);
    }
    keys.state = xkb_state_new(keys.keymap);
    char *text = xkb_keymap_get_as_string(keys.keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    size_t size = strlen(text) + 1;
    int fd = memfd_create("wayland_keys-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != ssize_t(size)) {
        fprintf(stderr, "wayland_keys: cannot write the keymap to a memfd\n");
        exit(1);
    }
    if (keys.keyboard)
        zwp_virtual_keyboard_v1_keymap(keys.keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       uint32_t(size));
    close(fd);
    free(text);
    xkb_context_unref(context);
}

// The keycode that gives the keysym at the lowest shift level, or 0.
static xkb_keycode_t keys_code_of(const std::string &name)
{
    static const struct { const char *word, *keysym; } words[] = {
        {"alt", "Alt_L"}, {"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"super", "Super_L"}};
    std::string keysym_name = name;
    for (const auto &w : words)
        if (name == w.word)
            keysym_name = w.keysym;
    xkb_keysym_t sym = xkb_keysym_from_name(keysym_name.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (sym == XKB_KEY_NoSymbol)
        return 0;
    for (xkb_level_index_t level = 0; level < 4; level++)
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keys.keymap);
             code <= xkb_keymap_max_keycode(keys.keymap); code++) {
            const xkb_keysym_t *syms;
            if (xkb_keymap_key_get_syms_by_level(keys.keymap, code, 0, level, &syms) > 0 &&
                syms[0] == sym)
                return code;
        }
    return 0;
}

static void keys_send(xkb_keycode_t code, bool down)
{
    if (!keys.keyboard) {
        org_kde_kwin_fake_input_keyboard_key(keys.fake, code - 8,
                                             down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                  : WL_KEYBOARD_KEY_STATE_RELEASED);
        wl_display_flush(keys.display);
        return;
    }
    zwp_virtual_keyboard_v1_key(keys.keyboard, keys_time_ms(), code - 8,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                     : WL_KEYBOARD_KEY_STATE_RELEASED);
    xkb_state_update_key(keys.state, code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    xkb_mod_mask_t mods[3] = {xkb_state_serialize_mods(keys.state, XKB_STATE_MODS_DEPRESSED),
                              xkb_state_serialize_mods(keys.state, XKB_STATE_MODS_LATCHED),
                              xkb_state_serialize_mods(keys.state, XKB_STATE_MODS_LOCKED)};
    if (memcmp(mods, keys.sent_mods, sizeof mods) != 0) {
        zwp_virtual_keyboard_v1_modifiers(keys.keyboard, mods[0], mods[1], mods[2],
                                          xkb_state_serialize_layout(keys.state,
                                                                     XKB_STATE_LAYOUT_EFFECTIVE));
        memcpy(keys.sent_mods, mods, sizeof mods);
    }
    wl_display_flush(keys.display);
}

static xkb_keycode_t keys_code_or_quit(const std::string &name)
{
    xkb_keycode_t code = keys_code_of(name);
    if (!code) {
        fprintf(stderr, "wayland_keys: no key gives %s on a US keyboard\n", name.c_str());
        exit(2);
    }
    return code;
}

int main()
{
    keys.display = wl_display_connect(nullptr);
    if (!keys.display) {
        fprintf(stderr, "wayland_keys: no Wayland display\n");
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(keys.display);
    wl_registry_add_listener(registry, &keys_registry_listener, nullptr);
    keys_roundtrip();
    if (!keys.seat || (!keys.manager && !keys.fake)) {
        fprintf(stderr, "wayland_keys: the compositor offers %s\n",
                keys.seat ? "no virtual keyboards" : "no seat");
        return 1;
    }
    if (keys.manager) {
        keys.keyboard =
            zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keys.manager, keys.seat);
        keys_upload_keymap();
    } else {
        // The keymap only finds the keycodes: KWin's is its own.
        org_kde_kwin_fake_input_authenticate(keys.fake, "wayland_keys", "the window tests' keys");
        keys_upload_keymap();
    }
    keys_roundtrip();
    key_commands_serve("wayland_keys", keys_code_or_quit, keys_send, keys_roundtrip);
    if (keys.keyboard)
        zwp_virtual_keyboard_v1_destroy(keys.keyboard);
    wl_display_roundtrip(keys.display);
    wl_display_disconnect(keys.display);
    return 0;
}
