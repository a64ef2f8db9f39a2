#include "squirrel/collector.h"

#include "squirrel/vm.h"

namespace tsumugi::squirrel {

int collectGarbage(SharedState& ss) {
  Marker m;
  m.mark(ss.registry);
  m.mark(ss.constTable);
  m.mark(ss.errorHandler);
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
  // Hold each one while cutting its links, so none goes away while another still points at it.
  for (GcObject* o : dead) o->addRef();
  for (GcObject* o : dead) o->clearReferences();
  for (GcObject* o : dead) o->release();
  return static_cast<int>(dead.size());
}

}  // namespace tsumugi::squirrel
