#pragma once
// How GDAL must read the text of a shapefile's DBF or of a CSV table: decided
// once per change of the files, from the raw bytes, before GDAL opens them.
// A source may be pointed at a corrected copy in GDAL's in-memory files; the
// user's files are never written.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <cpl_vsi.h>
#include <ogr_core.h>

#include "data/data_error.h"
#include "data/dbf_text.h"
#include "data/gdal_handles.h"
#include "data/outermost_scope.h"
#include "toolkit/localized_text.h"

namespace kestrow::data {

class TextDecoder;

struct SourceText {
  // Where every prepared copy lies: a memory folder of its own under this.
  static constexpr std::string_view kCopyPrefix = "/vsimem/kestrow-text-";
  // A memory folder of its own holding a reading's prepared copy, removed
  // with its last owner: the cache and every reading handed out share it, so
  // a reading held while its source is decided again still reads its files.
  class MemoryCopy {
   public:
    MemoryCopy();  // made under kCopyPrefix, with a new UUID
    ~MemoryCopy();
    MemoryCopy(const MemoryCopy&) = delete;
    MemoryCopy& operator=(const MemoryCopy&) = delete;
    const std::string& folder() const { return folder_; }
    // Whether a reading handed out still holds it: its files then stay
    // where that reading names them.
    bool lent() const { return lent_.load(std::memory_order_acquire) > 0; }

   private:
    friend struct SourceText;
    std::string folder_;
    mutable std::atomic<int> lent_{0};
  };

  // A table of a folder read as its CSV files, prepared as the file alone is.
  struct Table {
    std::string layer;  // its layer's name as GDAL gives it: the file's stem
    std::string file;   // its file name in the folder
    std::optional<toolkit::LocalizedText> note;
    // Why it is not read: the words the file added alone is refused with.
    std::optional<toolkit::LocalizedText> refusal;
    friend bool operator==(const Table& a, const Table& b) {
      return a.layer == b.layer && a.file == b.file && a.note == b.note && a.refusal == b.refusal;
    }
  };
  // Of a CSV file's rows after its header, those GDAL keeps fewer values of
  // than the row holds (its values past the header's columns, more than
  // blanks), as GDAL reads the text it is given; and the header's columns.
  struct RowsPastHeader {
    std::int64_t rows = 0;
    std::size_t columns = 0;
    friend bool operator==(const RowsPastHeader&, const RowsPastHeader&) = default;
  };
  // What GDAL's reads of a CSV file have shown of it as a table, kept with
  // its reading: learnt by the first read that asks, once per change of the
  // file, and shared by every copy of the reading.
  struct Learnt {
    // The options that have GDAL read the first row as the header.
    std::optional<std::vector<std::string>> headerOptions;
    // The columns' types as the table types them; and with every NA cell of
    // its text columns blank, as the copy without them types them.
    std::optional<std::vector<OGRFieldType>> types, typesWithoutNA;
    // Whether the text GDAL reads is UTF-8 holding a cell a copy without
    // NA cells would blank (NACells): told by the read that prepares it.
    std::optional<bool> naCells;
    std::mutex lock;
  };
  struct Reading {
    std::string path;                  // the file, or its copy in `copy`
    std::vector<std::string> options;  // none, or one "ENCODING=" option
    std::optional<toolkit::LocalizedText> note;
    // For a folder read as its CSV files, each of them; empty otherwise.
    std::vector<Table> tables = {};
    // The copy `path` lies in, held while this reading lives; none where
    // GDAL reads the file itself.
    std::shared_ptr<const MemoryCopy> copy = nullptr;
    // Of a CSV file; none counted for any other source.
    RowsPastHeader pastHeader = {};
    // Of a CSV file; none for any other source, which learns nothing.
    std::shared_ptr<Learnt> learnt = nullptr;
    friend bool operator==(const Reading& a, const Reading& b) {
      return a.path == b.path && a.options == b.options && a.note == b.note && a.tables == b.tables &&
             a.pastHeader == b.pastHeader;
    }
    // The table of a folder of CSV files whose layer `layer` names (the
    // first where none is named), or null.
    const Table* table(const std::optional<std::string>& layer) const;
    // The places of `tables` in the order of their layers (tables of one
    // layer in their own order), made once `tables` is whole: a folder's
    // tables read one by one each find their own by a search, not a pass.
    std::shared_ptr<const std::vector<std::size_t>> byLayer = nullptr;
    void indexTables();
    // What `slot` holds: none where nothing was learnt yet.
    template <class T>
    std::optional<T> known(std::optional<T> Learnt::*slot) const {
      if (!learnt) return std::nullopt;
      const std::lock_guard<std::mutex> guard(learnt->lock);
      return (*learnt).*slot;
    }
    // What `slot` holds, learnt by `read` (a value, or none where the read
    // failed and nothing is learnt) at the first ask: every read of one
    // reading reads the same bytes with the same options.
    template <class T, class Read>
    std::optional<T> learn(std::optional<T> Learnt::*slot, Read&& read) const {
      if (std::optional<T> value = known(slot)) return value;
      std::optional<T> value = read();
      if (learnt && value) {
        const std::lock_guard<std::mutex> guard(learnt->lock);
        if (!((*learnt).*slot)) (*learnt).*slot = value;
      }
      return value;
    }
  };

