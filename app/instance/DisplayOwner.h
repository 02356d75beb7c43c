#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace duskvane {

// Another process that holds the display.
struct DisplayHolder {
    std::string description;  // "duskvane of user bob (uid 1001), pid 4242"
    bool sameUser = false;    // run by this process's (effective) user
};

// One owner per display, whoever the user. On X11 the owner holds the manager selection
// _DUSKVANE_S<screen> with a window of its own, the way X programs claim a role on a
// display (ICCCM 2.8); every copy of every user on that server sees it, and the server
// drops it with the owner's connection however the owner ends. On other display systems
// (and without X) there is nothing to claim and nobody holds anything.
class DisplayOwner {
public:
    // `display`: an X display name; nullptr for $DISPLAY.
    explicit DisplayOwner(const char* display = nullptr);
    ~DisplayOwner();
    DisplayOwner(const DisplayOwner&) = delete;
    DisplayOwner& operator=(const DisplayOwner&) = delete;

    // Who holds the display now; nullopt when nobody (or this process) does.
    std::optional<DisplayHolder> holder();
    // Takes the display when nobody holds it (in one step under a server grab, so two
    // copies starting together cannot both win) and keeps it until destroyed. nullopt
    // on success or when there is nothing to claim; otherwise who holds it.
    std::optional<DisplayHolder> claim();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace duskvane
