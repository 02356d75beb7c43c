#include "RandrGammaBackend.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace duskvane {

namespace {

struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// xcb hands out replies and errors allocated with malloc; the caller frees them.
struct FreeWithFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeWithFree>;

std::string Hex(std::uint32_t id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(id));
    return buf;
}

}  // namespace

struct RandrGammaBackend::Impl {
    struct Crtc {
        xcb_randr_crtc_t id;
        std::size_t size;
        std::string name;
        bool lit;
        // The outputs it drives, and their names ("HDMI-1").
        std::vector<std::pair<xcb_randr_output_t, std::string>> outputs;
    };
    Connection connection;
    xcb_window_t root = XCB_NONE;
    bool current = true;  // RandR 1.3: GetScreenResourcesCurrent
    std::uint8_t firstEvent = 0;
    std::string display;
    xcb_atom_t edidAtom = XCB_NONE;  // none: no output of the server has ever had an EDID
    // Read at open and again after each RandR notification; ApplyLevel never re-queries
    // the server.
    std::vector<Crtc> crtcs;

    // Reads the CRTCs, their ramp sizes and which of them show a mode. False when the
    // server did not answer.
    bool refresh();
};

namespace {

// The CRTCs and outputs of one screen. GetScreenResourcesCurrent (RandR 1.3) answers
// from what the server already knows; plain GetScreenResources may probe every output,
// which can take a noticeable while, so it is only the fallback for a 1.2 server.
struct ScreenResources {
    std::vector<xcb_randr_crtc_t> crtcs;
    std::vector<xcb_randr_output_t> outputs;
};

std::optional<ScreenResources> QueryResources(xcb_connection_t* c, xcb_window_t root, bool current) {
    ScreenResources out;
    if (current) {
        Reply<xcb_randr_get_screen_resources_current_reply_t> r(xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, root), nullptr));
        if (!r) return std::nullopt;
        const auto* crtcs = xcb_randr_get_screen_resources_current_crtcs(r.get());
        out.crtcs.assign(crtcs, crtcs + xcb_randr_get_screen_resources_current_crtcs_length(r.get()));
        const auto* outputs = xcb_randr_get_screen_resources_current_outputs(r.get());
        out.outputs.assign(outputs, outputs + xcb_randr_get_screen_resources_current_outputs_length(r.get()));
    } else {
        Reply<xcb_randr_get_screen_resources_reply_t> r(
            xcb_randr_get_screen_resources_reply(c, xcb_randr_get_screen_resources(c, root), nullptr));
        if (!r) return std::nullopt;
        const auto* crtcs = xcb_randr_get_screen_resources_crtcs(r.get());
        out.crtcs.assign(crtcs, crtcs + xcb_randr_get_screen_resources_crtcs_length(r.get()));
        const auto* outputs = xcb_randr_get_screen_resources_outputs(r.get());
        out.outputs.assign(outputs, outputs + xcb_randr_get_screen_resources_outputs_length(r.get()));
    }
    return out;
}

xcb_screen_t* ScreenOfNumber(xcb_connection_t* c, int number) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (; it.rem > 0; --number, xcb_screen_next(&it))
        if (number == 0) return it.data;
    return nullptr;
}

// "VGA-1" for the outputs each CRTC drives, so a warning names the monitor a person can
// see and a monitor's EDID can be asked for. Asked at start-up and after each change. An
// output on a CRTC is named whatever its last probe said about the cable: without a
// fresh probe (which costs time) a driven output can still read as disconnected.
using DrivenOutputs = std::map<xcb_randr_crtc_t, std::vector<std::pair<xcb_randr_output_t, std::string>>>;
DrivenOutputs ListDrivenOutputs(xcb_connection_t* c, const std::vector<xcb_randr_output_t>& outputs) {
    std::vector<xcb_randr_get_output_info_cookie_t> cookies;
    cookies.reserve(outputs.size());
    for (const auto output : outputs) cookies.push_back(xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME));
    DrivenOutputs driven;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(c, cookies[i], nullptr));
        if (!info || info->crtc == XCB_NONE) continue;
        std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                         static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
        driven[info->crtc].emplace_back(outputs[i], std::move(name));
    }
    return driven;
}

std::string JoinedNames(const std::vector<std::pair<xcb_randr_output_t, std::string>>& outputs) {
    std::string names;
    for (const auto& [id, name] : outputs) names += (names.empty() ? "" : ",") + name;
    return names;
}

}  // namespace

