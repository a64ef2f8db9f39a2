// The string library's `regexp` class over the library's own regular expressions (regex.h),
// written against the public API as any native class is.
#include "squirrel/std_regexp.h"

#include <memory>
#include <string>
#include <vector>

#include "squirrel/regex.h"

namespace tsumugi::squirrel {
namespace {

int kRegexpTag;  // its address tags the class

SQInteger releaseRegex(SQUserPointer p, SQInteger) {
  delete static_cast<Regex*>(p);
  return 1;
}

Regex* self(HSQUIRRELVM v) {
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &p, &kRegexpTag))) return nullptr;
  return static_cast<Regex*>(p);
}

SQInteger constructor(HSQUIRRELVM v) {
  const SQChar* pattern = nullptr;
  sq_getstring(v, 2, &pattern);
  std::string error;
  std::unique_ptr<Regex> r =
      Regex::compile(std::string_view(pattern, static_cast<size_t>(sq_getsize(v, 2))), error);
  if (!r) return sq_throwerror(v, ("invalid regular expression: " + error).c_str());
  SQUserPointer old = nullptr;
  sq_getinstanceup(v, 1, &old, &kRegexpTag);
  delete static_cast<Regex*>(old);
  sq_setinstanceup(v, 1, r.release());
  sq_setreleasehook(v, 1, releaseRegex);
  return 0;
}

std::string_view text(HSQUIRRELVM v, SQInteger idx) {
  const SQChar* s = nullptr;
  sq_getstring(v, idx, &s);
  return std::string_view(s, static_cast<size_t>(sq_getsize(v, idx)));
}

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
  if (sq_gettop(v) >= 3) sq_getinteger(v, 3, &start);
  std::vector<Regex::Span> spans;
  try {
    if (!r->search(text(v, 2), start, spans)) {
      sq_pushnull(v);
      return 1;
    }
  } catch (const RegexLimit&) {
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

const SQRegFunction kMethods[] = {
    {"constructor", constructor, 2, ".s"},
    {"search", search, -2, ".sn"},
    {"match", match, 2, ".s"},
    {"capture", capture, -2, ".sn"},
    {"subexpcount", subexpcount, 1, "x"},
    {"_typeof", typeOf, 1, "x"},
};

}  // namespace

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
