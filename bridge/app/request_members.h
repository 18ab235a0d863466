#pragma once
// Members of a host request read by their JSON type. A member that is missing
// or of another type reads as absent, so every command can fall back to its
// default instead of failing on a host's loose typing.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/json_coding.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {

struct RequestMembers {
  // What a member must be to be read, as a reply names it to a host that
  // sent another: "“paths” must be a list of paths".
  // A path is a text whose emptiness is a cause of its own, said by the
  // path rule, not as a member the request lacks.
  enum class Kind { text, integer, number, boolean, integers, texts, paths, layer, object, column, path };
  static toolkit::LocalizedText mustBe(std::string_view key, Kind kind);
  // The one wording of a member missing ("The request has no “key”.") and
  // of one of another kind ("In this request, “key” must be a text."),
  // whether the command fails for it or goes on and says so in a note.
  static toolkit::LocalizedText lacking(std::string_view key);
  // `sent`, when given, is the member as the request holds it, quoted in the
  // words ("“key” is “1”, but must be…"), as `sentValue` shows it.
  static toolkit::LocalizedText ofAnotherKind(std::string_view key, Kind kind, const toolkit::Json* sent = nullptr);
  // A value of the request as a note quotes it, the one way every note does:
  // a text in quotes and cut as `echoed` cuts it, null, true and false as
  // written, a number as sent (its text where the JSON's own writing differs:
  // "2.50", 18446744073709551616), a list by its first few elements and an
  // object by its braces. `pointer`: where the request holds it ("/rows/1").
  static std::string sentValue(const toolkit::Json& value, const std::string& pointer);
  // The texts of the numbers of the request being answered on this thread,
  // as parseRequestDocument gave them, while it lives.
  class SentNumbers {
   public:
    explicit SentNumbers(const toolkit::NumberTexts& numbers);
    ~SentNumbers();
    SentNumbers(const SentNumbers&) = delete;
    SentNumbers& operator=(const SentNumbers&) = delete;
    static std::optional<std::string> at(const std::string& pointer);
    // The same text whole, uncut: for a value to be kept, not quoted.
    static std::optional<std::string> whole(const std::string& pointer);
    // Whether a request's texts are kept on this thread.
    static bool active();

   private:
    const toolkit::NumberTexts& numbers_;
    SentNumbers* outer_;
  };
  // A JSON integer that fits a signed 64-bit value; 3.0, 1e2 or 2^63 do not.
  static std::optional<std::int64_t> integer(const toolkit::Json& request, std::string_view key);
  // Any JSON number, integers included.
  static std::optional<double> number(const toolkit::Json& request, std::string_view key);
  // JSON true or false only: 0, 1 and "true" are not Booleans.
  static std::optional<bool> boolean(const toolkit::Json& request, std::string_view key);
  // A JSON string, empty ones included.
  static std::optional<std::string> string(const toolkit::Json& request, std::string_view key);
  // An array whose every element reads as `integer` or as `string` does; one
  // element of another type makes the whole member mistyped, which reads as
  // an empty list.
  static std::vector<std::int64_t> integers(const toolkit::Json& request, std::string_view key);
  static std::vector<std::string> strings(const toolkit::Json& request, std::string_view key, Kind kind = Kind::texts);
  // A member naming a position or a count by a whole number, read one way by
  // every command that takes one: its value, or the note of why it names
  // none, in which case nothing changes. Left out it is `fallback`, or lacking
  // where there is none. Another kind than a number, a number not whole, and
  // a whole number outside `low` to `high` (one past any 64-bit value among
  // them) each have one wording, the last `outsideRange`'s unless the command
  // words its own (`outside`, given the number as sent). 2.0 and 1e2 are
  // whole. Left out with a fallback, the member reads as the fallback sent,
  // held to the range alike: the default place 0 of a list of none lies
  // outside it and is said so, as it is when sent.
  struct Position {
    std::optional<std::int64_t> value;
    std::optional<toolkit::LocalizedText> note;
    // The note is `outside`'s: the member is a whole number past the range,
    // `above` it where it lies past the high end (of any size).
    bool outside = false;
    bool above = false;
  };
  using Outside = std::function<toolkit::LocalizedText(const std::string& shown)>;
  // A JSON number of no integer form as a reply quotes it: shortest, its
  // exponent as a host writes one ("1e300", "-9.223372036854776e18").
  static std::string shownNumber(double value);
  static Position position(const toolkit::Json& request, std::string_view key, std::optional<std::int64_t> fallback,
                           std::int64_t low, std::int64_t high, const Outside& outside = nullptr);
  // A place in a list or a count of its items, from 0 and open upwards: any
  // whole number at or past `end`, of whatever size (2^63 and 1e300 as 99),
  // is `end`, the end. Only what names no place is refused, as `position`
  // words it; below 0 by `below` where the command words its own.
  static Position place(const toolkit::Json& request, std::string_view key, std::optional<std::int64_t> fallback,
                        std::int64_t end, const Outside& below = nullptr);
  // The words of a whole number outside `low` to `high`, both ends stated,
  // whatever its size: a range that holds nothing (a list of no items) is
  // said as that. Such a number changes nothing, unless the command takes it
  // to name none of its items (`namesNone`: a table shown past its list of
  // layers shows none).
  enum class Past { changesNothing, namesNone };
  static toolkit::LocalizedText outsideRange(std::string_view key, const std::string& shown, std::int64_t low,
                                             std::int64_t high, Past past = Past::changesNothing);
  // A list of positions ("rows", "chosen"), each element read as `position`
  // reads one: the elements that fit 64 bits, those past it as sent, or the
  // note of why the list names nothing (not a list, an element of another
  // kind or not whole). Left out it is empty.
  struct Positions {
    std::vector<std::int64_t> values;
    // Each of `values` as sent.
    std::vector<std::string> shown;
    std::vector<std::string> beyond;
    std::optional<toolkit::LocalizedText> note;
  };
  static Positions positions(const toolkit::Json& request, std::string_view key);
  // Why list `key` names nothing when one of its positions lies outside 0 to
  // `count` - 1: the one wording of a whole number out of range, quoting the
  // first such position as sent (one within 64 bits before one past them).
  // Nothing when every one is inside.
  static std::optional<toolkit::LocalizedText> outsideOf(std::string_view key, const Positions& positions,
                                                         std::int64_t count);
  // A path of a file a panel's field names to be read, made absolute against
  // the library's working folder once, as it arrives: whatever stores it then
  // (a layer's source, a run's inputs) names the file the user meant. An
  // absolute path comes back byte for byte, an empty one empty, and one that
  // begins with a blank and names nothing as it came. A request's own path
  // members are held to a full path instead (Bridge::path).
  static std::string hostPath(std::string text);
  // Member `key` of whatever type, in place; null when the request has none.
  // A handler that reads a member's JSON itself reads it through this.
  static const toolkit::Json* member(const toolkit::Json& request, std::string_view key);
  // A JSON object, in place: large members (rendered images) are not copied.
  // One of another kind is read as none and said in the reply's note.
  static const toolkit::Json* object(const toolkit::Json& request, std::string_view key);
  // A host's text as a reply may quote it back: whole when short, else its
  // first characters and "…", so a request of megabytes never comes back in
  // its reply; what cannot be seen in it shown by its sign (" a1" as "␣a1").
  static std::string echoed(std::string_view text);
  // What a reply says of the members of `request` that `command` does not
  // read (any but "op" and `known`): they changed nothing, and a host that
  // misnamed one learns which, named as `echoed` quotes them, the first few
  // only. Nothing when every member is known.
  static std::optional<toolkit::Json> unknownNote(const toolkit::Json& request, std::string_view command,
                                                  const std::vector<std::string_view>& known);

