#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>

// Watches an X server (Xvfb) for the first frame of a top-level window with a given title.
//
// "First frame" is the moment the window, mapped, has its own background colour at two opposite
// corners: the program has drawn into it and the pixels are at the X server, which is what a user
// would see. Drawing is noticed through the DAMAGE extension, so nothing polls the server while the
// program starts (Xvfb is single-threaded: polling would slow down the program being measured).
class FirstFrameWatch {
public:
    using Clock = std::chrono::steady_clock;

    FirstFrameWatch();
    ~FirstFrameWatch();
    FirstFrameWatch(const FirstFrameWatch&) = delete;
    FirstFrameWatch& operator=(const FirstFrameWatch&) = delete;

    bool ok() const { return ok_; }

    // Waits until a window titled `title` shows `rgb` (0xRRGGBB) at both corners, `inset` pixels in.
    // Windows created before this call are ignored. No value on time-out.
    std::optional<Clock::time_point> wait_for_first_frame(const std::string& title, unsigned rgb, int inset,
                                                          std::chrono::milliseconds timeout);

    // Handles whatever events are queued (the windows of programs that came and went).
    void drain_events();

private:
    void watch_new_window(xcb_window_t window);
    bool title_is(xcb_window_t window, const std::string& title);
    bool shows_colour(xcb_window_t window, unsigned rgb, int inset);
    std::optional<unsigned> pixel(xcb_window_t window, int x, int y);

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    uint8_t damage_event_ = 0;
    xcb_atom_t net_wm_name_ = 0;
    xcb_atom_t utf8_string_ = 0;
    std::set<xcb_window_t> mapped_;
    std::set<xcb_window_t> watched_;
    bool ok_ = false;
};
