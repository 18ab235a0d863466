#include "project/tutorial.h"

#include <system_error>
#include <type_traits>

#include "project/project_paths.h"
#include "toolkit/file_failure.h"
#include "toolkit/hashing.h"
#include "toolkit/paths.h"

namespace kestrow::project {

namespace coding = toolkit::coding;
using toolkit::hashMix;

namespace {

constexpr std::size_t kMaxTutorialBytes = 16u << 20;

std::size_t hashText(const std::string& s) { return std::hash<std::string>{}(s); }

template <class T>
std::size_t hashOptional(const std::optional<T>& v) {
  if (!v) return 0;
  if constexpr (std::is_same_v<T, std::string>) {
    return hashText(*v) + 1;
  } else if constexpr (std::is_same_v<T, bool>) {
    return *v ? 2 : 1;
  } else {
    return v->hashValue() + 1;
  }
}

std::size_t hashTexts(const std::vector<std::string>& list) {
  std::size_t seed = list.size();
  for (const auto& s : list) hashMix(seed, hashText(s));
  return seed;
}

template <class T>
std::size_t hashRecords(const std::vector<T>& list) {
  std::size_t seed = list.size();
  for (const auto& r : list) hashMix(seed, r.hashValue());
  return seed;
}

// A file name of the document, refused at its own path when it could leave
// the tutorial folder.
std::string readFileName(const Json& j, const CodingPath& path) {
  std::string name = coding::readString(j, path);
  if (!Tutorial::isContainedFileName(name)) throw TutorialFileNameError(path, name);
  return name;
}

toolkit::ParamValues readParams(const Json& j, const CodingPath& path) {
  if (!j.is_object()) coding::typeMismatch(path, "a dictionary", j);
  toolkit::ParamValues params;
  for (auto it = j.begin(); it != j.end(); ++it) {
    params.insert_or_assign(it.key(), JSONValue::fromJSON(it.value(), coding::appended(path, it.key())));
  }
  return params;
}

bool isLanguageCode(std::string_view code) {
  if (code.empty()) return false;
  for (char c : code) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// ---- file names -------------------------------------------------------------

bool Tutorial::isContainedFileName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  // Any base folder serves: a name that passes stays inside every folder.
  return ProjectPaths::inside(name, "/tutorial").has_value();
}

// ---- Guide ------------------------------------------------------------------

std::vector<std::string> Tutorial::Guide::files(const Language& language) const {
  if (language == Language::en()) return {en};
  if (language.code() == "zh-Hans") return {zh, en};
  constexpr std::string_view suffix = ".en.md";
  const std::string& code = language.code();
  // The code becomes part of a file name: only letters, digits and "-" may.
  if (!isLanguageCode(code) || en.size() < suffix.size() ||
      std::string_view(en).substr(en.size() - suffix.size()) != suffix) {
    return {en};
  }
  return {en.substr(0, en.size() - suffix.size()) + "." + code + ".md", en};
}

Tutorial::Guide Tutorial::Guide::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  Guide g;
  g.en = r.required("en", readFileName);
  g.zh = r.required("zh", readFileName);
  return g;
}

Json Tutorial::Guide::toJSON() const {
  Json j = Json::object();
  j["en"] = en;
  j["zh"] = zh;
  return j;
}

std::size_t Tutorial::Guide::hashValue() const {
  std::size_t seed = 0;
  hashMix(seed, hashText(en));
  hashMix(seed, hashText(zh));
  return seed;
}

// ---- DataFile ---------------------------------------------------------------

Tutorial::DataFile Tutorial::DataFile::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  DataFile d;
  d.id = r.required("id", coding::readString);
  d.path = r.required("path", readFileName);
  d.title = r.optional("title", coding::readRecord<LocalizedText>);
  d.csv = r.optional("csv", coding::readRecord<CSVPoints>);
  d.outline = r.optional("outline", coding::readBool);
  return d;
}

Json Tutorial::DataFile::toJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["path"] = path;
  if (title) j["title"] = title->toJSON();
  if (csv) j["csv"] = csv->toJSON();
  if (outline) j["outline"] = *outline;
  return j;
}

