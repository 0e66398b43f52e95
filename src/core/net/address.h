#pragma once
// What the control says about an address. A base address may carry the operator's server
// credentials ("http://name:password@host/eft/"); they travel to the server and nowhere else.
#include <string>
#include <string_view>

namespace eft {

// The address without its user name, password and login options, read with libcurl's URL
// parser (the one the transfers use), so whatever the user part holds goes with it. An
// address curl cannot read loses everything between "://" and its last '@'.
std::string redactedAddress(std::string_view address);

// A description that may name addresses, with the user part of each removed: everything from
// "://" to the last '@' before the address's path, query or fragment. Only a line break ends
// the search early, since a user part may hold blanks, parentheses and quotes.
std::string redactedText(std::string_view text);

struct Credentials {
    std::string user;  // empty: none
    std::string password;
};

// The user name and password an address carries, decoded; empty when it carries none.
Credentials credentialsOf(std::string_view address);

// The address with its user part replaced by these credentials (none when the user name is
// empty), encoded as an address needs them. An address curl cannot read is returned as given.
std::string withCredentials(std::string_view address, const Credentials& credentials);

// Credentials belong to the server they were given for. The address a control goes on with
// when it is given `given`: the login `given` carries stands; without one, the login of
// `current` goes on only to the same scheme, host and port; failing that, `waiting` (a login
// given while there was no server address) is adopted, and emptied, by the first address set.
std::string nextServerAddress(std::string_view current, std::string_view given, Credentials& waiting);

// Whether an address names a server (a scheme and a host), so that a login can be its own.
bool namesServer(std::string_view address);

}  // namespace eft
