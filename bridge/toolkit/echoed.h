#pragma once
// A text from outside (a host's request, a name or path it sent) as a reply
// may quote it back: whole when short, else its first characters and "…", so
// a request of megabytes never comes back in its reply, however many
// messages quote it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrow::toolkit {

// Names and ids: a command's or a tool's, a language code.
inline constexpr std::size_t kEchoedCharacters = 80;
// Paths: room for the paths people use whole; a longer one keeps its first
// characters and its file name (or its last characters, for a name longer
// than a file's may be) around "…".
inline constexpr std::size_t kEchoedPathCharacters = 320;

// The signs a space and a tab are shown by: the visible-space box and the
// arrow to a bar, which the fonts the pictures are drawn in all have (the Control
// Pictures "\u2420" and "\u2409" draw as an empty box there).
inline constexpr std::string_view kSpaceSign = "\u2423";
inline constexpr std::string_view kTabSign = "\u21E5";
// A character that reads as a sign for a blank: a Control Picture, the
// space's and the tab's signs. Typed as it is, it is shown by its escape,
// so that a sign in a reply only ever stands for a blank.
bool isSignCharacter(char32_t c);

// Control characters (C0, DEL and C1, which holds the line break U+0085),
// the line and paragraph separators, and the marks that turn or isolate the
// direction of text (U+202E shows "gpj.exe" as "exe.jpg"): a text holding
// one can be neither typed again nor read as it is.
bool isControlCharacter(char32_t c);

// The first `characters` characters of the text, and "…" when it had more:
// a text shown to be edited, its characters as they are.
std::string cut(std::string_view text, std::size_t characters);
// That cut as a reply quotes it, the one form every echo of outside text
// takes: each control character written as a sign one sees (a tab as "⇥",
// every other as its escape, "\u0000", "\u000A", "\u0085", "\u202E",
// which every font draws), the blanks at its ends and every character drawn as
// nothing within it but a space (U+200B, U+00A0, U+3164, a tag, a variation
// selector that chooses no glyph) as blankSign writes them; a NUL, an escape
// sequence or a turn of direction quoted as it is shows as nothing, a space,
// a colour or another name. A character that would read as a sign is
// written as its escape too: a typed Control Picture or sign ("\u2423" for "␣") and
// a backslash that begins what reads as an escape ("\u005C" for the "\" of
// a typed "\u200B"), so that each sign reads one way.
std::string echoed(std::string_view text, std::size_t characters = kEchoedCharacters);
// A name shown in a list or a title (a layer's, which is the user's own and
// no echo): whole, with what cannot be seen in it, or would turn the text
// around it, shown by its sign as `echoed` shows it, so that two names that
// differ never show alike and none reads as another.
std::string shownName(std::string_view name);
// A path whole when it has at most kEchoedPathCharacters characters, else
// its first half of them, "…" and its file name when that is no longer than
// a file name may be (255 bytes), else the last half of them; its characters
// written as echoed writes them.
std::string echoedPath(std::string_view path);
// One blank character as a sign one sees: a space as "␣", a control
// character as echoed writes it, any other (U+3000, U+00A0, U+200B) as the
// escape of each of its scalars.
std::string blankSign(std::string_view blank);
// Names listed side by side (a pop-up's columns), each echoed; those that
// would show alike, a cut name and another that equals its cut, say, each
// carry their place in the list, from 1, so that none passes for another.
std::vector<std::string> echoedApart(const std::vector<std::string>& names);
// Texts already as they are shown, set apart as echoedApart sets them.
std::vector<std::string> apart(std::vector<std::string> shown);

}  // namespace kestrow::toolkit
