#include "app/instance/DisplayOwner.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/QtGlobal>
#include <cstdio>
#include <cstdlib>

#ifdef DUSKVANE_HAVE_RANDR
#include <pwd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#endif

namespace duskvane {

#ifdef DUSKVANE_HAVE_RANDR

namespace {

template <typename T>
struct FreeReply {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Empty for a uid without a passwd entry.
std::string UserName(uid_t uid) {
    const passwd* user = ::getpwuid(uid);
    return user && user->pw_name ? user->pw_name : "";
}

}  // namespace

struct DisplayOwner::Impl {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t selection = XCB_ATOM_NONE;  // _DUSKVANE_S<screen>
    xcb_atom_t ownerInfo = XCB_ATOM_NONE;  // _DUSKVANE_OWNER on the owner's window: "uid pid user"
    xcb_window_t window = XCB_WINDOW_NONE;  // ours, once we own the display
    std::unique_ptr<QSocketNotifier> notifier;

    ~Impl() {
        notifier.reset();
        if (c) xcb_disconnect(c);  // the server drops the selection with the connection
    }

    std::optional<DisplayHolder> describe(xcb_window_t owner) const {
        if (owner == XCB_WINDOW_NONE || owner == window) return std::nullopt;
        Reply<xcb_get_property_reply_t> info(
            xcb_get_property_reply(c, xcb_get_property(c, 0, owner, ownerInfo, XCB_ATOM_STRING, 0, 64), nullptr));
        const std::string text = info ? std::string(static_cast<const char*>(xcb_get_property_value(info.get())),
                                                    static_cast<std::size_t>(xcb_get_property_value_length(info.get())))
                                      : std::string();
        unsigned long uid = 0;
        long long pid = 0;
        char name[65] = {};
        const int fields = std::sscanf(text.c_str(), "%lu %lld %64s", &uid, &pid, name);
        if (fields >= 2) {
            const std::string who = fields == 3 ? "user " + std::string(name) + " (uid " + std::to_string(uid) + ")"
                                                : "uid " + std::to_string(uid);
            return DisplayHolder{"duskvane of " + who + ", pid " + std::to_string(pid), uid == ::geteuid()};
        }
        char id[32];
        std::snprintf(id, sizeof id, "0x%x", owner);
        return DisplayHolder{"another program (X window " + std::string(id) + ")", false};
    }

    xcb_window_t owner() const {
        Reply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
        return reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
    }

    // A server timestamp for the claim (ICCCM asks for one instead of CurrentTime): the
    // time of a property change on our own window.
    xcb_timestamp_t timestamp() {
        const std::string info =
            std::to_string(::geteuid()) + " " + std::to_string(::getpid()) + " " + UserName(::geteuid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, ownerInfo, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(info.size()), info.data());
        xcb_flush(c);
        while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
            const Reply<xcb_generic_event_t> owned(event);
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                return reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        }
        return XCB_CURRENT_TIME;
    }

    // Requests for the selection's contents are refused; a takeover is reported once.
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const Reply<xcb_generic_event_t> owned(event);
            const int type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
                xcb_selection_notify_event_t refusal{};
                refusal.response_type = XCB_SELECTION_NOTIFY;
                refusal.time = request->time;
                refusal.requestor = request->requestor;
                refusal.selection = request->selection;
                refusal.target = request->target;
                refusal.property = XCB_ATOM_NONE;
                xcb_send_event(c, 0, request->requestor, 0, reinterpret_cast<const char*>(&refusal));
            } else if (type == XCB_SELECTION_CLEAR) {
                qWarning("duskvane: another program took over this display's duskvane selection");
            }
        }
        xcb_flush(c);
        if (xcb_connection_has_error(c) && notifier) notifier->setEnabled(false);
    }
};

DisplayOwner::DisplayOwner(const char* display) : impl_(std::make_unique<Impl>()) {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display, &screen);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    impl_->c = c;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return;
    impl_->root = it.data->root;
    impl_->selection = Atom(c, "_DUSKVANE_S" + std::to_string(screen));
    impl_->ownerInfo = Atom(c, "_DUSKVANE_OWNER");
}

DisplayOwner::~DisplayOwner() = default;

std::optional<DisplayHolder> DisplayOwner::holder() {
    if (!impl_->c || impl_->selection == XCB_ATOM_NONE) return std::nullopt;
    return impl_->describe(impl_->owner());
}

std::optional<DisplayHolder> DisplayOwner::claim() {
    Impl& d = *impl_;
    if (!d.c || d.selection == XCB_ATOM_NONE) return std::nullopt;
    if (d.window != XCB_WINDOW_NONE) return std::nullopt;
    const xcb_window_t window = xcb_generate_id(d.c);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(d.c, XCB_COPY_FROM_PARENT, window, d.root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(d.c, XCB_PROP_MODE_REPLACE, window, Atom(d.c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    d.window = window;
    const xcb_timestamp_t time = d.timestamp();

    xcb_grab_server(d.c);
    xcb_window_t owner = d.owner();
    if (owner == XCB_WINDOW_NONE) {
        xcb_set_selection_owner(d.c, window, d.selection, time);
        owner = d.owner();
    }
    xcb_ungrab_server(d.c);
    xcb_flush(d.c);
    if (owner != window) {
        auto other = d.describe(owner);
        xcb_destroy_window(d.c, window);
        xcb_flush(d.c);
        d.window = XCB_WINDOW_NONE;
        if (!other) other = DisplayHolder{"another program", false};
        return other;
    }
    // ICCCM's announcement of a new manager, for whoever watches the root window.
    xcb_client_message_event_t manager{};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = d.root;
    manager.type = Atom(d.c, "MANAGER");
    manager.data.data32[0] = time;
    manager.data.data32[1] = d.selection;
    manager.data.data32[2] = window;
    xcb_send_event(d.c, 0, d.root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
    xcb_flush(d.c);
    d.notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(d.c), QSocketNotifier::Read);
    QObject::connect(d.notifier.get(), &QSocketNotifier::activated, [&d] { d.drain(); });
    return std::nullopt;
}

#else

struct DisplayOwner::Impl {};
DisplayOwner::DisplayOwner(const char*) : impl_(std::make_unique<Impl>()) {}
DisplayOwner::~DisplayOwner() = default;
std::optional<DisplayHolder> DisplayOwner::holder() { return std::nullopt; }
std::optional<DisplayHolder> DisplayOwner::claim() { return std::nullopt; }

#endif

}  // namespace duskvane
