#pragma once
// What a layer was read from: the kind of source GDAL took it for, the files
// it consists of, each with its size, modification time and a hash of its
// bytes, and the part of the source read (a layer of a GeoPackage). Every
// later read of a layer's source (a run, an export, a data tool, a project
// reopened) asks here whether the files still hold those bytes, so nothing is
// computed or written from other bytes than the layer shows.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_error.h"
#include "data/outermost_scope.h"
#include "toolkit/localized_text.h"

namespace kestrow::data {

class Layer;

struct MemberIdentity {
  std::string path;  // name, or path below the source folder with "/"
  std::uint64_t bytes = 0;
  std::int64_t modified = 0;  // nanoseconds of the file clock
  std::string sha256;
  friend bool operator==(const MemberIdentity&, const MemberIdentity&) = default;
  // One digest in either case of its hex digits: a project.json edited or
  // written by another program may give it in upper case.
  static bool sameDigest(std::string_view a, std::string_view b);
};

struct SourceIdentity {
  std::string kind;
  std::vector<MemberIdentity> members;
  std::optional<std::string> scope;
  // Of a layer whose file changed before the project was opened again: a
  // layer drawn from its file is held to the bytes the saved project names;
  // one of features to the bytes the opening read, with the saved record
  // beside them (`record`). A save keeps the bytes the layer was added
  // with, so that change may be older than the save: it is said since the
  // layer was added, which is true of either.
  bool saved = false;
  // Of a layer held so, whether runs of the saved project read it: only then
  // is its change said as other data than those runs were computed from.
  bool runs = false;
  // When this record of the bytes was made, to the second: when they were
  // taken, or the save that first recorded a layer held to them. A sidecar
  // no record lists is older or newer than this, never than a later save.
  std::optional<std::chrono::sys_seconds> recorded;

  // A file as it was looked at just before its bytes were hashed (device,
  // inode, size and times, as `look` gives them) with what the hash gave: a
  // file that looks the same later holds those bytes, so a check that only
  // tells the user of a change hashes only files whose look moved. Only a
  // file settled at its look (`settledAfter`) is kept so.
  struct Seen {
    std::string look;
    std::uint64_t bytes = 0;
    std::string sha256;
  };
  // By each file's whole path (a GeoPackage table's as "<file>/<table>").
  using SeenFiles = std::map<std::string, Seen>;
  // The files hashed into this identity, as they were seen then. Facts of
  // the files, true of any identity they are copied to; of this session
  // alone, never saved.
  std::shared_ptr<const SeenFiles> seen;
  // Of a reopened layer of features whose files no longer held the bytes its
  // project saved: that saved record, which its stored runs were computed
  // from and a save writes back, while this identity is of the bytes the
  // opening read, which the layer shows. Every check compares the files
  // with these, so a file put back to the saved bytes is a change of what
  // the layer shows, not a return to it.
  std::shared_ptr<const SourceIdentity> record;
  // What the project records of the layer: the saved record where the layer
  // shows other bytes, else these.
  const SourceIdentity& asAdded() const { return record ? *record : *this; }

