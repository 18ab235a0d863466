#pragma once
// The packed tools file "kestrow.dat": the tools folder as one archive,
// compressed with LZFSE, enciphered with AES-256-CBC and guarded by a SHA-256
// digest of the header and cipher text. The packed file comes from outside:
// the whole file is checked before any folder is made and every entry before
// any file is written.
//
// Layout (little-endian): "KSTP", version 1, archive length (8), compressed
// length (8), vector (16: the first bytes of the compressed archive's
// digest), digest of bytes 0..36 and the cipher text (32), cipher text. The
// archive: per file a 4-byte name length, the name ("/" between parts), an
// 8-byte content length and the content.

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrow::run {

class ToolPackFailure : public std::exception {
 public:
  enum class Kind { notWritten, damaged };
  static ToolPackFailure notWritten(std::string text) { return ToolPackFailure(Kind::notWritten, std::move(text)); }
  static ToolPackFailure damaged() { return ToolPackFailure(Kind::damaged, {}); }
  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return kind_ == Kind::damaged ? "damaged" : text_.c_str(); }
  friend bool operator==(const ToolPackFailure& a, const ToolPackFailure& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_;
  }

 private:
  ToolPackFailure(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
  Kind kind_;
  std::string text_;
};

struct ToolPack {
  using Failure = ToolPackFailure;
  using Key = std::array<std::uint8_t, 32>;
  static constexpr std::string_view fileName = "kestrow.dat";
  // A claimed archive length above this is damage: no tools folder comes near
  // it, and the length is read before anything vouches for it.
  static constexpr std::uint64_t maxArchiveBytes = std::uint64_t{1} << 30;
  // The user setting that holds the cipher key as 64 hexadecimal digits.
  static constexpr std::string_view keySetting = "toolsFileKey";

  // The key only obfuscates the tools: it ships inside the library and anyone
  // can read it there. It lives in a setting so that a site can change it; a
  // missing or malformed value gives the built-in default.
  static Key defaultKey();
  static Key key();
  static std::optional<Key> parseKey(std::string_view hex);

  // The packed bytes of `folder`. std::filesystem::filesystem_error when a file
  // cannot be read; notWritten "compression" when the archive does not compress.
  static std::vector<std::uint8_t> pack(const std::filesystem::path& folder, const Key& key = ToolPack::key());
  // The packed file around an archive: compressed, enciphered, signed.
  static std::vector<std::uint8_t> seal(std::span<const std::uint8_t> archive, const Key& key = ToolPack::key());
  // The archive inside a packed file; damaged when any check fails.
  static std::vector<std::uint8_t> archive(std::span<const std::uint8_t> file, const Key& key = ToolPack::key());
  // Checks the file, then every entry, then writes the files into `into`
  // (which must exist) in parallel, never over an existing file.
  static void extract(std::span<const std::uint8_t> file, const std::filesystem::path& into,
                      const Key& key = ToolPack::key());
  // The entries of an archive already checked by `archive`, written into `into`.
  static void extractArchive(std::span<const std::uint8_t> archive, const std::filesystem::path& into,
                             std::size_t threads = 0);
};

}  // namespace kestrow::run
