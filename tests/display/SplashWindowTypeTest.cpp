#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "XServerHarness.h"
#include "ProgramUnderTest.h"

// The real program's splash as an X server sees it: the splash window type and the
// states that keep it out of taskbars and pagers, no frame, centred.

namespace duskvane {
namespace {

using xtest::ProgramUnderTest;

using namespace std::chrono_literals;


xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                                        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

std::string AtomName(xcb_connection_t* c, xcb_atom_t atom) {
    auto* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
    if (!reply) return "?";
    std::string name(xcb_get_atom_name_name(reply), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

// A property's raw 32-bit items, or its bytes as text for a string property.
std::vector<std::uint32_t> Property32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_ANY, 0, 64), nullptr);
    std::vector<std::uint32_t> items;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        items.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return items;
}

std::string PropertyText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_ANY, 0, 256), nullptr);
    std::string text;
    if (reply && reply->format == 8)
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return text;
}

// The mapped top-level window whose WM_NAME is `name`.
std::optional<xcb_window_t> FindMappedTopLevel(xcb_connection_t* c, const std::string& name) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    std::optional<xcb_window_t> found;
    if (!tree) return found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (viewable && PropertyText(c, children[i], XCB_ATOM_WM_NAME) == name) found = children[i];
    }
    std::free(tree);
    return found;
}

TEST(SplashOnX11, IsASplashWithoutTaskbarEntryOrFrameCentredOnTheScreen) {
    const auto program = ProgramUnderTest();
    if (program.empty() || !std::filesystem::exists(program))
        GTEST_SKIP() << "the duskvane executable is not built: " << program;
    std::string error;
    const auto server = xtest::XServer::StartXvfb(&error);
    ASSERT_TRUE(server) << error;
    xtest::XGammaClient client(server->display());
    xcb_connection_t* c = client.connection();

    xtest::ScratchDir dir;
    const auto exe = dir.path() / "duskvane";
    std::filesystem::copy_file(program, exe);
    std::filesystem::create_directory(dir.path() / "runtime");
    std::filesystem::permissions(dir.path() / "runtime", std::filesystem::perms::owner_all);
    xtest::ChildProcess run({exe.string(),
                             {},
                             {{"DISPLAY", server->display()},
                              {"QT_QPA_PLATFORM", "xcb"},
                              {"WAYLAND_DISPLAY", std::nullopt},
                              {"XDG_RUNTIME_DIR", (dir.path() / "runtime").string()}},
                             dir.path() / "duskvane.log"});

    std::optional<xcb_window_t> splash;
    ASSERT_TRUE(xtest::PollUntil([&] { return (splash = FindMappedTopLevel(c, "Form2")).has_value(); }, 8s, 50ms))
        << "no splash window mapped within 8 s";

    std::vector<std::string> types, states;
    for (const auto atom : Property32(c, *splash, Atom(c, "_NET_WM_WINDOW_TYPE"))) types.push_back(AtomName(c, atom));
    for (const auto atom : Property32(c, *splash, Atom(c, "_NET_WM_STATE"))) states.push_back(AtomName(c, atom));
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), "_NET_WM_WINDOW_TYPE_SPLASH");
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_PAGER"), states.end());
    EXPECT_EQ(std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), states.end()) << "not always on top";

    // No frame: Qt marks a frameless window with the KDE override type, and any Motif
    // hints it sets ask for no decorations.
    EXPECT_NE(std::find(types.begin(), types.end(), "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE"), types.end());
    const auto motif = Property32(c, *splash, Atom(c, "_MOTIF_WM_HINTS"));
    if (motif.size() >= 3 && (motif[0] & 2u)) {
        EXPECT_EQ(motif[2], 0u) << "decorations asked for";
    }

    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, *splash), nullptr);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 423);
    EXPECT_EQ(geometry->height, 147);
    EXPECT_NEAR(geometry->x + geometry->width / 2, 400, 1);
    EXPECT_NEAR(geometry->y + geometry->height / 2, 300, 1);
    std::free(geometry);

    run.signal(SIGTERM);
    const auto status = run.waitExit(15s);
    ASSERT_TRUE(status) << "still running after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << xtest::DescribeWaitStatus(*status);
}

}  // namespace
}  // namespace duskvane
