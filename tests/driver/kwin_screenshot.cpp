// Test helper under KWin (scripts/with-kwin.sh): a box of the screen in the screen's own pixels,
// written as a binary PPM on standard output, through KWin's ScreenShot2 D-Bus interface
// (CaptureArea with native-resolution: the old interface gives logical pixels, half of them at
// scale 2). KWin writes the picture into a pipe we hand it and says its size, stride and format
// (a QImage format: 32 bits a pixel, blue first in memory).
//   kwin_screenshot X Y WIDTH HEIGHT      the box in logical units
// Exits with 0 when written, 1 when KWin refused or wrote less than it said.
// Stands on: GIO's D-Bus (the session bus of DBUS_SESSION_BUS_ADDRESS, with file descriptors).
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: kwin_screenshot X Y WIDTH HEIGHT\n");
        return 2;
    }
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        fprintf(stderr, "kwin_screenshot: no session bus: %s\n", error->message);
        return 1;
    }
    int ends[2];
    if (pipe(ends) != 0)
        return 1;
    // KWin writes the whole picture before it answers: read it meanwhile.
    std::vector<unsigned char> data;
    std::thread reader([&data, &ends] {
        unsigned char block[65536];
        ssize_t got;
        while ((got = read(ends[0], block, sizeof block)) > 0)
            data.insert(data.end(), block, block + got);
    });
    GUnixFDList *fds = g_unix_fd_list_new();
    int index = g_unix_fd_list_append(fds, ends[1], nullptr);
    close(ends[1]);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
    GVariant *reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureArea",
        g_variant_new("(iiuua{sv}h)", atoi(argv[1]), atoi(argv[2]), guint32(atoi(argv[3])),
                      guint32(atoi(argv[4])), &options, index),
        G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 10000, fds, nullptr, nullptr, &error);
    g_object_unref(fds);
    reader.join();
    close(ends[0]);
    if (!reply) {
        fprintf(stderr, "kwin_screenshot: %s\n", error->message);
        return 1;
    }
    GVariant *results = g_variant_get_child_value(reply, 0);
    guint32 width = 0, height = 0, stride = 0;
    g_variant_lookup(results, "width", "u", &width);
    g_variant_lookup(results, "height", "u", &height);
    g_variant_lookup(results, "stride", "u", &stride);
    if (!width || !height || stride < width * 4 || data.size() < size_t(stride) * height) {
        fprintf(stderr, "kwin_screenshot: %ux%u, stride %u, %zu bytes\n", width, height, stride,
                data.size());
        return 1;
    }
    printf("P6\n%u %u\n255\n", width, height);
    std::vector<unsigned char> row(size_t(width) * 3);
    for (guint32 y = 0; y < height; y++) {
        const unsigned char *from = &data[size_t(y) * stride];
        for (guint32 x = 0; x < width; x++) {
            row[x * 3] = from[x * 4 + 2];
            row[x * 3 + 1] = from[x * 4 + 1];
            row[x * 3 + 2] = from[x * 4];
        }
        fwrite(row.data(), 1, row.size(), stdout);
    }
    return 0;
}
