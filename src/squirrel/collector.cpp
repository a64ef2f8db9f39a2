#include "squirrel/collector.h"

#include "squirrel/vm.h"

namespace tsumugi::squirrel {

namespace {

// Marks everything the machine's roots reach; returns the objects nothing reaches.
std::vector<GcObject*> unreachableObjects(SharedState& ss) {
  Marker m;
  m.mark(ss.registry);
  m.mark(ss.constTable);
  m.mark(ss.errorHandler);
  m.mark(ss.debugHook);
  for (const Value* v :
       {&ss.tableDelegate, &ss.arrayDelegate, &ss.stringDelegate, &ss.numberDelegate,
        &ss.closureDelegate, &ss.generatorDelegate, &ss.threadDelegate, &ss.classDelegate,
        &ss.instanceDelegate, &ss.weakRefDelegate})
    m.mark(*v);
  for (const auto& [obj, held] : ss.hostRefs) m.mark(held.first);
  if (ss.mainThread) m.mark(ss.mainThread);
  m.drain();

  std::vector<GcObject*> dead;
  for (GcObject* o = ss.chain; o; o = o->gcNext) {
    if (o->marked) {
      o->marked = false;
    } else {
      dead.push_back(o);
    }
  }
  return dead;
}

// The script type of an object scripts can hold; 0 for the machine's own pieces.
uint32_t valueType(GcObject* o) {
  if (dynamic_cast<Table*>(o)) return kTable;
  if (dynamic_cast<Array*>(o)) return kArray;
  if (dynamic_cast<Closure*>(o)) return kClosure;
  if (dynamic_cast<NativeClosure*>(o)) return kNativeClosure;
  if (dynamic_cast<Generator*>(o)) return kGenerator;
  if (dynamic_cast<Thread*>(o)) return kThread;
  if (dynamic_cast<Class*>(o)) return kClass;
  if (dynamic_cast<Instance*>(o)) return kInstance;
  if (dynamic_cast<UserData*>(o)) return kUserData;
  return 0;
}

}  // namespace

int collectGarbage(SharedState& ss) {
  std::vector<GcObject*> dead = unreachableObjects(ss);
  // Hold each one while cutting its links, so none goes away while another still points at it.
  for (GcObject* o : dead) o->addRef();
  for (GcObject* o : dead) o->clearReferences();
  for (GcObject* o : dead) o->release();
  return static_cast<int>(dead.size());
}

}  // namespace tsumugi::squirrel

namespace tsumugi::squirrel {

Value resurrectUnreachable(SharedState& ss) {
  std::vector<GcObject*> dead = unreachableObjects(ss);
  Value list;
  for (GcObject* o : dead) {
    const uint32_t type = valueType(o);
    if (type == 0) continue;
    if (list.isNull()) list = Value(kArray, new Array(ss));
    list.array()->items.push_back(Value(type, o));
  }
  return list;
}

}  // namespace tsumugi::squirrel
