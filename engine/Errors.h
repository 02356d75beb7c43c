#pragma once

#include <stdexcept>
#include <string>

namespace duskvane {

// Errors that reach the user in the application's error box. The message is the
// text the box shows, before its closing full stop.
class ReportedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform refused a timer.
class EOutOfResources : public ReportedError {
public:
    EOutOfResources() : ReportedError("Not enough timers available") {}
};

// The settings file could not be written.
class EIniFileException : public ReportedError {
public:
    explicit EIniFileException(const std::string& path) : ReportedError("Unable to write to " + path) {}
};

// The error box text: the message followed by a full stop, unless it already ends with one.
std::string ErrorBoxText(const std::string& message);

}  // namespace duskvane
