#include "X11ProtocolAtoms.h"

// No X11 here: the system's own window frame delivers close requests.
X11ProtocolAtoms::X11ProtocolAtoms() = default;
X11ProtocolAtoms::~X11ProtocolAtoms() = default;
