// Test helper under mutter (scripts/with-mutter.sh): the keys of wayland_keys.cpp, with its
// commands and answers, through a RemoteDesktop session of mutter's (org.gnome.Mutter.RemoteDesktop
// on the session bus), which stands for a keyboard on mutter's seat. The session lives as long
// as this helper's connection: mutter ends it when its owner goes. Its keyboard exists only once
// a first key has come, and that key is lost, so a Shift tap goes first, before "ready".
//   down KEY, up KEY, tap KEY [MS], key MOD+...+KEY, sleep MS     (tests/support/key_commands.h)
// KEY is an xkbcommon keysym name; alt, ctrl, shift and super stand for the left one of each.
// Stands on: GIO's D-Bus, libxkbcommon for the keysyms' names.
#include <gio/gio.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <string>

#include "key_commands.h"

static GDBusConnection *bus;
static std::string session;

static GVariant *keys_call(const char *path, const char *interface, const char *method,
                           GVariant *args)
{
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(bus, "org.gnome.Mutter.RemoteDesktop", path,
                                                  interface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!reply) {
        fprintf(stderr, "mutter_keys: %s: %s\n", method, error->message);
        exit(1);
    }
    return reply;
}

static xkb_keysym_t keys_sym_or_quit(const std::string &name)
{
    static const struct { const char *word, *keysym; } words[] = {
        {"alt", "Alt_L"}, {"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"super", "Super_L"}};
    std::string keysym_name = name;
    for (const auto &w : words)
        if (name == w.word)
            keysym_name = w.keysym;
    xkb_keysym_t sym = xkb_keysym_from_name(keysym_name.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (sym == XKB_KEY_NoSymbol) {
        fprintf(stderr, "mutter_keys: no keysym %s\n", name.c_str());
        exit(2);
    }
    return sym;
}

static void keys_send(xkb_keysym_t sym, bool down)
{
    g_variant_unref(keys_call(session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                              "NotifyKeyboardKeysym", g_variant_new("(ub)", sym, down)));
}

int main()
{
    GError *error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        fprintf(stderr, "mutter_keys: no session bus: %s\n", error->message);
        return 1;
    }
    GVariant *made = keys_call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                               "CreateSession", nullptr);
    const char *path = nullptr;
    g_variant_get(made, "(&o)", &path);
    session = path;
    g_variant_unref(made);
    g_variant_unref(keys_call(session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "Start",
                              nullptr));
    // Each call is answered once mutter has taken the key in: nothing more to wait for.
    keys_send(keys_sym_or_quit("Shift_L"), true);
    keys_send(keys_sym_or_quit("Shift_L"), false);
    key_commands_sleep_ms(100);
    key_commands_serve("mutter_keys", keys_sym_or_quit, keys_send, [] {});
    return 0;
}
