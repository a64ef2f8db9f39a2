// The bytecode of compiled Squirrel functions: a register machine. Operands named RK are a
// register, or a constant when kConstBit is set. Shared by the compiler, which writes it, and the
// virtual machine, which runs it.
#pragma once

#include <cstdint>

namespace tsumugi::squirrel {

inline constexpr uint16_t kConstBit = 0x8000;
inline constexpr uint16_t kNoReg = 0xffff;
inline constexpr uint8_t kCallCopiesThis = 1;

enum Op : uint8_t {
  kOpLoadK,     // R[a] = K[x]
  kOpLoadInt,   // R[a] = x
  kOpLoadNull,  // R[a .. a+b) = null
  kOpLoadBool,  // R[a] = b != 0
  kOpMove,      // R[a] = R[b]
  kOpGetOuter,  // R[a] = outer[b]
  kOpSetOuter,  // outer[a] = RK[b]
  kOpGetEnv,    // R[a] = this[RK b], else root[RK b]
  kOpSetEnv,    // this[RK b] = RK[c] (root when only the root table has it)
  kOpGet,       // R[a] = R[b][RK c]
  kOpSet,       // R[a][RK b] = RK[c]
  kOpPrepCall,  // R[a+1] = R[b]; R[a] = R[b][RK c]
  kOpNewSlot,   // R[a][RK b] <- RK[c]; flags bit0 static; x = attributes register or -1
  kOpDelete,    // R[a] = delete R[b][RK c]
  kOpAdd,       // R[a] = RK[b] op RK[c] for the arithmetic and bitwise operators
  kOpSub,
  kOpMul,
  kOpDiv,
  kOpMod,
  kOpBitAnd,
  kOpBitOr,
  kOpBitXor,
  kOpShl,
  kOpShr,
  kOpUShr,
  kOpEq,  // R[a] = RK[b] == RK[c] (and the comparisons)
  kOpNe,
  kOpLt,
  kOpLe,
  kOpGt,
  kOpGe,
  kOpCmp3,
  kOpUnm,         // R[a] = -R[b]
  kOpNot,         // R[a] = !R[b]
  kOpBitNot,      // R[a] = ~R[b]
  kOpJmp,         // pc += x
  kOpJz,          // if !R[a] pc += x
  kOpJnz,         // if R[a] pc += x
  kOpJcmp,        // if !(RK[b] <flags> RK[c]) pc += x; flags is kOpLt .. kOpNe
  kOpCall,        // R[a] = R[b](R[b+1] .. R[b+c]); R[b+1] is `this` (first set to R[0]
                  // when flags has kCallCopiesThis)
  kOpClosure,     // R[a] = closure(proto x, defaults R[b .. b+c))
  kOpNewTable,    // R[a] = {} with room for x keys
  kOpNewArray,    // R[a] = [] with room for x
  kOpAppend,      // R[a].append(RK[b])
  kOpNewClass,    // R[a] = class extends R[b] (kNoReg: none), attributes R[c] (kNoReg: none)
  kOpReturn,      // return R[a] (flags 0: null)
  kOpYield,       // yield R[a] (flags 0: null)
  kOpResume,      // R[a] = resume R[b]
  kOpForeach,     // next step of the iteration over R[a]: R[a+1] key, R[a+2] value, R[a+3]
                  // state; pc += x when finished
  kOpTypeof,      // R[a] = typeof R[b]
  kOpClone,       // R[a] = clone R[b]
  kOpInstanceOf,  // R[a] = R[b] instanceof R[c]
  kOpIn,          // R[a] = R[b] in R[c]
  kOpThrow,       // throw R[a]
  kOpPushTrap,    // on error: R[a] = error, pc += x
  kOpPopTrap,     // drops b traps
  kOpClose,       // closes the outers at R[a] and above
  kOpGetBase,     // R[a] = base class of the running method
  kOpLoadRoot,    // R[a] = root table
  kOpIncLocal,    // R[a] += x (integer fast path, arithmetic otherwise)
  kOpCount
};

}  // namespace tsumugi::squirrel
