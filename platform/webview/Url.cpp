/*
 * Splits a URL by cutting pieces off the text one at a time. The fragment is cut at the first '#',
 * then the query at the first '?' of what remains, then an optional "//" authority, which leaves
 * the path. Each piece passes a small validator, and any doubt rejects the whole URL.
 * EffectivePort and ToString work only on the resulting parts, and ToString never writes user
 * information back.
 */
#include "platform/webview/Url.h"

#include <cctype>

namespace
{
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string Lower(std::string text)
{
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Path, query and fragment characters: unreserved, sub-delimiters, ":", "@", "/", "?" and
// percent escapes (the caller has split at "?" and "#" already).
bool IsValidComponent(const std::string& text)
{
  static const std::string kAllowed = "-._~!$&'()*+,;=:@/?";
  for (std::size_t i = 0; i < text.size(); ++i)
  {
    const char c = text[i];
    if (c == '%')
    {
      // An escape needs two hex digits after the '%'. A trailing "%4" makes i + 2 equal the size
      // and is refused; "%41" passes, and i skips both digits.
      if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2]))
        return false;
      i += 2;
    }
    else if (!IsAlpha(c) && !IsDigit(c) && kAllowed.find(c) == std::string::npos)
      return false;
  }
  return true;
}

bool IsValidHost(const std::string& host)
{
  if (host.empty() || host.front() == '.' || host.back() == '.')
    return false;
  for (std::size_t i = 0; i < host.size(); ++i)
  {
    const char c = host[i];
    // c is never '.' at the last index, because a trailing dot was refused above, so host[i + 1]
    // stays inside the text. "a..b" fails here.
    if (c == '.' && host[i + 1] == '.')
      return false;
    if (!IsAlpha(c) && !IsDigit(c) && c != '-' && c != '.')
      return false;
  }
  return true;
}

bool ParsePort(const std::string& text, int& port)
{
  // At most five digits keep value at or below 99999, so the int cannot overflow before the range
  // check. "65536" fails and "0" passes.
  if (text.empty() || text.size() > 5)
    return false;
  int value = 0;
  for (char c : text)
  {
    if (!IsDigit(c))
      return false;
    value = value * 10 + (c - '0');
  }
  if (value > 65535)
    return false;
  port = value;
  return true;
}
} // namespace

int Url::EffectivePort() const
{
  if (port >= 0)
    return port;
  if (scheme == "https")
    return 443;
  if (scheme == "http")
    return 80;
  return -1;
}

std::string Url::ToString() const
{
  std::string text = scheme;
  text.append(":");
  if (hasAuthority)
  {
    text.append("//").append(host);
    if (port >= 0)
      text.append(":").append(std::to_string(port));
  }
  text.append(path);
  if (hasQuery)
    text.append("?").append(query);
  if (hasFragment)
    text.append("#").append(fragment);
  return text;
}

std::optional<Url> ParseUrl(const std::string& text)
{
  // With a signed char, bytes of 0x80 and above are negative and fail c <= 0x20; with an unsigned
  // char they fail c >= 0x7F. Non-ASCII text is refused either way.
  for (char c : text)
    if (c <= 0x20 || c >= 0x7F || c == '\\')
      return std::nullopt;

  Url url;
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || !IsAlpha(text[0]))
    return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i)
    if (!IsAlpha(text[i]) && !IsDigit(text[i]) && text[i] != '+' && text[i] != '-' && text[i] != '.')
      return std::nullopt;
  url.scheme = Lower(text.substr(0, colon));

  std::string rest = text.substr(colon + 1);
  // The fragment is cut first, so "x:a?b#c?d" keeps "c?d" as the fragment and "b" as the query.
  if (const std::size_t hash = rest.find('#'); hash != std::string::npos)
  {
    url.hasFragment = true;
    url.fragment = rest.substr(hash + 1);
    rest.resize(hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string::npos)
  {
    url.hasQuery = true;
    url.query = rest.substr(question + 1);
    rest.resize(question);
  }

  if (rest.rfind("//", 0) == 0)
  {
    url.hasAuthority = true;
    const std::size_t slash = rest.find('/', 2);
    // The authority runs from after "//" up to the next '/'. For "//h:8/x" it is "h:8" and the
    // path is "/x"; with no '/', the path is empty.
    std::string authority = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    url.path = slash == std::string::npos ? std::string() : rest.substr(slash);

    if (const std::size_t at = authority.find('@'); at != std::string::npos)
    {
      if (authority.find('@', at + 1) != std::string::npos)
        return std::nullopt;
      url.hasUserInfo = true;
      authority = authority.substr(at + 1);
    }
    // The first ':' starts the port, so a bracketed host such as "[::1]" fails the digit check and
    // is rejected.
    if (const std::size_t portColon = authority.find(':'); portColon != std::string::npos)
    {
      if (!ParsePort(authority.substr(portColon + 1), url.port))
        return std::nullopt;
      authority.resize(portColon);
    }
    if (!IsValidHost(authority))
      return std::nullopt;
    url.host = Lower(authority);
  }
  else
    url.path = rest;

  if (!IsValidComponent(url.path) || !IsValidComponent(url.query) || !IsValidComponent(url.fragment))
    return std::nullopt;
  return url;
}