bool RandrGammaBackend::Impl::refresh() {
    xcb_connection_t* c = connection.get();
    auto resources = QueryResources(c, root, current);
    if (!resources) return false;

    // Ask for every size and state first, then collect the answers: one round trip,
    // not one per CRTC.
    std::vector<xcb_randr_get_crtc_gamma_size_cookie_t> sizeCookies;
    std::vector<xcb_randr_get_crtc_info_cookie_t> infoCookies;
    sizeCookies.reserve(resources->crtcs.size());
    infoCookies.reserve(resources->crtcs.size());
    for (const auto crtc : resources->crtcs) {
        sizeCookies.push_back(xcb_randr_get_crtc_gamma_size(c, crtc));
        infoCookies.push_back(xcb_randr_get_crtc_info(c, crtc, XCB_CURRENT_TIME));
    }
    const auto driven = ListDrivenOutputs(c, resources->outputs);

    std::vector<Crtc> found;
    for (std::size_t i = 0; i < resources->crtcs.size(); ++i) {
        Reply<xcb_randr_get_crtc_gamma_size_reply_t> size(
            xcb_randr_get_crtc_gamma_size_reply(c, sizeCookies[i], nullptr));
        Reply<xcb_randr_get_crtc_info_reply_t> info(xcb_randr_get_crtc_info_reply(c, infoCookies[i], nullptr));
        if (!size || size->size == 0) continue;
        const auto id = resources->crtcs[i];
        std::string name = "crtc " + Hex(id);
        std::vector<std::pair<xcb_randr_output_t, std::string>> outputs;
        if (const auto it = driven.find(id); it != driven.end()) {
            outputs = it->second;
            name += " (" + JoinedNames(outputs) + ")";
        }
        const bool lit = info && info->mode != XCB_NONE;
        found.push_back(Crtc{id, size->size, std::move(name), lit, std::move(outputs)});
    }
    // Numbered by CRTC id, so output i is the same CRTC however the server lists them.
    std::sort(found.begin(), found.end(), [](const Crtc& a, const Crtc& b) { return a.id < b.id; });
    crtcs = std::move(found);
    return true;
}

std::string CanonicalX11Display(const char* display) {
    char* host = nullptr;
    int number = 0, screen = 0;
    if (!xcb_parse_display(display, &host, &number, &screen)) return {};
    std::string h = host ? host : "";
    std::free(host);
    // A local server reached through its socket, however it was spelled.
    if (h == "unix") h.clear();
    return h + ":" + std::to_string(number) + "." + std::to_string(screen);
}

std::unique_ptr<RandrGammaBackend> RandrGammaBackend::open(const char* display, std::string* whyNot) {
    auto fail = [whyNot](std::string reason) -> std::unique_ptr<RandrGammaBackend> {
        if (whyNot) *whyNot = std::move(reason);
        return nullptr;
    };

    int screenNumber = 0;
    // xcb_connect returns a connection object even when it fails; it is freed either way.
    Connection connection(xcb_connect(display, &screenNumber));
    const char* name = display ? display : std::getenv("DISPLAY");
    if (xcb_connection_has_error(connection.get()))
        return fail(name && *name ? "cannot connect to the X display " + std::string(name)
                                  : std::string("DISPLAY is not set, so there is no X server to ask"));
    xcb_connection_t* c = connection.get();

    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
    if (!ext || !ext->present) return fail("the X server has no RandR extension");
    Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 3), nullptr));
    if (!version) return fail("the X server did not answer the RandR version query");
    const auto major = version->major_version, minor = version->minor_version;
    if (major < 1 || (major == 1 && minor < 2))
        return fail("the X server has RandR " + std::to_string(major) + "." + std::to_string(minor) +
                    ", per-CRTC gamma needs 1.2");

    xcb_screen_t* screen = ScreenOfNumber(c, screenNumber);
    if (!screen) return fail("the X display has no screen " + std::to_string(screenNumber));

    auto impl = std::make_unique<Impl>();
    impl->root = screen->root;
    impl->current = major > 1 || minor >= 3;
    impl->firstEvent = ext->first_event;
    impl->display = CanonicalX11Display(display);
    impl->connection = std::move(connection);
    // Drivers publish a monitor's EDID as the output property "EDID" (an atom of the
    // server's, which exists once any output has had one).
    Reply<xcb_intern_atom_reply_t> edid(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 4, "EDID"), nullptr));
    if (edid) impl->edidAtom = edid->atom;
    // Asked before the first listing, so no change between the two goes unseen.
    xcb_randr_select_input(c, screen->root,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    if (!impl->refresh()) return fail("the X server did not list its CRTCs");
    if (impl->crtcs.empty()) return fail("no CRTC of the X screen has a gamma ramp");
    return std::unique_ptr<RandrGammaBackend>(new RandrGammaBackend(std::move(impl)));
}

RandrGammaBackend::RandrGammaBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RandrGammaBackend::~RandrGammaBackend() = default;

int RandrGammaBackend::outputCount() const { return static_cast<int>(impl_->crtcs.size()); }

std::string RandrGammaBackend::outputName(int output) const { return impl_->crtcs.at(output).name; }

std::size_t RandrGammaBackend::rampSize(int output) const { return impl_->crtcs.at(output).size; }

std::uint64_t RandrGammaBackend::outputKey(int output) const { return impl_->crtcs.at(output).id; }

bool RandrGammaBackend::outputLit(int output) const { return impl_->crtcs.at(output).lit; }

