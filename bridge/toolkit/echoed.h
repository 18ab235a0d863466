#pragma once
// A text from outside (a host's request, a name or path it sent) as a reply
// may quote it back: whole when short, else its first characters and "…", so
// a request of megabytes never comes back in its reply, however many
// messages quote it.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrow::toolkit {

// Names and ids: a command's or a tool's, a language code.
inline constexpr std::size_t kEchoedCharacters = 80;
// Paths: as long as the system lets a path be, so every path it can open
// comes back whole.
inline constexpr std::size_t kEchoedPathCharacters = 4096;

// The first `characters` characters of the text, and "…" when it had more.
std::string echoed(std::string_view text, std::size_t characters = kEchoedCharacters);
// `echoed` with the room of a path.
inline std::string echoedPath(std::string_view path) { return echoed(path, kEchoedPathCharacters); }

}  // namespace kestrow::toolkit
