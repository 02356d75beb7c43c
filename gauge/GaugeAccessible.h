#pragma once

class TLSVGauge;

// What a screen reader learns of a gauge: its name and description (set on the widget
// by whoever places it), its bounds, and its value as a number and as text, which
// follow every change of Progress.

// Lets Qt's accessibility build a gauge's interface; the first gauge made installs it.
void InstallGaugeAccessibility();

// Tells listening assistive tools that the gauge's value changed.
void NotifyGaugeValueChanged(TLSVGauge& gauge);
