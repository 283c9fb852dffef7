#pragma once

#include <optional>
#include <string>

// An absolute URL split into its parts by a strict parser: anything it does not fully
// understand is rejected rather than guessed at. Scheme and host are lower-cased.
struct Url
{
  std::string scheme;
  bool hasAuthority = false;
  bool hasUserInfo = false;
  std::string host;
  int port = -1; // -1: none given
  std::string path;
  bool hasQuery = false;
  std::string query;
  bool hasFragment = false;
  std::string fragment;

  // The port in effect: the given one, else the scheme's default (443 for https, 80 for
  // http), else -1.
  int EffectivePort() const;
  // The URL written back from its parts.
  std::string ToString() const;
};

// Parses scheme ":" ["//" [userinfo "@"] host [":" port]] path ["?" query] ["#" fragment].
// Rejected: characters outside printable ASCII (spaces, controls, non-ASCII), backslashes, a
// scheme that does not start with a letter, more than one "@" in the authority, an empty or
// bracketed (IPv6) host, hosts with characters other than letters, digits, "-" and "." or with
// empty labels, an empty or out-of-range port, and malformed percent escapes.
std::optional<Url> ParseUrl(const std::string& text);
