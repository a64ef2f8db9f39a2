// The string library's `regexp` class over the library's own regular expressions (regex.h),
// written against the public API as any native class is; and the same expressions for hosts
// through the sqstd_rex functions.
#include "squirrel/std_regexp.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sqstdstring.h"
#include "squirrel/regex.h"

namespace tsumugi::squirrel {
namespace {

// Only this variable's address is used, as the class's type tag. Its value never matters.
int kRegexpTag;  // its address tags the class

// Release hook: frees the compiled Regex when the instance is released.
SQInteger releaseRegex(SQUserPointer p, SQInteger) {
  delete static_cast<Regex*>(p);
  return 1;
}

// Gives null when slot 1 is not an instance of the tagged class, or when no Regex has been set on
// it yet.
Regex* self(HSQUIRRELVM v) {
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &p, &kRegexpTag))) return nullptr;
  return static_cast<Regex*>(p);
}

// Compiles the pattern before touching the instance. A failed compile therefore throws and leaves
// any Regex already on the instance in place.
SQInteger constructor(HSQUIRRELVM v) {
  const SQChar* pattern = nullptr;
  sq_getstring(v, 2, &pattern);
  std::string error;
  std::unique_ptr<Regex> r =
      Regex::compile(std::string_view(pattern, static_cast<size_t>(sq_getsize(v, 2))), error);
  if (!r) return sq_throwerror(v, ("invalid regular expression: " + error).c_str());
  SQUserPointer old = nullptr;
  sq_getinstanceup(v, 1, &old, &kRegexpTag);
  // Calling the constructor again on the same instance frees the Regex it held before the new one
  // is stored.
  delete static_cast<Regex*>(old);
  sq_setinstanceup(v, 1, r.release());
  sq_setreleasehook(v, 1, releaseRegex);
  return 0;
}

// The length comes from sq_getsize, so text with embedded NULs is searched in full.
std::string_view text(HSQUIRRELVM v, SQInteger idx) {
  const SQChar* s = nullptr;
  sq_getstring(v, idx, &s);
  return std::string_view(s, static_cast<size_t>(sq_getsize(v, idx)));
}

// Pushes a table {begin, end} of byte offsets. A group that took no part in the match (begin < 0)
// becomes {0, 0}.
void pushSpan(HSQUIRRELVM v, const Regex::Span& span) {
  sq_newtable(v);
  sq_pushstring(v, "begin", -1);
  sq_pushinteger(v, span.begin < 0 ? 0 : span.begin);
  sq_newslot(v, -3, SQFalse);
  sq_pushstring(v, "end", -1);
  sq_pushinteger(v, span.begin < 0 ? 0 : span.end);
  sq_newslot(v, -3, SQFalse);
}

// search and capture: the spans of the first match at or after the optional start.
SQInteger find(HSQUIRRELVM v, bool all) {
  Regex* r = self(v);
  if (r == nullptr) return sq_throwerror(v, "not a regexp");
  SQInteger start = 0;
  // The start offset is read only when the script passed a third argument. Otherwise matching
  // starts at offset 0.
  if (sq_gettop(v) >= 3) sq_getinteger(v, 3, &start);
  std::vector<Regex::Span> spans;
  try {
    if (!r->search(text(v, 2), start, spans)) {
      sq_pushnull(v);
      return 1;
    }
  } catch (const RegexLimit&) {
    // A RegexLimit from the engine becomes a script error instead of passing through the native
    // call.
    return sq_throwerror(v, "the regular expression takes too long");
  }
  if (!all) {
    pushSpan(v, spans[0]);
    return 1;
  }
  sq_newarray(v, 0);
  for (const Regex::Span& s : spans) {
    pushSpan(v, s);
    sq_arrayappend(v, -2);
  }
  return 1;
}

SQInteger search(HSQUIRRELVM v) {
  return find(v, false);
}
SQInteger capture(HSQUIRRELVM v) {
  return find(v, true);
}

// Returns true only when the pattern matches the entire text, not a part of it.
SQInteger match(HSQUIRRELVM v) {
  Regex* r = self(v);
  if (r == nullptr) return sq_throwerror(v, "not a regexp");
  try {
    sq_pushbool(v, r->matchWhole(text(v, 2)) ? SQTrue : SQFalse);
  } catch (const RegexLimit&) {
    return sq_throwerror(v, "the regular expression takes too long");
  }
  return 1;
}

SQInteger subexpcount(HSQUIRRELVM v) {
  Regex* r = self(v);
  if (r == nullptr) return sq_throwerror(v, "not a regexp");
  sq_pushinteger(v, r->spanCount());
  return 1;
}

SQInteger typeOf(HSQUIRRELVM v) {
  sq_pushstring(v, "regexp", -1);
  return 1;
}

// search and capture take -2: the text plus an optional numeric start.
const SQRegFunction kMethods[] = {
    {"constructor", constructor, 2, ".s"},
    {"search", search, -2, ".sn"},
    {"match", match, 2, ".s"},
    {"capture", capture, -2, ".sn"},
    {"subexpcount", subexpcount, 1, "x"},
    {"_typeof", typeOf, 1, "x"},
};

}  // namespace