  // The files of `source` as they are now, hashed as a run record hashes its
  // inputs. Nothing when they cannot all be read (the read itself says why).
  // Of a GeoPackage's table (`scope`), the table alone: its rows, schema and
  // the metadata rows its reading rests on, as one member named
  // "<file>/<table>"; another table of the file edited or dropped is no
  // change of it.
  static std::optional<SourceIdentity> take(const std::filesystem::path& source, std::string kind = {},
                                            std::optional<std::string> scope = std::nullopt);
  // The same for a read that follows: DataError with the changed-while-read
  // text when a file's bytes moved while they were hashed (another program
  // appending), as a layer added or reopened then would hold no identity at
  // all and every later check of it would pass.
  static std::optional<SourceIdentity> takeToRead(const std::filesystem::path& source, std::string kind = {},
                                                  std::optional<std::string> scope = std::nullopt);
  // `source` as it is now, taken as this identity was: of its GeoPackage
  // table, or of its whole files, as projects saved before tables had an
  // identity of their own kept a GeoPackage layer.
  // Files that look as they did in `known` are not hashed again: their
  // digests there are taken.
  std::optional<SourceIdentity> again(const std::filesystem::path& source, const SeenFiles* known = nullptr) const;
  // The kind GDAL takes `source` for, as a layer read from it records it
  // (its sidecars are members by kind: a CSV's .prj and .csvt); empty when
  // GDAL knows no such file.
  static std::string kindOf(const std::filesystem::path& source);
  // The GeoPackage table of `source` this identity is of; nothing when it is
  // of whole files.
  std::optional<std::string> table(const std::filesystem::path& source) const;
  // Of a layer of a folder (a shapefile among others), only its own files:
  // a sibling's file deleted or rewritten is no change of this layer.
  void keepOwnFiles(const std::filesystem::path& source);
  // Whether the file `name` of a folder is one of the layer `layer`'s own
  // files there (its name, any case, with any extension, or a sidecar's).
  static bool fileOfLayer(const std::string& name, const std::string& layer);
  // The same member files holding the same bytes, now in `source` or as
  // `other` was taken.
  bool sameBytes(const std::filesystem::path& source) const;
  bool sameBytes(const SourceIdentity& other) const;
  // "File not found" for `source`, or for the first of these member files
  // that is no longer beside it (a folder's shapefile deleted from it);
  // nothing while all are there.
  std::optional<toolkit::LocalizedText> gone(const std::filesystem::path& source) const;

  // The files' sizes, times and places as they stand, unread: equal looks
  // are the same files, so only a look that moved since the last check asks
  // for their bytes again. A file put beside or taken away moves its
  // folder's time; rows another program commits to a database's
  // write-ahead log move that file alone, so it is looked at too.
  // `settled`, where given, says whether every file and folder looked at
  // was last changed (written, or its times set) longer ago than
  // `settledAfter` (`settledAt`).
  std::string look(const std::filesystem::path& source, bool* settled = nullptr) const;
  // How long after a file's last write, or its last change of times, its
  // look may be trusted to tell the next write. File systems keep times to
  // a tick (FAT to 2 s, SMB and NFS servers to 1 s; the kernel's file clock
  // runs a tick behind the wall clock), and a write in the tick of a look
  // leaves size and times as they were, so a look that recent is no proof
  // of the bytes (git's "racy clean" rule): its file is hashed again at the
  // next check. 3 s covers FAT's 2 s with a tick and a file server's skew
  // to spare, and costs one more hash of files written in the last seconds.
  static constexpr std::chrono::seconds settledAfter{3};
  // Whether a file last changed at `changed` (its change time, which every
  // write moves and no program can set) is settled at `lookedAt`. Its
  // modification time is no part of it: a file dated ahead of the clock (a
  // zip unpacked from a zone ahead, a file copied with its times kept) is
  // settled once its change time is old enough, rather than hashed at
  // every check until that date.
  static bool settledAt(std::chrono::system_clock::time_point changed, std::chrono::system_clock::time_point lookedAt);

  // While one lives on a thread, a read that passes over its file several
  // times (a CSV's: as GDAL types it, with its NA cells blanked, checked
  // after) hashes each file once: a later take of a file hashed in the
  // scope takes that digest where the file looks as it did then and was
  // settled (a write since would have moved its look), and a copy of the
  // read's own making is taken as no source at all. Scopes on one thread
  // nest; the outermost holds the files.
  class ReadOnce : public OutermostScope<ReadOnce> {
   public:
    ReadOnce() = default;
    // Files below `folder` are the read's own copies of its source.
    static void ownCopies(const std::filesystem::path& folder);

   private:
    friend struct SourceIdentity;
    SeenFiles seen_;
    std::vector<std::filesystem::path> copies_;
  };

  // While one lives on a thread, every check of a layer's files (one state
  // reply's of every layer) looks at each file once: a folder several
  // layers lie in, and a file that is both a layer's source and its member,
  // share what the first look found, taken at its own moment. Outside one,
  // every look asks the file system. Scopes on one thread nest; the
  // outermost holds the looks.
  class StampOnce : public OutermostScope<StampOnce> {
   public:
    StampOnce();
    ~StampOnce();
    struct Stamp;
    // The looks of the outermost scope living on this thread; only while one does.
    static std::map<std::string, Stamp>& stamps();

