#pragma once
// What the control says about an address. A base address may carry the operator's server
// credentials ("http://name:password@host/eft/"); they travel to the server and nowhere else.
#include <string>
#include <string_view>

namespace eft {

// The text with the user name and password of every address in it removed: usable on a bare
// address and on a description that names one. Everything else is left as it is.
std::string redactedAddress(std::string_view text);

}  // namespace eft
