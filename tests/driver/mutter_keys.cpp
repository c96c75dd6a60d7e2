// Test helper under mutter (scripts/with-mutter.sh): the keys of wayland_keys.cpp, with its
// commands and answers, through a RemoteDesktop session of mutter's (org.gnome.Mutter.RemoteDesktop
// on the session bus), which stands for a keyboard on mutter's seat. The session lives as long
// as this helper's connection: mutter ends it when its owner goes. Its keyboard exists only once
// a first key has come, and that key is lost, so a Shift tap goes first, before "ready".
//   down KEY, up KEY, tap KEY [MS], key MOD+...+KEY, sleep MS     as wayland_keys
// KEY is an xkbcommon keysym name; alt, ctrl, shift and super stand for the left one of each.
// Stands on: GIO's D-Bus, libxkbcommon for the keysyms' names.
#include <gio/gio.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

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

static void keys_sleep_ms(long ms)
{
    timespec pause = {ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0) {}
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

static void keys_command(const std::string &line)
{
    std::istringstream words(line);
    std::string verb, what;
    long ms = 0;
    words >> verb >> what;
    if (verb == "down" || verb == "up") {
        keys_send(keys_sym_or_quit(what), verb == "down");
    } else if (verb == "tap") {
        xkb_keysym_t sym = keys_sym_or_quit(what);
        words >> ms;
        keys_send(sym, true);
        if (ms > 0)
            keys_sleep_ms(ms);
        keys_send(sym, false);
    } else if (verb == "key") {
        std::vector<xkb_keysym_t> syms;
        std::istringstream chord(what);
        for (std::string part; std::getline(chord, part, '+');)
            syms.push_back(keys_sym_or_quit(part));
        for (xkb_keysym_t sym : syms)
            keys_send(sym, true);
        for (auto sym = syms.rbegin(); sym != syms.rend(); ++sym)
            keys_send(*sym, false);
    } else if (verb == "sleep" && (std::istringstream(what) >> ms)) {
        keys_sleep_ms(ms);
    } else {
        fprintf(stderr, "mutter_keys: not a command: %s\n", line.c_str());
        exit(2);
    }
    // Each call is answered once mutter has taken the key in.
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
    keys_command("tap Shift_L");
    keys_sleep_ms(100);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("ready\n");
    for (std::string line; std::getline(std::cin, line);) {
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        keys_command(line);
        printf("ok\n");
    }
    return 0;
}