std::size_t Tutorial::DataFile::hashValue() const {
  std::size_t seed = 0;
  hashMix(seed, hashText(id));
  hashMix(seed, hashText(path));
  hashMix(seed, hashOptional(title));
  hashMix(seed, hashOptional(csv));
  hashMix(seed, hashOptional(outline));
  return seed;
}

// ---- Run --------------------------------------------------------------------

Tutorial::Run Tutorial::Run::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  Run run;
  run.tool = r.required("tool", coding::readString);
  run.params = r.required("params", readParams);
  return run;
}

Json Tutorial::Run::toJSON() const {
  Json j = Json::object();
  j["tool"] = tool;
  Json params = Json::object();
  for (const auto& [k, v] : this->params) params[k] = v.toJSON();
  j["params"] = std::move(params);
  return j;
}

std::size_t Tutorial::Run::hashValue() const {
  std::size_t seed = 0;
  hashMix(seed, hashText(tool));
  // The map is ordered by key, so equal maps feed their entries alike.
  hashMix(seed, params.size());
  for (const auto& [k, v] : params) {
    hashMix(seed, hashText(k));
    hashMix(seed, v.hashValue());
  }
  return seed;
}

// ---- Step -------------------------------------------------------------------

Tutorial::Step Tutorial::Step::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  Step s;
  s.text = r.required("text", coding::readRecord<LocalizedText>);
  s.highlight = r.optional("highlight", coding::readString);
  s.tool = r.optional("tool", coding::readString);
  return s;
}

Json Tutorial::Step::toJSON() const {
  Json j = Json::object();
  j["text"] = text.toJSON();
  if (highlight) j["highlight"] = *highlight;
  if (tool) j["tool"] = *tool;
  return j;
}

std::size_t Tutorial::Step::hashValue() const {
  std::size_t seed = 0;
  hashMix(seed, text.hashValue());
  hashMix(seed, hashOptional(highlight));
  hashMix(seed, hashOptional(tool));
  return seed;
}

// ---- Tolerance --------------------------------------------------------------

Tutorial::Tolerance Tutorial::Tolerance::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  Tolerance t;
  t.relative = r.required("relative", coding::readDouble);
  return t;
}

Json Tutorial::Tolerance::toJSON() const {
  Json j = Json::object();
  j["relative"] = relative;
  return j;
}

std::size_t Tutorial::Tolerance::hashValue() const { return toolkit::hashDouble(relative); }

// ---- Expected ---------------------------------------------------------------

Tutorial::Expected Tutorial::Expected::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  Expected e;
  e.tool = r.optional("tool", coding::readString);
  e.output = r.required("output", coding::readString);
  e.path = r.required("path", readFileName);
  e.columns = r.optional("columns", coding::readStrings);
  e.key = r.optional("key", coding::readStrings);
  e.tolerance = r.optional("tolerance", coding::readRecord<Tolerance>);
  return e;
}

Json Tutorial::Expected::toJSON() const {
  Json j = Json::object();
  if (tool) j["tool"] = *tool;
  j["output"] = output;
  j["path"] = path;
  if (columns) j["columns"] = *columns;
  if (key) j["key"] = *key;
  if (tolerance) j["tolerance"] = tolerance->toJSON();
  return j;
}

std::size_t Tutorial::Expected::hashValue() const {
  std::size_t seed = 0;
  hashMix(seed, hashOptional(tool));
  hashMix(seed, hashText(output));
  hashMix(seed, hashText(path));
  hashMix(seed, columns ? hashTexts(*columns) + 1 : 0);
  hashMix(seed, key ? hashTexts(*key) + 1 : 0);
  hashMix(seed, hashOptional(tolerance));
  return seed;
}

// ---- Place ------------------------------------------------------------------

std::size_t Tutorial::Place::hashValue() const {
  std::size_t seed = 0;
  hashMix(seed, static_cast<std::size_t>(kind));
  if (kind == Kind::beforeLoad) return seed;
  hashMix(seed, std::hash<std::int64_t>{}(flowStep));
  if (kind == Kind::result) hashMix(seed, hashOptional(output));
  return seed;
}

// ---- Tutorial ---------------------------------------------------------------

