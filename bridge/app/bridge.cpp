#include "app/bridge.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "data/gdal_env.h"

namespace kestrow::app {

using toolkit::L;

Bridge::Session& Bridge::session() {
  static Session* s = new Session();  // lives for the process
  return *s;
}

void Bridge::merge(CommandTable& into, const CommandTable& from) {
  for (const auto& [name, command] : from) {
    if (!into.emplace(name, command).second) {
      std::fprintf(stderr, "KestrowBridge: the command \"%s\" is defined twice\n", name.c_str());
      std::abort();
    }
  }
}

CommandTable Bridge::appOps() { return {}; }

const CommandTable& Bridge::ops(Session& session) {
  if (!session.ops_) {
    CommandTable table = baseOps();
    merge(table, appOps());
    session.ops_ = std::move(table);
  }
  return *session.ops_;
}

Json Bridge::handle(const Json& request, const Progress& progress) {
  Session& s = session();
  std::lock_guard<std::mutex> guard(s.lock_);
  data::GDALEnv::setUp();
  std::string name;
  if (auto op = request.find("op"); op != request.end() && op->is_string()) name = op->get<std::string>();
  const CommandTable& table = ops(s);
  auto it = table.find(name);
  if (it == table.end()) throw Failure(L("kestrowbridge.bridge.unknown_request.d329d7", {{"name", name}}));
  return it->second(request, progress);
}

std::string Bridge::string(const Json& request, std::string_view key) {
  if (request.is_object()) {
    auto member = request.find(key);
    if (member != request.end() && member->is_string() && !member->get_ref<const std::string&>().empty()) {
      return member->get<std::string>();
    }
  }
  throw Failure(L("kestrowbridge.bridge.the_request_has_no.95bc22", {{"key", std::string(key)}}));
}

void Bridge::addForTesting(const std::string& name, Command command) {
  Session& s = session();
  std::lock_guard<std::mutex> guard(s.lock_);
  ops(s);
  merge(*s.ops_, {{name, std::move(command)}});
}

}  // namespace kestrow::app
