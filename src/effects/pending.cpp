// Plugins that are not built yet. Each init reports success and does nothing, each deinit and
// render does nothing. Groups leave this file as the real ones are written.
#include "data/plugins.h"

