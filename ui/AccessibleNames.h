#pragma once

namespace duskvane {

class TForm1;

// Gives every control of the main window the name and description a screen reader
// speaks: "-" and "+" alone say nothing, and a gauge has no text of its own.
void SetAccessibleNames(TForm1& form);

}  // namespace duskvane