   private:
    std::unique_ptr<std::map<std::string, Stamp>> stamps_;
  };
  // The files looked at (`stat`) by the checks and takes of identities in
  // this process: what looking at layers' files has cost.
  static std::uint64_t filesLooked();

  // The moment looks are judged at, and the tick the file system keeps
  // times to, as a test sets them while one lives: a moment of its own, so
  // that a file is as settled as the test decides whatever the machine's
  // load; a coarse tick (FAT's, a file server's), in which a write leaves a
  // file's times as they were, as no test machine mounts such a system.
  // The machine's clock and the kernel's times again when it ends.
  class ClockForTests {
   public:
    ClockForTests() = default;
    ~ClockForTests();
    ClockForTests(const ClockForTests&) = delete;
    ClockForTests& operator=(const ClockForTests&) = delete;
    void at(std::chrono::system_clock::time_point now);
    // Every time at or past `from` reads as `from`: the file system's clock
    // stands in one tick from there on.
    void standsFrom(std::chrono::system_clock::time_point from);
  };

  // The one question every later read of a layer's source asks: nothing when
  // its files hold the bytes the layer was read from (or when the layer keeps
  // no identity, as a layer made in memory), else what the user is told: of
  // a raster that can no longer be read whole, why; else that it changed.
  static std::optional<toolkit::LocalizedText> changed(const Layer& layer);
  // The same of the identity `held` (the one the caller keeps its answer
  // under, whatever the layer holds by then), hashing only files that do not
  // look as they did in `known`; `seen` is set to the files as they were
  // seen by this check.
  static std::optional<toolkit::LocalizedText> changed(const Layer& layer, const SourceIdentity* held,
                                                       const SeenFiles* known, std::shared_ptr<const SeenFiles>& seen);
  // Bytes hashed in this process to take identities (files, and GeoPackage
  // tables' rows): what checks of identities have cost.
  static std::uint64_t bytesHashed();
  // Throws DataError with that text; else the identity as it stands now,
  // for a read that follows to hold its files to (`requireHeldTo`) after it.
  static std::optional<SourceIdentity> requireUnchanged(const Layer& layer);
  // After a read that `requireUnchanged` let start: DataError with the
  // changed-file text when the files no longer hold the bytes hashed before
  // it. The files are hashed again, as a write that puts the size and time
  // back is told by the bytes alone.
  static void requireHeldTo(const std::optional<SourceIdentity>& read, const Layer& layer);
  // The same of the identity `kept` of a layer named `layer` read from `source`.
  static std::optional<SourceIdentity> requireUnchanged(const SourceIdentity* kept, const std::filesystem::path& source,
                                                        const std::string& layer);
  // For a loader after its reads: DataError when the files no longer hold
  // the bytes hashed when `before` was taken (another program writing to
  // them while they were read).
  static void requireStillAsRead(const std::optional<SourceIdentity>& before, const std::filesystem::path& source);
  // The file to name for a change of `source`: the first member file whose
  // bytes differ from those `now` holds (a shapefile's .dbf replaced alone,
  // its .cpg added), or `source` itself when nothing tells them apart.
  std::filesystem::path changedFile(const std::filesystem::path& source,
                                    const std::optional<SourceIdentity>& now) const;
  std::filesystem::path changedFile(const std::filesystem::path& source) const {
    return changedFile(source, again(source));
  }
  // Every member file whose bytes differ between this identity and `now`
  // (rewritten, put beside, or gone), each once, in the order of this
  // identity's members and then those of `now`; `source` alone where
  // nothing tells them apart.
  std::vector<std::filesystem::path> changedFiles(const std::filesystem::path& source,
                                                  const std::optional<SourceIdentity>& now) const;
  // What is said of `source` as `now` holds it, of a layer holding this
  // identity: one text naming every file that differs, each as rewritten,
  // put beside or gone. Of a layer whose picture is read from its file at
  // each draw (`drawnFromItsFile`), that nothing of it is drawn.
  toolkit::LocalizedText changedTextFor(const std::filesystem::path& source, const std::optional<SourceIdentity>& now,
                                        const std::string& layer, bool drawnFromFile) const;
  // Whether `layer`'s picture is made from its file's cells at each draw, so
  // that a file no longer holding its bytes leaves it undrawn; a layer of
  // features draws the features it holds whatever the file holds.
  static bool drawnFromItsFile(const Layer& layer);
  // Each file by its name, quoted, in the words of a list: "“a.dbf” and
  // “a.prj”".
  static toolkit::LocalizedText quotedFiles(const std::vector<std::filesystem::path>& files);
  // Whether `text` says a file is not found rather than changed.
  static bool notFound(const toolkit::LocalizedText& text);
  // The one text for a layer's file that is no longer there, wherever a
  // read meets it: with how to bring the layer back.
  static toolkit::LocalizedText notFoundText(const std::filesystem::path& file);
  // The not-found text `said` without its remedy, for a list under a heading
  // that gives one remedy for all.
  static toolkit::LocalizedText notFoundBare(const toolkit::LocalizedText& said);
  // The not-found text `said` as `layer` shows it: its features read before
  // are still drawn, or a table's rows still shown, and it says so.
  static toolkit::LocalizedText notFoundDrawnAsRead(const toolkit::LocalizedText& said, const Layer& layer);
  // The text for a file that changed since its layer was added.
  static toolkit::LocalizedText changedText(const std::filesystem::path& file, const std::string& layer);
  // The text for a file that changed since the layer was added, of a layer
  // drawn from its file or of a reopened project: a reopened layer of
  // features shows what the file holds now; one drawn from its file shows
  // nothing until it is reloaded, in the session that added it as after a
  // reopen.
  static toolkit::LocalizedText changedSinceSavedText(const std::filesystem::path& file, const std::string& layer,
                                                      bool runs, bool drawnFromFile);
  // Of these, the one that is true of a layer holding this identity; of a
  // file that is not the one the identity was read from (a project's stored
  // path pointed at another), that it is another file.
  toolkit::LocalizedText changedTextFor(const std::filesystem::path& file, const std::string& layer,
                                        bool drawnFromFile) const;
  // The name of the file this identity was read from when `source` names
  // another file of its kind (a project's stored path edited to point at
  // it); nothing when it is `source` or one of its member files.
  std::optional<std::string> readFromAnotherFile(const std::filesystem::path& source) const;
  // Whether these member names were kept of `source`: one of them is its
  // file (or a table or log of it), or `source` is a folder, there or gone
  // with the files the names are of. A record whose path was edited to
  // another file or folder keeps names of none.
  bool keptOf(const std::filesystem::path& source) const;

