/*
 * Converts tool manifests between JSON and ToolManifest and answers questions about the result.
 * Loading runs from a size-limited file read through the JSON parser to fromJSON, which calls
 * itself for the member tools of a suite; toJSON walks the same fields in the other direction.
 * Fields that are absent stay absent both ways, which lets runnableTools tell what a member leaves
 * to its suite. Two small tables link enum values to their JSON spellings and are used for reading
 * and writing alike.
 */
#include "toolkit/manifest.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "toolkit/paths.h"

namespace kestrow::toolkit {

using namespace coding;

namespace {

// Manifests are hand-written documents of a few kilobytes.
constexpr std::size_t kMaxManifestBytes = 16u << 20;

// One row per category: the enum value, its spelling in JSON, and the catalogue key of the label
// shown to users.
struct CategoryEntry {
  ToolCategory category;
  std::string_view raw;
  const char* label;
};

// rawValue and label use the enum value as an index into this table, so the rows must stand in the
// order of the enum's values, counted from 0. A row out of place would give a category another
// one's spelling and label, while fromRawValue, which searches, would still look right.
constexpr std::array<CategoryEntry, 5> kCategories{{
    {ToolCategory::heterogeneity, "heterogeneity", "toolkitcore.manifest.spatial_heterogeneity.00be17"},
    {ToolCategory::pattern, "pattern", "toolkitcore.manifest.spatial_pattern.aaf38d"},
    {ToolCategory::prediction, "prediction", "toolkitcore.manifest.spatial_prediction.dd8118"},
    {ToolCategory::evaluation, "evaluation", "toolkitcore.manifest.model_evaluation.7bd3da"},
    {ToolCategory::data, "data", "toolkitcore.manifest.data_tools.10c081"},
}};

// Indexed by enum value in the same way, so order matters here too. The spelling of the last row
// has a hyphen and can't be derived from the enumerator's name.
constexpr std::array<std::pair<CoordsRequirement, std::string_view>, 5> kCoords{{
    {CoordsRequirement::none, "none"},
    {CoordsRequirement::native, "native"},
    {CoordsRequirement::lonlat, "lonlat"},
    {CoordsRequirement::projected, "projected"},
    {CoordsRequirement::projectedKm, "projected-km"},
}};

}  // namespace

// ---- small types ------------------------------------------------------------

const std::vector<ToolCategory>& ToolCategories::allCases() {
  // Built from the table on the first call and kept until the program ends, so the returned
  // reference stays valid and new rows show up without a change here.
  static const std::vector<ToolCategory> all = [] {
    std::vector<ToolCategory> v;
    for (const auto& e : kCategories) v.push_back(e.category);
    return v;
  }();
  return all;
}

// Indexes without a range check: the value must be one that has a row.
std::string_view ToolCategories::rawValue(ToolCategory c) { return kCategories[static_cast<std::size_t>(c)].raw; }

// Matches the exact spelling: "data" is found, "Data" gives nullopt.
std::optional<ToolCategory> ToolCategories::fromRawValue(std::string_view text) {
  for (const auto& e : kCategories) {
    if (e.raw == text) return e.category;
  }
  return std::nullopt;
}

// Returns a key text and not a finished string, so a label obtained earlier follows a later change
// of language.
LocalizedText ToolCategories::label(ToolCategory c) { return L(kCategories[static_cast<std::size_t>(c)].label); }

std::string_view CoordsRequirements::rawValue(CoordsRequirement c) { return kCoords[static_cast<std::size_t>(c)].second; }

std::optional<CoordsRequirement> CoordsRequirements::fromRawValue(std::string_view text) {
  for (const auto& [c, raw] : kCoords) {
    if (raw == text) return c;
  }
  return std::nullopt;
}

// Anything but morvexcore is written as "builtin", so a new kind needs a branch of its own here as
// well as in kindFromRawValue.
std::string_view Engine::rawValue(Kind k) { return k == Kind::morvexcore ? "morvexcore" : "builtin"; }

std::optional<Engine::Kind> Engine::kindFromRawValue(std::string_view text) {
  if (text == "morvexcore") return Kind::morvexcore;
  if (text == "builtin") return Kind::builtin;
  return std::nullopt;
}

Engine Engine::fromJSON(const Json& j, const CodingPath& path) {
  ObjectReader r(j, path);
  Engine e;
  // The lambda hands readEnum the function that maps spellings to kinds, so the accepted words are
  // those of kindFromRawValue.
  e.kind = r.required("kind", [](const Json& v, const CodingPath& p) {
    return readEnum<Kind>(v, p, kindFromRawValue, "Engine.Kind");
  });
  e.entry = r.required("entry", readString);
  return e;
}

Json Engine::toJSON() const {
  Json j = Json::object();
  j["kind"] = std::string(rawValue(kind));
  j["entry"] = entry;
  return j;
}

Citation Citation::fromJSON(const Json& j, const CodingPath& path) {
  ObjectReader r(j, path);
  Citation c;
  c.text = r.required("text", readString);
  c.doi = r.optional("doi", readString);
  c.url = r.optional("url", readString);
  return c;
}

Json Citation::toJSON() const {
  Json j = Json::object();
  j["text"] = text;
  // Absent members are left out and not written as null, so a citation with only a text gives an
  // object with one member.
  if (doi) j["doi"] = *doi;
  if (url) j["url"] = *url;
  return j;
}

// ---- ToolManifest -----------------------------------------------------------

ToolManifest::ToolManifest(std::string id_, std::string name_, LocalizedText title_,
                           std::optional<ToolCategory> category_, std::optional<std::string> version_,
                           std::optional<Engine> engine_, std::optional<std::vector<Param>> params_,
                           std::optional<std::vector<Output>> outputs_, std::optional<std::vector<ToolManifest>> tools_)
    : schema(std::string(schemaID)),
      id(std::move(id_)),
      name(std::move(name_)),
      title(std::move(title_)),
      category(category_),
      version(std::move(version_)),
      engine(std::move(engine_)),
      params(std::move(params_)),
      outputs(std::move(outputs_)),
      tools(std::move(tools_)) {}

// Only id, name and title are required. Unlike the constructor, which fills in schemaID, reading
// leaves a missing schema unset, so writing the manifest again adds none. A new field has to be
// added both here and in toJSON, or it gets lost on a round trip.
ToolManifest ToolManifest::fromJSON(const Json& j, const CodingPath& path) {
  ObjectReader r(j, path);
  ToolManifest m;
  m.schema = r.optional("schema", readString);
  m.id = r.required("id", readString);
  m.name = r.required("name", readString);
  m.title = r.required("title", readRecord<LocalizedText>);
  m.summary = r.optional("summary", readRecord<LocalizedText>);
  m.help = r.optional("help", readRecord<LocalizedText>);
  m.category = r.optional("category", [](const Json& v, const CodingPath& p) {
    return readEnum<ToolCategory>(v, p, ToolCategories::fromRawValue, "ToolCategory");
  });
  m.version = r.optional("version", readString);
  m.citation = r.optional("citation", readRecords<Citation>);
  m.keywords = r.optional("keywords", readStrings);
  m.engine = r.optional("engine", readRecord<Engine>);
  m.oracle = r.optional("oracle", readString);
  m.coords = r.optional("coords", [](const Json& v, const CodingPath& p) {
    return readEnum<CoordsRequirement>(v, p, CoordsRequirements::fromRawValue, "CoordsRequirement");
  });
  m.coordsForMapsOnly = r.optional("coordsForMapsOnly", readBool);
  m.geometry = r.optional("geometry", readBool);
  // The member has a trailing underscore because `requires` is a keyword from C++20 on; the JSON
  // name has none.
  m.requires_ = r.optional("requires", readStrings);
  m.tutorial = r.optional("tutorial", readString);
  m.params = r.optional("params", readRecords<Param>);
  m.outputs = r.optional("outputs", readRecords<Output>);
  m.mainChart = r.optional("mainChart", readString);
  // A list of lists of strings, such as [["a","b"],["c"]]: readArray takes the outer level and
  // readStrings each group.
  m.atLeastOne = r.optional("atLeastOne", [](const Json& v, const CodingPath& p) { return readArray(v, p, readStrings); });
  // Member tools are read by this same function, so each needs its own id, name and title; what
  // else it may take from the suite is filled in later by runnableTools.
  m.tools = r.optional("tools", readRecords<ToolManifest>);
  m.flow = r.optional("flow", readRecords<FlowStep>);
  return m;
}

Json ToolManifest::toJSON() const {
  Json j = Json::object();
  if (schema) j["schema"] = *schema;
  j["id"] = id;
  j["name"] = name;
  // Texts are written as their English and Chinese renderings. A title read from an "id" thus
  // comes back as a pair and no longer refers to its key.
  j["title"] = title.toJSON();
  if (summary) j["summary"] = summary->toJSON();
  if (help) j["help"] = help->toJSON();
  if (category) j["category"] = std::string(ToolCategories::rawValue(*category));
  if (version) j["version"] = *version;
  if (citation) j["citation"] = recordsJSON(*citation);
  if (keywords) j["keywords"] = *keywords;
  if (engine) j["engine"] = engine->toJSON();
  if (oracle) j["oracle"] = *oracle;
  if (coords) j["coords"] = std::string(CoordsRequirements::rawValue(*coords));
  if (coordsForMapsOnly) j["coordsForMapsOnly"] = *coordsForMapsOnly;
  if (geometry) j["geometry"] = *geometry;
  if (requires_) j["requires"] = *requires_;
  if (tutorial) j["tutorial"] = *tutorial;
  if (params) j["params"] = recordsJSON(*params);
  if (outputs) j["outputs"] = recordsJSON(*outputs);
  if (mainChart) j["mainChart"] = *mainChart;
  if (atLeastOne) j["atLeastOne"] = *atLeastOne;
  if (tools) j["tools"] = recordsJSON(*tools);
  if (flow) j["flow"] = recordsJSON(*flow);
  return j;
}

std::string ToolManifest::encode() const { return toJSON().dump(); }

ToolManifest ToolManifest::decode(std::string_view bytes) { return fromJSON(parseJsonDocument(bytes)); }

ToolManifest ToolManifest::load(const std::filesystem::path& file) {
  // Cleared first, so that an error left over from an earlier call isn't reported as the reason
  // for this one.
  errno = 0;
  // The limit is 16 × 2^20, or 16,777,216 bytes.
  auto bytes = readRegularFile(file, kMaxManifestBytes);
  if (!bytes) {
    // If the read fails without setting errno, EINVAL stands in: a system_error with code 0 would
    // read as success.
    int e = errno != 0 ? errno : EINVAL;
    throw std::system_error(e, std::generic_category(), "cannot read " + file.string());
  }
  return decode(*bytes);
}

// A manifest without `tools` yields one copy of itself. A suite yields a copy of each member, in
// order, but not itself, so an empty `tools` list gives an empty result. Only one level is opened:
// a member with tools of its own is returned as it is.
std::vector<ToolManifest> ToolManifest::runnableTools() const {
  if (!tools) return {*this};
  std::vector<ToolManifest> out;
  out.reserve(tools->size());
  for (const auto& member : *tools) {
    ToolManifest m = member;
    // The member's own value wins and the suite's only fills a gap: in a suite of version "2", a
    // member without a version gets "2" and a member with "1" keeps it.
    if (!m.category) m.category = category;
    if (!m.version) m.version = version;
    if (!m.citation) m.citation = citation;
    if (!m.coords) m.coords = coords;
    // For the optional flags this tests presence, not value: a member that says false keeps it
    // even if the suite says true.
    if (!m.coordsForMapsOnly) m.coordsForMapsOnly = coordsForMapsOnly;
    if (!m.geometry) m.geometry = geometry;
    // The schema is taken from the suite without a check, replacing whatever the member had.
    m.schema = schema;
    out.push_back(std::move(m));
  }
  return out;
}

// A suite answers for its members and not for its own id, in line with the ids that runnableTools
// hands out.
bool ToolManifest::runs(std::string_view tool) const {
  if (!tools) return id == tool;
  return std::any_of(tools->begin(), tools->end(), [tool](const ToolManifest& m) { return m.id == tool; });
}

// Looks only at this manifest's own parameters, not at those of member tools; with duplicate ids
// the first one wins. The pointer leads into `params`, so it is valid only while the manifest
// lives and that list isn't changed.
const Param* ToolManifest::param(std::string_view pid) const {
  if (!params) return nullptr;
  for (const auto& p : *params) {
    if (p.id == pid) return &p;
  }
  return nullptr;
}

std::string ToolManifest::displayTitle(const Language& language) const {
  std::string t = title.render(language);
  // A Chinese title takes its name in full-width parentheses, with no space.
  if (!requires_ && id.find('.') == std::string::npos) {
    // Reached only if `requires` is absent and the id has no dot; a `requires` list that is
    // present but empty also keeps the name out. A title "Map" with the name "m" becomes "Map
    // (m)", or "Map（m）" in Chinese.
    t += language == Language::zhHans() ? "（" + name + "）" : " (" + name + ")";
  }
  return t;
}

std::optional<std::pair<Output, std::int64_t>> ToolManifest::output(std::string_view resultId) const {
  if (!outputs) return std::nullopt;
  for (const auto& o : *outputs) {
    // Each output decides whether the result id is one of its instances, and the first to accept
    // it wins. The condition tests whether an instance came back, not its number, so a number of 0
    // would still match. The output is returned as a copy, independent of the manifest.
    if (auto n = o.instance(resultId)) return std::make_pair(o, *n);
  }
  return std::nullopt;
}

}  // namespace kestrow::toolkit
