/*
 * Pure checks on request texts for the dashboard server: the Host name against loopback, the
 * Origin and Sec-Fetch-Site of a write, the bearer token, and the mapping of a URL path to a file
 * under the page root. No function keeps state. ReadToken supplies the token that BearerMatches
 * compares. PageFile combines a check of each path segment with realpath resolution, and
 * ContentTypeOf maps the file's extension to a type.
 */
#include "http_access.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <strings.h>

namespace iohost {
namespace {

std::string Trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  // Text that is only blanks gives an empty string, which ReadToken treats as no token.
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

std::optional<std::string> RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath fails for a path that does not exist, so a missing root or file ends in nullopt.
  if (realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

bool EndsWith(const std::string& text, const char* suffix) {
  const std::string tail(suffix);
  // Case-insensitive, so "INDEX.HTML" matches ".html".
  return text.size() >= tail.size() && strcasecmp(text.c_str() + text.size() - tail.size(), suffix) == 0;
}

}  // namespace

bool IsLoopbackHost(const std::string& host) {
  if (strcasecmp(host.c_str(), "localhost") == 0) return true;
  in_addr v4{};
  // Accepts any 127.x.x.x address by testing the top byte, once the address is in host order.
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string HostNameOf(const std::string& hostHeader) {
  if (!hostHeader.empty() && hostHeader[0] == '[') {
    const std::size_t close = hostHeader.find(']');
    // With no closing bracket the name is empty, and IsLoopbackHost rejects it.
    return close == std::string::npos ? std::string() : hostHeader.substr(1, close - 1);
  }
  // Cut at the first colon, so an IPv6 address without brackets gives an empty name.
  return hostHeader.substr(0, hostHeader.find(':'));
}

bool HostAllowed(const std::string& hostHeader, bool listeningOnLoopback) {
  return !listeningOnLoopback || IsLoopbackHost(HostNameOf(hostHeader));
}

bool SameOrigin(const std::string& origin, const std::string& secFetchSite, const std::string& hostHeader) {
  // Any Sec-Fetch-Site other than same-origin or none refuses at once; a missing header goes on to
  // the Origin check.
  if (!secFetchSite.empty() && secFetchSite != "same-origin" && secFetchSite != "none") return false;
  if (origin.empty()) return true;
  return !hostHeader.empty() && strcasecmp(origin.c_str(), ("http://" + hostHeader).c_str()) == 0;
}

bool BearerMatches(const std::string& authorization, const std::string& token) {
  static const std::string kScheme = "Bearer ";
  if (token.empty() || authorization.size() < kScheme.size() ||
      strncasecmp(authorization.c_str(), kScheme.c_str(), kScheme.size()) != 0) {
    return false;
  }
  const std::string given = Trimmed(authorization.substr(kScheme.size()));
  // Every byte of the longer text is looked at, so that the time taken
  // tells nothing of how much of a guess was right.
  const std::size_t length = std::max(given.size(), token.size());
  // Different lengths start the difference at 1, so a right prefix fails: token "abc" against "ab"
  // still loops three times.
  unsigned difference = given.size() == token.size() ? 0u : 1u;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    const unsigned char b = i < token.size() ? static_cast<unsigned char>(token[i]) : 0;
    difference |= static_cast<unsigned>(a ^ b);
  }
  return difference == 0;
}

std::optional<std::string> ReadToken(const std::string& path, std::string* error) {
  std::ifstream file(path);
  if (!file) {
    *error = "cannot read the token file " + path;
    return std::nullopt;
  }
  std::string line;
  // Only the first line is read; an empty file leaves line empty and ends in the error below.
  std::getline(file, line);
  const std::string token = Trimmed(line);
  if (token.empty()) {
    *error = "the token file " + path + " holds no token on its first line";
    return std::nullopt;
  }
  return token;
}

std::optional<std::string> PageFile(const std::string& root, const std::string& requestPath) {
  // A NUL would cut the path short at the C calls below.
  if (requestPath.empty() || requestPath[0] != '/' || requestPath.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::string relative = requestPath.substr(1);
  if (relative.empty()) relative = "index.html";
  // Every segment is a plain name: no "..", no ".", no hidden files, no "//".
  for (std::size_t start = 0; start <= relative.size();) {
    const std::size_t end = relative.find('/', start);
    const std::string segment = relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Empty segments catch "//" and a trailing slash, so "/docs/" is refused. A leading dot
    // refuses ".", ".." and hidden names.
    if (segment.empty() || segment[0] == '.' || segment.find('\\') != std::string::npos) return std::nullopt;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const auto base = RealPath(root);
  auto file = RealPath(root + "/" + relative);
  // Comparing with base plus "/" keeps root "/srv/page" from admitting "/srv/page2/x".
  if (!base || !file || file->compare(0, base->size() + 1, *base + "/") != 0) return std::nullopt;
  struct stat info {};
  // Directories and other non-regular files are refused.
  if (stat(file->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return file;
}

const char* ContentTypeOf(const std::string& path) {
  static const struct {
    const char* suffix;
    const char* type;
  } kTypes[] = {
      {".html", "text/html; charset=utf-8"},       {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},  {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},                   {".png", "image/png"},
      {".ico", "image/x-icon"},                    {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
  };
  for (const auto& entry : kTypes) {
    // The first matching suffix wins.
    if (EndsWith(path, entry.suffix)) return entry.type;
  }
  return nullptr;
}

}  // namespace iohost
