// Long names shortened consistently across the charts drawn together, and the
// list of shortened names a report prints under a figure.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "charts/chart_spec.h"
#include "charts/display_name.h"
#include "toolkit/unicode.h"

namespace kestrow::charts {
namespace {

using toolkit::characterCount;

std::set<std::string> unionOfLabelColumns(const std::vector<ChartSpec>& specs) {
  std::set<std::string> out;
  for (const auto& s : specs) {
    auto c = s.labelColumns();
    out.insert(c.begin(), c.end());
  }
  return out;
}

// Display names of the long names, given in ascending code-point order so the
// numbering does not depend on where the names were found; only names longer
// than the limit are kept, and of the names met only as categories only those
// whose display name is their start: a numbered one would hide the part that
// tells it from its neighbours (and its number could contradict the name's own).
// Charts drawn together are drawn as panels, each titled by its strip; one
// titled by a name alone has it fitted to its panel rather than shortened
// with the names.
bool titleIsStrip(const std::vector<ChartSpec>& specs, const ChartSpec& s) {
  return specs.size() > 1 && ChartSpec::titleIsOneName(s.title);
}

// The strips of charts drawn together, and of a chart's panels, as drawn in
// either language.
void addStrips(const std::vector<ChartSpec>& specs, std::set<std::string>& out) {
  const auto add = [&out](const std::optional<LocalizedText>& title) {
    if (!title) return;
    out.insert(title->en());
    out.insert(title->zh());
  };
  for (const ChartSpec& s : specs) {
    if (titleIsStrip(specs, s)) add(s.title);
    if (s.panels)
      for (const ChartSpec& p : *s.panels)
        if (ChartSpec::titleIsOneName(p.title)) add(p.title);
  }
}

// A layer's field keeps the code its layer gives it; the other long names are
// shortened among themselves beside those codes, so none reads as a field.
std::map<std::string, std::string> cutMap(const std::vector<ChartSpec>& specs) {
  std::set<std::string> inTexts;
  const std::set<std::string> longNames = ChartSpec::longNames(specs, &inTexts);
  std::map<std::string, std::string> given;
  for (const ChartSpec& s : specs) given.insert(s.fieldCodes.begin(), s.fieldCodes.end());
  std::map<std::string, std::string> out;
  std::vector<std::string> rest;
  for (const auto& [full, code] : given) {
    if (longNames.contains(full) && code != full) out.emplace(full, code);
    rest.push_back(code);
  }
  for (const std::string& name : longNames)
    if (!given.contains(name)) rest.push_back(name);
  const std::map<std::string, std::string> shown = DisplayName::shown(rest);
  std::vector<std::pair<std::string, std::string>> keptWhole;
  for (const auto& [full, display] : shown) {
    if (given.contains(full) || !longNames.contains(full)) continue;
    if (!DisplayName::longerThan(full, DisplayName::limit)) continue;
    if (!inTexts.contains(full) && display != DisplayName::abbreviated(full)) {
      keptWhole.emplace_back(full, display);
      continue;
    }
    out.emplace(full, display);
  }
  // A category kept whole that holds a name cut here (a field's variant,
  // "…_p_b150") would show that name's code inside its own text, a name no
  // data holds: it is shortened under its own display name instead.
  std::vector<std::pair<std::string, std::string>> held;
  for (const auto& [full, display] : keptWhole)
    if (std::any_of(out.begin(), out.end(), [&](const auto& cut) { return full.find(cut.first) != std::string::npos; }))
      held.emplace_back(full, display);
  out.insert(held.begin(), held.end());
  return out;
}

// A cut specification and its panels keep, beside their fields' codes, what
// they show in place of each long name, for the drawing to keep those names
// whole.
void withShownNames(ChartSpec& spec, const std::map<std::string, std::string>& cut,
                    const std::set<std::string>& fieldCodes) {
  spec.fieldCodes.insert(cut.begin(), cut.end());
  spec.fieldCodesShown.insert(fieldCodes.begin(), fieldCodes.end());
  if (spec.panels)
    for (ChartSpec& panel : *spec.panels) withShownNames(panel, cut, fieldCodes);
}

}  // namespace

std::set<std::string> ChartSpec::longNames(const std::vector<ChartSpec>& specs, std::set<std::string>* inTexts) {
  const std::set<std::string> columns = unionOfLabelColumns(specs);
  std::set<std::string> found;
  std::unordered_set<std::string> seen;
  std::vector<std::string> zhTexts;
  auto addCandidates = [&](const std::vector<std::string>& words, bool fromText) {
    for (auto& w : DisplayName::candidates(words)) {
      if (fromText && inTexts) inTexts->insert(w);
      found.insert(std::move(w));
    }
  };
  const TextTransform text = [&](const LocalizedText& t) {
    const std::string en = t.en(), zh = t.zh();
    if (!DisplayName::longerThan(en, DisplayName::limit - 1)) {
      // fewer than 20 characters: nothing in English
    } else {
      addCandidates(DisplayName::words(en), true);
      if (en == zh && DisplayName::isWhole(en)) {
        found.insert(en);
        if (inTexts) inTexts->insert(en);
      }
    }
    if (DisplayName::longerThan(zh, DisplayName::limit - 1)) {
      addCandidates(DisplayName::identifiers(zh), true);
      zhTexts.push_back(zh);
    }
    return t;
  };
  const CategoryTransform category = [&](const std::string& v) {
    if (v.size() < DisplayName::limit || seen.count(v)) return v;
    if (!DisplayName::longerThan(v, DisplayName::limit - 1)) return v;
    seen.insert(v);
    addCandidates(DisplayName::words(v), false);
    return v;
  };
  for (const auto& s : specs) {
    ChartSpec walked = s;  // the walk writes back what the transforms return: here the same values
    if (titleIsStrip(specs, s)) walked.title.reset();
    walked.mapNames(text, category, columns);
  }
  // A name written in Chinese letters and then in ASCII ones ("降水a_p_b150")
  // reads, in Chinese text, as Chinese words and a name after them; where the
  // chart holds the whole name, the letters after them are not a name.
  std::vector<std::string> known(seen.begin(), seen.end());
  for (const ChartSpec& s : specs)
    for (const auto& [field, code] : s.fieldCodes) known.push_back(field);
  std::sort(known.begin(), known.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  const auto within = [&](const std::string& w) {
    bool inside = false;
    for (const std::string& t : zhTexts) {
      std::string rest = t;
      for (const std::string& k : known) {
        if (k.size() <= w.size() || k.find(w) == std::string::npos) continue;
        for (std::size_t at = rest.find(k); at != std::string::npos; at = rest.find(k, at + 1)) {
          rest.replace(at, k.size(), "\n");
          inside = true;
        }
      }
      if (rest.find(w) != std::string::npos) return false;
    }
    return inside;
  };
  for (auto it = found.begin(); it != found.end();) {
    if (!seen.contains(*it) && within(*it)) {
      if (inTexts) inTexts->erase(*it);
      it = found.erase(it);
    } else {
      ++it;
    }
  }
  return found;
}

bool ChartSpec::titleIsOneName(const std::optional<LocalizedText>& title) {
  if (!title) return false;
  const std::string en = title->en();
  return en == title->zh() && DisplayName::isWhole(en);
}

std::vector<ChartSpec> ChartSpec::withNamesCut(const std::vector<ChartSpec>& specs) {
  const std::map<std::string, std::string> cut = cutMap(specs);
  // The fields' codes, given before any other long name is cut beside them.
  std::set<std::string> fieldCodes;
  for (const ChartSpec& s : specs)
    for (const auto& [full, code] : s.fieldCodes) fieldCodes.insert(code);
  if (cut.empty()) {
    std::vector<ChartSpec> out = specs;
    for (ChartSpec& s : out) withShownNames(s, {}, fieldCodes);
    return out;
  }
  std::vector<std::pair<std::string, std::string>> replacements(cut.begin(), cut.end());
  std::stable_sort(replacements.begin(), replacements.end(), [](const auto& a, const auto& b) {
    const std::size_t la = characterCount(a.first), lb = characterCount(b.first);
    return la != lb ? la > lb : a.first > b.first;
  });
  const std::set<std::string> columns = unionOfLabelColumns(specs);
  std::unordered_map<std::string, std::string> cache;
  const CategoryTransform replaced = [&](const std::string& t) -> std::string {
    if (t.size() <= DisplayName::limit) return t;
    if (auto it = cache.find(t); it != cache.end()) return it->second;
    std::string out = t;
    if (DisplayName::longerThan(t, DisplayName::limit)) {
      for (const auto& [full, display] : replacements) {
        std::size_t at = out.find(full);
        if (at == std::string::npos) continue;
        std::string next;
        std::size_t from = 0;
        for (; at != std::string::npos; at = out.find(full, from)) {
          next.append(out, from, at - from);
          next += display;
          from = at + full.size();
        }
        next.append(out, from, std::string::npos);
        out = std::move(next);
      }
    }
    return cache.emplace(t, std::move(out)).first->second;
  };
  const TextTransform text = [&](const LocalizedText& t) { return t.map(replaced); };
  std::vector<ChartSpec> out;
  out.reserve(specs.size());
  for (const auto& s : specs) {
    ChartSpec copy = s;
    if (titleIsStrip(specs, s)) copy.title.reset();
    copy.mapNames(text, replaced, columns);
    if (titleIsStrip(specs, s)) copy.title = s.title;
    withShownNames(copy, cut, fieldCodes);
    out.push_back(std::move(copy));
  }
  return out;
}

ChartSpec ChartSpec::withNamesCut() const { return withNamesCut(std::vector<ChartSpec>{*this}).front(); }

std::vector<ChartSpec::NamePair> ChartSpec::namesShortened(const std::vector<ChartSpec>& specs, std::string_view svg,
                                                           const std::set<std::string>& known) {
  const std::map<std::string, std::string> cut = cutMap(specs);
  std::vector<NamePair> result;
  std::map<std::string, std::string> reverse;
  std::set<std::string> pool = known;
  for (const auto& [full, display] : cut) {
    result.push_back({display, full});
    reverse.emplace(display, full);
    pool.erase(full);
  }
  for (const auto& [full, display] : cut) pool.insert(display);
  addStrips(specs, pool);
  const std::set<std::string> columns = unionOfLabelColumns(specs);
  for (auto& s : withNamesCut(specs)) {
    s.mapNames([](const LocalizedText& t) { return t; },
               [&](const std::string& v) {
                 pool.insert(v);
                 return v;
               },
               columns);
  }
  auto unescaped = [](std::string t) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
      std::string next;
      std::size_t start = 0, at;
      while ((at = t.find(from, start)) != std::string::npos) {
        next.append(t, start, at - start);
        next += to;
        start = at + from.size();
      }
      next.append(t, start, std::string::npos);
      t = std::move(next);
    }
    return t;
  };
  static constexpr std::string_view ellipsis = "\u2026";
  std::set<std::string> shownTexts;
  for (const auto& p : result) shownTexts.insert(p.shown);
  for (std::size_t at = svg.find(ellipsis); at != std::string_view::npos; at = svg.find(ellipsis, at + ellipsis.size())) {
    const std::size_t open = svg.rfind('>', at);
    const std::size_t close = svg.find('<', at + ellipsis.size());
    if (open == std::string_view::npos || close == std::string_view::npos) continue;
    const std::string head = unescaped(std::string(svg.substr(open + 1, at - open - 1)));
    const std::string tail =
        unescaped(std::string(svg.substr(at + ellipsis.size(), close - at - ellipsis.size())));
    if (head.empty() || head.find('<') != std::string::npos) continue;
    std::string lastWord;
    {
      std::size_t end = head.size();
      while (end > 0 && head[end - 1] == ' ') --end;
      std::size_t begin = head.rfind(' ', end == 0 ? 0 : end - 1);
      begin = begin == std::string::npos ? 0 : begin + 1;
      if (end > begin) lastWord = head.substr(begin, end - begin);
    }
    const std::size_t tailLength = characterCount(tail);
    for (const std::string& prefix : {head, lastWord}) {
      if (prefix.empty()) continue;
      const std::size_t needed = characterCount(prefix) + tailLength;
      const std::string* match = nullptr;
      // Names starting with the prefix follow one another from its lower bound.
      for (auto it = pool.lower_bound(prefix); it != pool.end() && it->compare(0, prefix.size(), prefix) == 0; ++it) {
        const std::string& name = *it;
        if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
            characterCount(name) > needed) {
          match = &name;
          break;
        }
      }
      if (!match) continue;
      std::string shown = prefix + std::string(ellipsis) + tail;
      if (shownTexts.insert(shown).second) {
        auto r = reverse.find(*match);
        result.push_back({std::move(shown), r != reverse.end() ? r->second : *match});
      }
      break;
    }
  }
  std::stable_sort(result.begin(), result.end(), [](const NamePair& a, const NamePair& b) { return a.shown < b.shown; });
  return result;
}

}  // namespace kestrow::charts
