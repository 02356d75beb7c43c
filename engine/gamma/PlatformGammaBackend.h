#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GammaBackend.h"

namespace duskvane {

// The display systems Duskvane can dim through; Auto picks one for the session.
enum class GammaMethod { Auto, Randr, Wayland, Gnome, Gdi };

// The names --method takes on this system, "auto" first.
std::vector<std::string> GammaMethodNames();
// The method a name gives (as GammaMethodNames() spells them); nullopt for any other.
std::optional<GammaMethod> GammaMethodNamed(const std::string& name);

// Auto: the backend for the running session (see OpenPlatformGammaBackend); never
// nullptr. Another method is used as asked, and gives nullptr with `why` set when it
// cannot work here: not on this system, no such display, or no output it could dim.
std::unique_ptr<GammaBackend> OpenGammaBackend(GammaMethod method, std::string* why);

}  // namespace duskvane
