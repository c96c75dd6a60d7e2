// The key commands of the window tests' keys helpers (wayland_keys, mutter_keys), one a line on
// standard input, each answered "ok" once the compositor has taken it in; "ready" comes first:
//   down KEY, up KEY     press or release a key
//   tap KEY [MS]         press, and release MS milliseconds later (0 when not given)
//   key MOD+...+KEY      press the keys in order and release them the other way round
//   sleep MS             waits
// A helper gives how a key's name becomes its key (`find`, which ends the helper on a name it
// does not know), how a key goes down or up (`send`), and what it waits for after a command
// (`settle`).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

inline void key_commands_sleep_ms(long ms)
{
    timespec pause = {ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0) {}
}

template <typename Find, typename Send>
void key_commands_run(const char *helper, const std::string &line, Find find, Send send)
{
    std::istringstream words(line);
    std::string verb, what;
    long ms = 0;
    words >> verb >> what;
    if (verb == "down" || verb == "up") {
        send(find(what), verb == "down");
    } else if (verb == "tap") {
        auto key = find(what);
        words >> ms;
        send(key, true);
        if (ms > 0)
            key_commands_sleep_ms(ms);
        send(key, false);
    } else if (verb == "key") {
        std::vector<decltype(find(what))> keys;
        std::istringstream chord(what);
        for (std::string part; std::getline(chord, part, '+');)
            keys.push_back(find(part));
        for (auto key : keys)
            send(key, true);
        for (auto key = keys.rbegin(); key != keys.rend(); ++key)
            send(*key, false);
    } else if (verb == "sleep" && (std::istringstream(what) >> ms)) {
        key_commands_sleep_ms(ms);
    } else {
        fprintf(stderr, "%s: not a command: %s\n", helper, line.c_str());
        exit(2);
    }
}

// Says "ready", then runs the commands of standard input to its end.
template <typename Find, typename Send, typename Settle>
void key_commands_serve(const char *helper, Find find, Send send, Settle settle)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("ready\n");
    for (std::string line; std::getline(std::cin, line);) {
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        key_commands_run(helper, line, find, send);
        settle();
        printf("ok\n");
    }
}
