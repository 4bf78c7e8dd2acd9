// The desktop over HTTP: the control API's JSON endpoints, pictures of the
// views, the live stream and the page that shows them. One server at a time.
#pragma once

#include <string>

namespace headless::serve {

// Starts serving at "host:port" in place of any server running; the port, or
// -1 with the reason in `why`.
int start(const std::string &address, std::string &why);
// Stops the server, if one runs; waits for its threads (each wait bounded).
void stop();

// Whether `host` (a numeric address or "localhost") is a loopback address.
bool isLoopback(const std::string &host);
// Splits "host:port" ("[v6]:port" for IPv6); false when malformed.
bool splitAddress(const std::string &address, std::string &host, int &port);
// Compares without an early exit, so the time taken says nothing of where
// the texts differ.
bool sameSecret(const std::string &given, const std::string &secret);

// The page served at "/".
extern const char *const kPage;

} // namespace headless::serve