  // The names of the members read on this thread while it lives, through any
  // of the functions above. A command that reads a member only on some paths
  // (a layer's id only for a layer command, a view only with a state reply)
  // then has its unused members named from what it did, not from a list kept
  // beside it.
  class Reading {
   public:
    Reading();
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    // `unknownNote` of the members of `request` neither read so far nor
    // among `declared`, the members the command reads on one path or
    // another: one that failed before it came to a member it knows does not
    // name that member as misnamed.
    std::optional<toolkit::Json> unknownNote(const toolkit::Json& request, std::string_view command,
                                             const std::vector<std::string_view>& declared = {}) const;
    // What a reply says of the members read so far that were present but of
    // another type than the command takes (a text for a number, null, a
    // text for a list of paths): read as absent, they changed nothing, and
    // the host learns which, named as `unknownNote` names members. Nothing
    // when every member read was of its type.
    std::optional<toolkit::Json> mistypedNote(std::string_view command) const;
    // The reply members `unknownNote` and `mistypedNote` give, as "unknown"
    // and "mistyped"; an empty object when neither has anything to say.
    toolkit::Json notes(const toolkit::Json& request, std::string_view command,
                        const std::vector<std::string_view>& declared = {}) const;
    static void record(std::string_view key);
    static void recordMistyped(std::string_view key, Kind kind);
    static void recordTyped(std::string_view key);

   private:
    std::set<std::string, std::less<>> read_;
    std::set<std::string, std::less<>> typed_;
    std::vector<std::pair<std::string, Kind>> mistyped_;
    Reading* outer_;
  };

  // A command's failure, its message unchanged, with the notes of the members
  // its request carried for nothing (reply members "unknown", "mistyped"): a
  // misnamed or mistyped member is often why it failed.
  class FailedWith : public toolkit::BilingualError {
   public:
    FailedWith(toolkit::LocalizedText message, toolkit::Json note)
        : BilingualError(std::move(message)), note_(std::move(note)) {}
    const toolkit::Json& note() const noexcept { return note_; }

   private:
    toolkit::Json note_;
  };

 private:
  static std::optional<toolkit::Json> unknownNote(const toolkit::Json& request, std::string_view command,
                                                  const std::function<bool(std::string_view)>& known);
  // The note naming `names`, worded by `key`, or by `oneKey` for one name.
  // `kinds`, when given, says for each name what it must be.
  static std::optional<toolkit::Json> namedNote(const std::vector<std::string>& names, std::string_view command,
                                                const char* key, const char* oneKey,
                                                const std::vector<Kind>* kinds = nullptr);
};

}  // namespace kestrow::app
