#pragma once
// The answer of a save dialog, and a name typed for a file the program names
// itself, checked before anything is written there or handed to the host to
// write: never a place the user did not choose (a relative answer lands in
// the process's working folder), never a name no one could type again, and a
// failure the dialogs word alike, as the other file failures are worded.

#include <optional>
#include <string_view>
#include <string>

#include "toolkit/localized_text.h"

namespace kestrow::toolkit {

struct SavePath {
  enum class Target { file, folder };

  // Nothing when `path` can be saved to; otherwise why not: a name of
  // blanks, no full path (in the one wording of every path a host sends), a
  // control character (a line break, say, of any kind, or a mark that turns
  // the direction of text) anywhere in it, no file name, a file or project
  // name that begins with a dot, a name too long (a project's with room for
  // the files it holds), a folder that does not exist (or is a file), no
  // permission; for a file, a folder, a device or a pipe where the file
  // should go, or a link that leads nowhere it could end. A folder target
  // (a project saved as) may be an existing folder.
  static std::optional<LocalizedText> refusal(const std::string& path, Target target = Target::file);
  // Why a path that does not begin at the root names no place: the one
  // wording for every path a host sends, to read or to write. The library's
  // working folder is nothing the user chose.
  static LocalizedText notAFullPath(const std::string& path);
  // Why nothing is saved under a path holding a control character (C0, DEL,
  // C1, the line and paragraph separators, a mark that turns the text's
  // direction), quoting the whole path with the character by its sign.
  static LocalizedText controlRefusal(const std::string& path);
  // Whether `path` holds such a character.
  static bool holdsControlCharacter(std::string_view path);
  // Nothing when `name`, with `extension` and room for a "-N" counter, can
  // be the name of a file; otherwise why not, naming `name`.
  static std::optional<LocalizedText> nameRefusal(const std::string& name, const std::string& extension);
  // The path a save of a file of `extension` (".gpkg", as a save dialog
  // adds it) writes under: `path` as it is when its name ends in that
  // extension, in any case; a name that ends in a bare dot ("dot.") loses
  // it; otherwise the extension is added ("a.b" becomes "a.b.gpkg").
  static std::string extended(const std::string& path, const std::string& extension);
  // What the user is told when a save wrote under another name than the
  // one chosen, `given`: the name it was saved under and why (the extension
  // added, or put in the place of another); nothing when they are the same.
  static std::optional<LocalizedText> renamedNote(const std::string& given, const std::string& saved,
                                                  const std::string& extension);
  // A name the program makes itself (a layer's, from its file's name) with
  // each character these checks refuse in a name shown as a space.
  static std::string mendedName(const std::string& name);
};

}  // namespace kestrow::toolkit
