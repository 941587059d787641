#pragma once

#include <QColor>

namespace lumivo {

// WCAG's contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white). Parts of the
// window that are not text (a focus ring, a scroll bar's handle) should stand at 3 or more against
// what surrounds them.
double contrast_ratio(const QColor& a, const QColor& b);

} // namespace lumivo