  // What GDAL is to read for a CSV file's bytes: the bytes prepared (decoded
  // to UTF-8, quotes and repeated names mended, a one-column header given
  // its separator), or nothing where it reads them as they are; with what
  // the user is told. Throws the DataError a file so written is refused with,
  // naming `file`. The one preparation of a CSV, added alone or in a folder.
  struct PreparedCSV {
    std::optional<std::string> text;
    std::optional<toolkit::LocalizedText> note;
    RowsPastHeader pastHeader = {};
  };
  static PreparedCSV preparedCSV(const std::string& bytes, const std::string& file);
  // How many CSV files' bytes were prepared: once per change of each file.
  static std::uint64_t preparations();

  // The reading of a ".shp", ".dbf" or ".csv" source (any other opens as it
  // is). Cached per source until its DBF, ".cpg" or CSV changes.
  // A folder's reading asked for one of its tables (by its layer) looks at
  // the folder and that table's files only: another table's change is
  // found at its own read, or at a read of the whole folder.
  static Reading reading(const std::filesystem::path& source, const std::optional<std::string>& table = std::nullopt);
  // How many times a source's file was looked at for its stamp.
  static std::uint64_t filesLooked();
  // While one lives on a thread, each folder's files are looked at once:
  // the first ask looks (and decides again where they changed), every later
  // ask in the scope takes that reading. A read of several tables of a
  // folder so looks at each of the folder's files once, not once per table.
  // A table's own files are looked at at each ask all the same: its rows
  // are never read from bytes it no longer holds.
  // Scopes on one thread nest; the outermost holds what was looked at.
  class LookOnce : public OutermostScope<LookOnce> {
   public:
    LookOnce() = default;

   private:
    friend struct SourceText;
    std::set<std::string> looked_;
  };
  // Closes a dataset opened from a reading, and only then lets the reading
  // go: while GDAL reads a copy's files (a driver opening a folder's table by
  // its name at its first read), the copy is lent, so a decision of the
  // source meanwhile leaves the files where the dataset names them.
  struct ReadingClose {
    ReadingClose() = default;
    // A dataset opened from the files themselves holds no reading.
    ReadingClose(DatasetHandle::deleter_type) {}  // NOLINT(google-explicit-constructor)
    void operator()(GDALDatasetH ds) noexcept {
      GDALClose(ds);
      reading = Reading{};
    }
    Reading reading;
  };
  using ReadDataset = std::unique_ptr<std::remove_pointer_t<GDALDatasetH>, ReadingClose>;
  // The source opened with `flags` and the caller's options followed by the
  // reading's, holding that reading (`get_deleter().reading`) until it is
  // closed; null when GDAL cannot open it. Throws the DataError the reading
  // is refused with.
  static ReadDataset open(const std::filesystem::path& source, unsigned flags,
                          const std::vector<std::string>& options = {});
  // The same for a reading already asked for.
  static ReadDataset open(Reading reading, unsigned flags, const std::vector<std::string>& options = {});
  // The same, the source opened as it is where its reading is refused: for a
  // read that gives its own reasons (a listing, a copy of a raster).
  static ReadDataset openEvenRefused(const std::filesystem::path& source, unsigned flags,
                                     const std::vector<std::string>& options = {});
  // Opened for vector access, each table's names as its header writes them.
  static ReadDataset openVector(const std::filesystem::path& source, const std::vector<std::string>& options = {});
  // How many datasets were opened through `open` in this process.
  static std::uint64_t opens();
  // The layer a source names, or the first of a source that names none; null
  // when the file holds no layer at all. Throws DataError when the named layer
  // is gone from a file that holds others: none of them is read in its place.
  static OGRLayerH layerOf(GDALDatasetH ds, const std::optional<std::string>& name, const std::string& file);
  // Refuses two column names that are canonically equivalent but differ in bytes.
  static void requireDistinct(const std::vector<std::string>& names, const std::string& file);
  static DataError notUTF8(const std::string& file);
  // Whether a CSV header line holds none of the separators GDAL reads (a
  // comma, a semicolon, a tab, a blank): a table of one column, which GDAL
  // refuses to open unless its header ends with a separator.
  static bool namesOneColumn(std::string_view header);
  // The separator GDAL's CSV reader takes from a text's first line: the
  // comma, semicolon or tab found outside quotes (the comma when they are
  // mixed), else the space when there is one, else the comma.
  static char separatorOf(std::string_view text);

