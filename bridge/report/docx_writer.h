#pragma once
// Reports as word-processing documents (Office Open XML, transitional), every
// part written from fixed templates and packed as stored ZIP entries.

#include <string>
#include <string_view>

#include "report/report.h"
#include "report/zip_writer.h"

namespace kestrow::report {

struct DocxWriter {
  // The .docx bytes; `date` stamps the ZIP entries (local time) and the core
  // properties (UTC). Throws the ReportError of ZipWriter::add.
  static std::string data(const Report& report, ReportDate date);
  // Text made safe for XML character data and attribute values (after
  // ill-formed UTF-8 is repaired).
  static std::string escape(std::string_view text);

  // Units of the templates.
  static long twips(double cm);
  static long halfPoints(double points);
  static long emu(double cm);

  // The document part alone, for inspection.
  static std::string document(const Report& report);
};

}  // namespace kestrow::report
