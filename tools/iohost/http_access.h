// Who may do what on the dashboard's HTTP server, as pure functions of the
// request's texts, so that every refusal is decided here and tested alone.
//
//   host:    a server bound to loopback answers only requests that name a
//            loopback host, so that a web page whose name an attacker points
//            at 127.0.0.1 (DNS rebinding) cannot read the station;
//   origin:  a write from a browser must come from the dashboard's own page;
//   token:   a write carries the token of the station's token_file;
//   files:   only regular files inside the page's own folder, after every
//            symbolic link is resolved.
#pragma once

#include <optional>
#include <string>

namespace iohost {

// 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(const std::string& host);

// The host part of a Host header ("localhost:8080" -> "localhost",
// "[::1]:8080" -> "::1").
std::string HostNameOf(const std::string& hostHeader);

// A server listening on loopback accepts only loopback host names; one
// listening on another address accepts any.
bool HostAllowed(const std::string& hostHeader, bool listeningOnLoopback);

// A write may come from a script (no Origin, no Sec-Fetch-Site) or from a
// page of this very server (Origin "http://" + Host); never from another
// site, whatever the browser says in either header.
bool SameOrigin(const std::string& origin, const std::string& secFetchSite, const std::string& hostHeader);

// "Bearer TOKEN" with the expected token, compared in constant time.
bool BearerMatches(const std::string& authorization, const std::string& token);

// The token: the first line of the file, without surrounding blanks.
// nullopt with a message for a file that cannot be read or an empty token;
// the message never contains the token.
std::optional<std::string> ReadToken(const std::string& path, std::string* error);

// The file a request path names inside root (a folder, resolved with
// realpath): nullopt for a path with "..", ".", a hidden or empty segment,
// a NUL, a file that is not a regular file, or one whose resolved path lies
// outside root. "/" names index.html.
std::optional<std::string> PageFile(const std::string& root, const std::string& requestPath);

// The Content-Type of a page file by its extension; null for a kind the
// dashboard does not serve.
const char* ContentTypeOf(const std::string& path);

}  // namespace iohost