  // The Windows code page of an encoding name, or nothing.
  static std::optional<std::uint32_t> codePage(std::string_view name);
  // "ENCODING=" + the iconv name GDAL converts with on this platform; nothing
  // for UTF-8 and for names without a (known) code page.
  static std::vector<std::string> gdalEncodingOption(std::string_view name);
  static std::optional<std::string> decoded(std::string_view bytes, std::string_view encoding);
  static bool isUTF8(std::string_view bytes);

  // Whether cells are valid in one encoding: "UTF-8" (spelled so) by the
  // UTF-8 rules, any other name when it decodes; one converter for all cells.
  class CellTest {
   public:
    explicit CellTest(std::string_view encoding);
    bool valid(std::string_view cell);

   private:
    bool utf8_;
    std::shared_ptr<TextDecoder> decoder_;
  };

  // Cut characters at the ends of fixed-width cells.
  static std::optional<int> cutTail(std::string_view cell, std::string_view encoding);
  static std::string_view padless(std::string_view cell);
  struct Repaired {
    std::string bytes;
    toolkit::LocalizedText note;
  };
  static std::optional<Repaired> withoutCuts(std::string_view data, const DBFText& text, const std::string& file,
                                             std::string_view encoding);
  // The source read from a copy of its files with the repaired DBF.
  static Reading uncut(const std::string& repaired, const std::filesystem::path& dbfFile,
                       const std::filesystem::path& source);

  // How a prepared file is moved between in-memory folders: GDAL's rename,
  // or another that fails where a test needs it to. Non-zero on failure.
  using MemoryRename = int (*)(const char* from, const char* to);
  static inline MemoryRename memoryRename = VSIRename;

  // A GDAL in-memory file holding the bytes; GDAL owns the buffer.
  static void memoryFile(std::string_view bytes, const std::string& path, const std::string& sourceName);

  // The DBF of a ".shp" or ".dbf" path: data.dbf, data.DBF or data.Dbf, the first that exists.
  static std::optional<std::filesystem::path> dbfFile(const std::filesystem::path& source);

  // The encoding a ".cpg" file's text names, when it names one with a code
  // page; else empty.
  static std::string declaredBy(std::string_view cpg);
  // Refuses a DBF whose text does not read in the encoding declared for it
  // (empty: none declared), as a shapefile read on its own refuses it; a
  // shapefile read through its folder or archive is decided the same.
  static void requireDeclared(std::string_view dbfBytes, const std::string& declared, const std::string& file);

 private:
  static std::string declaredEncoding(const std::filesystem::path& source);
  static Reading dbf(const std::filesystem::path& dbfPath, const std::filesystem::path& source);
  static Reading csv(const std::filesystem::path& source);
  // The reading handed out: its copy lent for as long as it is held.
  static Reading lent(Reading r);
  // The reading of a source, with the cache's lock held.
  static Reading cachedReading(const std::filesystem::path& source, const std::optional<std::string>& table = std::nullopt);
  static Reading tablesFolder(const std::filesystem::path& source, const std::vector<std::filesystem::path>& tables);
  static DataError undecodable(const std::string& file);
  static DataError notInDeclared(const std::string& file, const std::string& declared);
  static toolkit::LocalizedText assumed(const std::string& file);
};

}  // namespace kestrow::data
