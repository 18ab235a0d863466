#pragma once
// What the stand-in host reads of a reply: whether it is one well-formed JSON
// text (RFC 8259, its strings well-formed UTF-8) whose value is an object with
// a top-level "ok" of true. Of members named "ok" twice the later counts, as
// a parsed object keeps it.

#include <string_view>

namespace kestrow::cli {

bool replyIsOK(std::string_view reply);

}  // namespace kestrow::cli