// Expects the target table on the stack top. It builds the class with each method as a named
// native closure, then stores the class under "regexp" in that table, leaving the stack as it was.
void registerRegexpClass(HSQUIRRELVM v) {
  sq_pushstring(v, "regexp", -1);
  sq_newclass(v, SQFalse);
  sq_settypetag(v, -1, &kRegexpTag);
  for (const SQRegFunction& m : kMethods) {
    sq_pushstring(v, m.name, -1);
    sq_newclosure(v, m.f, 0);
    sq_setparamscheck(v, m.nparamscheck, m.typemask);
    sq_setnativeclosurename(v, -1, m.name);
    sq_newslot(v, -3, SQFalse);
  }
  sq_newslot(v, -3, SQFalse);
}

}  // namespace tsumugi::squirrel

// A compiled expression for hosts, with the spans of its last match.
struct SQRex {
  // The compiled expression. A null pattern compiles as an empty one.
  std::unique_ptr<tsumugi::squirrel::Regex> re;
  // The spans of the most recent search, where index 0 is the whole match. They are cleared at the
  // start of each search.
  std::vector<tsumugi::squirrel::Regex::Span> spans;
  const SQChar* base = nullptr;  // the text the spans are offsets into
};

extern "C" {

// The error text is thread_local, so *error stays valid after return until the next failed compile
// on the same thread.
SQRex* sqstd_rex_compile(const SQChar* pattern, const SQChar** error) {
  thread_local std::string lastError;
  auto rex = std::make_unique<SQRex>();
  rex->re = tsumugi::squirrel::Regex::compile(pattern ? pattern : "", lastError);
  if (!rex->re) {
    if (error) *error = lastError.c_str();
    return nullptr;
  }
  return rex.release();
}

void sqstd_rex_free(SQRex* exp) {
  delete exp;
}

SQBool sqstd_rex_searchrange(SQRex* exp, const SQChar* text_begin, const SQChar* text_end,
                             const SQChar** out_begin, const SQChar** out_end) {
  if (!exp || !text_begin || text_end < text_begin) return SQFalse;
  // Clearing first means a failed or aborted search leaves sqstd_rex_getsubexp with no groups to
  // report.
  exp->spans.clear();
  exp->base = text_begin;
  try {
    if (!exp->re->search(std::string_view(text_begin, text_end - text_begin), 0, exp->spans))
      return SQFalse;
  } catch (const tsumugi::squirrel::RegexLimit&) {
    exp->spans.clear();
    return SQFalse;
  }
  // Span offsets are relative to text_begin and are turned back into pointers into the caller's
  // text.
  if (out_begin) *out_begin = text_begin + exp->spans[0].begin;
  if (out_end) *out_end = text_begin + exp->spans[0].end;
  return SQTrue;
}

SQBool sqstd_rex_search(SQRex* exp, const SQChar* text, const SQChar** out_begin,
                        const SQChar** out_end) {
  if (!text) return SQFalse;
  return sqstd_rex_searchrange(exp, text, text + std::strlen(text), out_begin, out_end);
}

SQBool sqstd_rex_match(SQRex* exp, const SQChar* text) {
  if (!exp || !text) return SQFalse;
  const std::string_view whole(text);
  try {
    // The result depends only on matchWhole. The search that follows only fills in the groups.
    if (!exp->re->matchWhole(whole)) return SQFalse;
  } catch (const tsumugi::squirrel::RegexLimit&) {
    return SQFalse;
  }
  // The groups are those of the first match when it covers the whole text.
  const SQChar* b = nullptr;
  const SQChar* e = nullptr;
  // When the first match found by searching is not the whole text, the groups are replaced by a
  // single span covering the entire text, so group 0 always spans it after a successful match.
  if (!sqstd_rex_searchrange(exp, text, text + whole.size(), &b, &e) || b != text ||
      e != text + whole.size()) {
    exp->spans.assign(1, {0, static_cast<int>(whole.size())});
    exp->base = text;
  }
  return SQTrue;
}

SQInteger sqstd_rex_getsubexpcount(SQRex* exp) {
  // The number of spans the compiled pattern produces, independent of any match.
  return exp ? exp->re->spanCount() : 0;
}

SQBool sqstd_rex_getsubexp(SQRex* exp, SQInteger n, SQRexMatch* subexp) {
  // n indexes the spans of the last search, with 0 being the whole match. Any other n gives false.
  if (!exp || !subexp || n < 0 || static_cast<size_t>(n) >= exp->spans.size()) return SQFalse;
  const auto& span = exp->spans[n];
  // A group that did not take part in the match gives false.
  if (span.begin < 0) return SQFalse;
  subexp->begin = exp->base + span.begin;
  subexp->len = span.end - span.begin;
  return SQTrue;
}

}  // extern "C"
