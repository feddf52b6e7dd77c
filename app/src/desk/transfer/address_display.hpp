#pragma once
// Short forms of long addresses for lists, rows and the navigation rail.
#include <QString>

#include "node_views.hpp"
#include "text.hpp"

namespace korvo::app::desk::transfer {

/// Relay key, onion name or long HTTP host cut in the middle ("abcdef…uvwxyz"):
/// the design system's one short form.
using korvo::design::shortAddress;
/// Without its scheme and one trailing "/".
QString shownUrl(const QString& url);
/// The host without its first label when that label is the word (three labels or more).
using korvo::app::desk::railHost;

}  // namespace korvo::app::desk::transfer