Tutorial Tutorial::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  Tutorial t;
  t.schema = r.required("schema", coding::readString);
  t.tool = r.required("tool", coding::readString);
  t.title = r.required("title", coding::readRecord<LocalizedText>);
  t.summary = r.optional("summary", coding::readRecord<LocalizedText>);
  t.estimatedSeconds = r.required("estimatedSeconds", coding::readDouble);
  t.guide = r.required("guide", coding::readRecord<Guide>);
  t.cover = r.optional("cover", coding::readString);
  t.displayCRS = r.optional("displayCRS", coding::readString);
  t.data = r.required("data", coding::readRecords<DataFile>);
  t.runs = r.required("runs", coding::readRecords<Run>);
  t.steps = r.required("steps", coding::readRecords<Step>);
  t.expected = r.required("expected", coding::readRecords<Expected>);
  t.tolerance = r.required("tolerance", coding::readRecord<Tolerance>);
  return t;
}

Json Tutorial::toJSON() const {
  Json j = Json::object();
  j["schema"] = schema;
  j["tool"] = tool;
  j["title"] = title.toJSON();
  if (summary) j["summary"] = summary->toJSON();
  j["estimatedSeconds"] = estimatedSeconds;
  j["guide"] = guide.toJSON();
  if (cover) j["cover"] = *cover;
  if (displayCRS) j["displayCRS"] = *displayCRS;
  j["data"] = coding::recordsJSON(data);
  j["runs"] = coding::recordsJSON(runs);
  j["steps"] = coding::recordsJSON(steps);
  j["expected"] = coding::recordsJSON(expected);
  j["tolerance"] = tolerance.toJSON();
  return j;
}

std::string Tutorial::encode() const { return toJSON().dump(); }

Tutorial Tutorial::decode(std::string_view bytes) { return fromJSON(toolkit::parseJsonDocument(bytes)); }

TutorialFileNameError::TutorialFileNameError(CodingPath path, std::string name)
    : DecodingError(Kind::dataCorrupted, std::move(path),
                    "The file name \"" + name + "\" is not a relative name inside the tutorial folder."),
      name_(std::move(name)) {}

Tutorial Tutorial::load(const std::filesystem::path& file) {
  std::string bytes;
  try {
    bytes = toolkit::readNamedFile(file, kMaxTutorialBytes, "cannot read the file");
  } catch (const std::filesystem::filesystem_error& e) {
    throw ProjectError(toolkit::FileFailure::unreadable(file, file.string(), e.code().value(), kMaxTutorialBytes));
  }
  try {
    return decode(bytes);
  } catch (const TutorialFileNameError& e) {
    throw TutorialFileRefusal(toolkit::L("project.tutorial.names_a_file_outside.1c6a62", {{"name", e.name()}}));
  } catch (const toolkit::DecodingError& e) {
    const std::string member = toolkit::codingPathText(e.codingPath());
    if (e.kind() == toolkit::DecodingError::Kind::dataCorrupted && member.empty())
      throw ProjectError(toolkit::L("project.tutorial.is_not_valid_json.76af26", {{"file", file.string()}}));
    if (member.empty()) throw ProjectError(toolkit::L("project.tutorial.is_not_a_tutorial.5f0caa", {{"file", file.string()}}));
    throw ProjectError(
        toolkit::L("project.tutorial.is_not_a_tutorial_member.21bb2b", {{"file", file.string()}, {"member", member}}));
  }
}

std::size_t Tutorial::hashValue() const {
  std::size_t seed = 0;
  hashMix(seed, hashText(schema));
  hashMix(seed, hashText(tool));
  hashMix(seed, title.hashValue());
  hashMix(seed, hashOptional(summary));
  hashMix(seed, toolkit::hashDouble(estimatedSeconds));
  hashMix(seed, guide.hashValue());
  hashMix(seed, hashOptional(cover));
  hashMix(seed, hashOptional(displayCRS));
  hashMix(seed, hashRecords(data));
  hashMix(seed, hashRecords(runs));
  hashMix(seed, hashRecords(steps));
  hashMix(seed, hashRecords(expected));
  hashMix(seed, tolerance.hashValue());
  return seed;
}

}  // namespace kestrow::project