 private:
  // `moving`, where given, is set to the file whose size changed between
  // its look and its hash.
  // Files that look as they did in `known` are not hashed again.
  static std::optional<SourceIdentity> takeAs(const std::filesystem::path& source, std::string kind,
                                              std::optional<std::string> scope, bool ofTable,
                                              std::filesystem::path* moving = nullptr,
                                              const SeenFiles* known = nullptr);
  // DataError naming these files (`source` where none is told apart) as
  // changed while they were read.
  [[noreturn]] static void changedWhileRead(const std::filesystem::path& source,
                                            std::vector<std::filesystem::path> files);
  static std::optional<SourceIdentity> requireUnchangedOf(const SourceIdentity* kept,
                                                          const std::filesystem::path& source,
                                                          const std::string& layer, bool raster,
                                                          const SeenFiles* known = nullptr,
                                                          std::shared_ptr<const SeenFiles>* seen = nullptr);
  // DataError with the reason when the raster cannot be opened or each of
  // its cells read.
  static void requireReadableWhole(const std::filesystem::path& raster);
};

// A layer's files no longer holding the bytes it shows (changed, gone, or a
// raster no longer read whole), with the layer's name and file: an alert
// names them so that the layer is told from another of its name.
class SourceChangedError : public DataError {
 public:
  SourceChangedError(const toolkit::LocalizedText& message, std::string layer, std::filesystem::path source)
      : DataError(message), layer(std::move(layer)), source(std::move(source)) {}
  std::string layer;
  std::filesystem::path source;
};

// Files another program wrote to while they were read, named: an add asks
// for the file again, a reopen for the project, once that program is done.
class ChangedWhileReadError : public DataError {
 public:
  ChangedWhileReadError(const toolkit::LocalizedText& message, std::vector<std::filesystem::path> files)
      : DataError(message), files(std::move(files)) {}
  std::vector<std::filesystem::path> files;
};

}  // namespace kestrow::data
