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
    };
    Connection connection;
    std::vector<Crtc> crtcs;  // fixed at open: ApplyLevel never re-queries the server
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
// see. Asked once at start-up; the names are only for messages. An output on a CRTC is
// named whatever its last probe said about the cable: without a fresh probe (which
// costs time) a driven output can still read as disconnected.
std::map<xcb_randr_crtc_t, std::string> DrivenOutputNames(xcb_connection_t* c,
                                                              const std::vector<xcb_randr_output_t>& outputs) {
    std::vector<xcb_randr_get_output_info_cookie_t> cookies;
    cookies.reserve(outputs.size());
    for (const auto output : outputs) cookies.push_back(xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME));
    std::map<xcb_randr_crtc_t, std::string> names;
    for (const auto cookie : cookies) {
        Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(c, cookie, nullptr));
        if (!info || info->crtc == XCB_NONE) continue;
        const std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                               static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
        auto& entry = names[info->crtc];
        entry += (entry.empty() ? "" : ",") + name;
    }
    return names;
}

}  // namespace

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
    const bool current = major > 1 || minor >= 3;
    auto resources = QueryResources(c, screen->root, current);
    if (!resources) return fail("the X server did not list its CRTCs");

    // Ask for every size first, then collect the answers: one round trip, not one per CRTC.
    std::vector<xcb_randr_get_crtc_gamma_size_cookie_t> sizeCookies;
    sizeCookies.reserve(resources->crtcs.size());
    for (const auto crtc : resources->crtcs) sizeCookies.push_back(xcb_randr_get_crtc_gamma_size(c, crtc));
    const auto outputNames = DrivenOutputNames(c, resources->outputs);

    auto impl = std::make_unique<Impl>();
    for (std::size_t i = 0; i < resources->crtcs.size(); ++i) {
        Reply<xcb_randr_get_crtc_gamma_size_reply_t> size(
            xcb_randr_get_crtc_gamma_size_reply(c, sizeCookies[i], nullptr));
        if (!size || size->size == 0) continue;
        const auto id = resources->crtcs[i];
        std::string name = "crtc " + Hex(id);
        if (const auto it = outputNames.find(id); it != outputNames.end()) name += " (" + it->second + ")";
        impl->crtcs.push_back(Impl::Crtc{id, size->size, std::move(name)});
    }
    if (impl->crtcs.empty()) return fail("no CRTC of the X screen has a gamma ramp");
    // Numbered by CRTC id, so output i is the same CRTC however the server lists them.
    std::sort(impl->crtcs.begin(), impl->crtcs.end(),
              [](const Impl::Crtc& a, const Impl::Crtc& b) { return a.id < b.id; });

    impl->connection = std::move(connection);
    return std::unique_ptr<RandrGammaBackend>(new RandrGammaBackend(std::move(impl)));
}

RandrGammaBackend::RandrGammaBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RandrGammaBackend::~RandrGammaBackend() = default;

int RandrGammaBackend::outputCount() const { return static_cast<int>(impl_->crtcs.size()); }

std::string RandrGammaBackend::outputName(int output) const { return impl_->crtcs.at(output).name; }

std::size_t RandrGammaBackend::rampSize(int output) const { return impl_->crtcs.at(output).size; }

std::uint64_t RandrGammaBackend::outputKey(int output) const { return impl_->crtcs.at(output).id; }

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
