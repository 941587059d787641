/*
 * Finds the moment a new window first shows its background by following X events and checking
 * pixels only when an event gives cause. The constructor subscribes to the root's events before
 * any program is started; each creation then attaches a damage report to the new window, and each
 * mapping or drawing makes it a candidate whose title and corner pixels are fetched. Two sets
 * carry the state between events: windows seen being created, and windows now mapped. Call ok()
 * before waiting, and drain_events() between programs so that old windows are not taken up.
 */
#include "FirstFrameWatch.h"

#include <xcb/damage.h>

#include <cstdlib>
#include <cstring>
#include <poll.h>

namespace {

// Frees an xcb reply, which is malloc'ed and the caller's to free; null stands for a failed
// request.
template <typename Reply> struct Owned {
    Reply* reply;
    ~Owned() { std::free(reply); }
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

// The atom is created if no client has used the name yet, so it is valid even before the watched
// program starts.
xcb_atom_t intern(xcb_connection_t* conn, const char* name) {
    Owned<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr)};
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

// Each early return leaves ok_ false; only a complete set-up reaches the end.
FirstFrameWatch::FirstFrameWatch() {
    int screen_number = 0;
    conn_ = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(conn_))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&screens);
    root_ = screens.data->root;

    // This reply belongs to the connection's cache and must not be freed, hence no Owned.
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(conn_, &xcb_damage_id);
    if (!damage || !damage->present)
        return;
    damage_event_ = damage->first_event;
    // The server answers DAMAGE requests only from clients that have asked for its version first.
    Owned<xcb_damage_query_version_reply_t> version{xcb_damage_query_version_reply(
        conn_, xcb_damage_query_version(conn_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr)};
    if (!version)
        return;

    // Without a window manager, top-level windows are the root's children: their creation and
    // mapping reach us through the root's substructure events.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Requests are handled in order, so once the atom replies below have arrived this subscription
    // is in force.
    xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
    net_wm_name_ = intern(conn_, "_NET_WM_NAME");
    utf8_string_ = intern(conn_, "UTF8_STRING");
    xcb_flush(conn_);
    ok_ = true;
}

FirstFrameWatch::~FirstFrameWatch() {
    // Needed after a failed connection too: xcb_connect returns an object even then.
    if (conn_)
        xcb_disconnect(conn_);
}

void FirstFrameWatch::watch_new_window(xcb_window_t window) {
    // Created before the window can be mapped and drawn on, so no drawing goes unnoticed.
    const xcb_damage_damage_t damage = xcb_generate_id(conn_);
    // Raw rectangles report every drawing operation, without the damage having to be subtracted
    // before the next report.
    xcb_damage_create(conn_, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(conn_);
    watched_.insert(window);
}

// The first property with a non-empty value decides; WM_NAME counts only when _NET_WM_NAME gives
// nothing. The length 1024 is in 4-byte units, so up to 4096 bytes are compared.
bool FirstFrameWatch::title_is(xcb_window_t window, const std::string& title) {
    for (auto [property, type] : {std::pair{net_wm_name_, utf8_string_},
                                  std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_STRING)}}) {
        Owned<xcb_get_property_reply_t> reply{xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, window, property, type, 0, 1024), nullptr)};
        if (!reply || xcb_get_property_value_length(reply.reply) <= 0)
            continue;
        const char* value = static_cast<const char*>(xcb_get_property_value(reply.reply));
        return std::string(value, static_cast<size_t>(xcb_get_property_value_length(reply.reply))) == title;
    }
    return false;
}

std::optional<unsigned> FirstFrameWatch::pixel(xcb_window_t window, int x, int y) {
    Owned<xcb_get_image_reply_t> reply{
        xcb_get_image_reply(conn_,
                            xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(x),
                                          static_cast<int16_t>(y), 1, 1, ~0u),
                            nullptr)};
    // An unmapped or vanished window gives an error instead of a reply, and so no value.
    if (!reply || xcb_get_image_data_length(reply.reply) < 3)
        return std::nullopt;
    // A 24-bit visual on a little-endian server: blue, green, red, pad.
    const uint8_t* data = xcb_get_image_data(reply.reply);
    // Bytes 12 0F 0D (hex) become 0x0D0F12.
    return unsigned(data[0]) | unsigned(data[1]) << 8 | unsigned(data[2]) << 16;
}

bool FirstFrameWatch::shows_colour(xcb_window_t window, unsigned rgb, int inset) {
    Owned<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr)};
    if (!geometry)
        return false;
    // For a 580x650 window and an inset of 5, the points are (5, 5) and (574, 644). A missing
    // pixel never equals rgb.
    return pixel(window, inset, inset) == rgb &&
           pixel(window, geometry->width - 1 - inset, geometry->height - 1 - inset) == rgb;
}

std::optional<FirstFrameWatch::Clock::time_point>
FirstFrameWatch::wait_for_first_frame(const std::string& title, unsigned rgb, int inset,
                                      std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
            // Taken before the checks below, whose round trips to the server would otherwise be
            // added to the measured time.
            const Clock::time_point seen = Clock::now();
            // The top bit only marks events sent by another client. Errors of unchecked requests
            // arrive here as type 0, match no branch and are just freed.
            const uint8_t type = event->response_type & 0x7f;
            xcb_window_t candidate = XCB_WINDOW_NONE;
            if (type == XCB_CREATE_NOTIFY) {
                watch_new_window(reinterpret_cast<xcb_create_notify_event_t*>(event)->window);
            } else if (type == XCB_MAP_NOTIFY) {
                candidate = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                mapped_.insert(candidate);
            } else if (type == XCB_UNMAP_NOTIFY) {
                mapped_.erase(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window);
            } else if (type == XCB_DESTROY_NOTIFY) {
                const xcb_window_t gone = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
                // X ids can be used again, so a stale entry would make a later window look mapped
                // before it is.
                mapped_.erase(gone);
                watched_.erase(gone);
            } else if (type == damage_event_ + XCB_DAMAGE_NOTIFY) {
                candidate = reinterpret_cast<xcb_damage_notify_event_t*>(event)->drawable;
            }
            std::free(event);
            // The cheap set lookups come first, to spare the server needless requests. Mapping and
            // drawing both lead here: if the colour is not there yet at mapping, a later drawing
            // brings the window back.
            if (candidate != XCB_WINDOW_NONE && watched_.count(candidate) && mapped_.count(candidate) &&
                title_is(candidate, title) && shows_colour(candidate, rgb, inset))
                return seen;
        }
        // A broken connection yields no more events, and polling its descriptor could return at
        // once over and over until the deadline.
        if (xcb_connection_has_error(conn_))
            return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        // Sleeping is right only with xcb's queue empty, as the inner loop leaves it: waiting for
        // a reply may already have read events off the socket, and poll would not report those.
        pollfd fd{xcb_get_file_descriptor(conn_), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left));
    }
}

void FirstFrameWatch::drain_events() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
        const uint8_t type = event->response_type & 0x7f;
        // Creations and mappings are dropped unrecorded, so windows made before the next wait
        // never enter watched_ and cannot match.
        if (type == XCB_DESTROY_NOTIFY) {
            const xcb_window_t gone = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
            mapped_.erase(gone);
            watched_.erase(gone);
        }
        std::free(event);
    }
}