std::vector<MonitorIdentity> RandrGammaBackend::outputMonitors(int output) const {
    const auto& crtc = impl_->crtcs.at(output);
    xcb_connection_t* c = impl_->connection.get();
    // The atom may have come into being since the connection was made (a monitor with
    // an EDID plugged in later); asked afresh then. Read when asked: it is asked rarely.
    if (impl_->edidAtom == XCB_NONE) {
        Reply<xcb_intern_atom_reply_t> edid(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 4, "EDID"), nullptr));
        if (edid) impl_->edidAtom = edid->atom;
    }
    std::vector<xcb_randr_get_output_property_cookie_t> cookies;
    if (impl_->edidAtom != XCB_NONE)
        for (const auto& [id, name] : crtc.outputs)
            // Up to 256 32-bit units: the base block and a few extension blocks.
            cookies.push_back(xcb_randr_get_output_property(c, id, impl_->edidAtom, XCB_ATOM_ANY, 0, 256, 0, 0));
    std::vector<MonitorIdentity> monitors;
    for (std::size_t i = 0; i < crtc.outputs.size(); ++i) {
        MonitorIdentity monitor;
        monitor.connector = crtc.outputs[i].second;
        if (i < cookies.size()) {
            Reply<xcb_randr_get_output_property_reply_t> property(
                xcb_randr_get_output_property_reply(c, cookies[i], nullptr));
            if (property && property->format == 8) {
                const auto* bytes = xcb_randr_get_output_property_data(property.get());
                const auto length = static_cast<std::size_t>(xcb_randr_get_output_property_data_length(property.get()));
                monitor.edid = ParseEdid(bytes, length);
            }
        }
        monitors.push_back(std::move(monitor));
    }
    return monitors;
}

std::string RandrGammaBackend::displayId() const { return impl_->display; }

int RandrGammaBackend::notificationFd() const { return xcb_get_file_descriptor(impl_->connection.get()); }

bool RandrGammaBackend::connectionLost() const { return xcb_connection_has_error(impl_->connection.get()) != 0; }

namespace {

// Handles the RandR news `next` hands out; true when the list of outputs changed.
bool HandleNews(RandrGammaBackend::Impl& impl, xcb_generic_event_t* (*next)(xcb_connection_t*)) {
    xcb_connection_t* c = impl.connection.get();
    bool randr = false;
    while (Reply<xcb_generic_event_t> event{next(c)}) {
        const int type = (event->response_type & 0x7f) - impl.firstEvent;
        if (type == XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == XCB_RANDR_NOTIFY) randr = true;
    }
    if (!randr || xcb_connection_has_error(c)) return false;
    const auto before = impl.crtcs;
    if (!impl.refresh()) return false;
    const auto& after = impl.crtcs;
    using Crtc = RandrGammaBackend::Impl::Crtc;
    return after.size() != before.size() ||
           !std::equal(after.begin(), after.end(), before.begin(),
                       [](const Crtc& a, const Crtc& b) { return a.id == b.id && a.size == b.size && a.lit == b.lit; });
}

}  // namespace

bool RandrGammaBackend::processNotifications() { return HandleNews(*impl_, xcb_poll_for_event); }

bool RandrGammaBackend::processQueuedNotifications() {
    // Events that arrived while a reply was awaited wait in xcb's queue, not on the
    // socket; what is on the socket wakes the event loop. Not reading the socket here
    // saves a system call on every check of the ramp.
    return HandleNews(*impl_, xcb_poll_for_queued_event);
}

bool RandrGammaBackend::readRamp(int output, ChannelRamps& out) {
    const auto& crtc = impl_->crtcs.at(output);
    xcb_connection_t* c = impl_->connection.get();
    Reply<xcb_randr_get_crtc_gamma_reply_t> reply(
        xcb_randr_get_crtc_gamma_reply(c, xcb_randr_get_crtc_gamma(c, crtc.id), nullptr));
    if (!reply || reply->size != crtc.size) return false;
    const auto channel = [&](const std::uint16_t* first, int length) {
        return std::vector<std::uint16_t>(first, first + length);
    };
    out.red = channel(xcb_randr_get_crtc_gamma_red(reply.get()), xcb_randr_get_crtc_gamma_red_length(reply.get()));
    out.green =
        channel(xcb_randr_get_crtc_gamma_green(reply.get()), xcb_randr_get_crtc_gamma_green_length(reply.get()));
    out.blue = channel(xcb_randr_get_crtc_gamma_blue(reply.get()), xcb_randr_get_crtc_gamma_blue_length(reply.get()));
    return out.red.size() == crtc.size && out.green.size() == crtc.size && out.blue.size() == crtc.size;
}

bool RandrGammaBackend::writeRamp(int output, const ChannelRamps& ramp) {
    const auto& crtc = impl_->crtcs.at(output);
    if (ramp.red.size() != crtc.size || ramp.green.size() != crtc.size || ramp.blue.size() != crtc.size) return false;
    xcb_connection_t* c = impl_->connection.get();
    // The checked request waits for the server's answer, so a refusal (a CRTC that
    // went away, a size that changed) shows up here and not as a stray error later.
    const auto cookie = xcb_randr_set_crtc_gamma_checked(c, crtc.id, static_cast<std::uint16_t>(crtc.size),
                                                         ramp.red.data(), ramp.green.data(), ramp.blue.data());
    Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
    // A lost connection reports no error for the request; it took nothing either.
    return !error && !xcb_connection_has_error(c);
}

}  // namespace duskvane
