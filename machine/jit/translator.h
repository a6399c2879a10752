// Compiles the machine's words into x86-64 code and keeps the code in step
// with memory.
//
// Layout: one mapping holds, from its start, the fixed code (the way in from
// C++, the way out, the stub for a pc without code) and then batches, each
// appended after the last. A batch is everything reachable from the pc that
// needed code: the translator follows fall-throughs, jump and call targets
// and the words after calls, stopping at words that already have code, and
// lays the words out in address order, so that straight-line code falls
// through and a jump within the batch is one direct jump. A block starts
// wherever control can enter other than from the word before (the first pc,
// targets, the words after calls); only block starts get an entry in the
// table that Return jumps through. Inside a block the translator remembers
// what the host registers hold (the flags of acc, an indirect address already
// checked) and leaves out what it need not redo.
//
// Registers: ebx holds acc, r14d sp, r12 the memory, r13 the context, r15
// the steps left; ecx, eax, edx, esi and edi are scratch, and ebp, r8d to
// r11d (and edx, esi, edi where no idiv needs them) hold a region's words.
//
// Counting steps (when asked for, for runs with a step budget): the words of
// a batch fall into straight lines, each starting at a block start or after
// a conditional jump. Code entering a line takes the line's length from r15
// at once, and leaves with Exit::Budget (r15 given back, nothing run) when
// fewer steps are left than that; an exit from the middle of a line gives
// back the steps of the words it did not run. So r15 is exact at every exit,
// and code never runs a step the budget does not allow.
//
// Stops (a debugger's breakpoints, and the console reads of a run whose
// input may have to wait): such a word is compiled as an exit, after its
// line's steps are taken, that gives them back and leaves with
// Exit::Breakpoint, the word not run; nothing is carried in registers across
// it that memory or acc would then lack.
//
// Keeping code in step: every word that some code was made from is marked in
// the context's `compiled` map, with the value it had. A store through an
// address known only at run time and a push look at the map first (a
// ReadString whose line may reach marked words leaves the code after it); a
// store into a marked word leaves the code before the store and
// the interpreter runs that one instruction, after which the run loop checks
// whether any compiled word changed and, if so, forgets all code (a flush):
// the next pcs are compiled afresh from memory as it is. A store to a fixed
// address that is not code when it is compiled has no check; the translator
// notes the address, and flushes before any later batch would take such a
// word as code.
//
// Loops in registers: a loop that stays within one stretch of words (from
// the word a backward jump goes to, to that jump) and holds only loads,
// stores, arithmetic, indirect accesses and jumps is a region. Up to eight of
// the data words it addresses live in host registers while it runs: loaded
// when control comes in, from the word before or through any block start's
// entry (each start inside the region has a small entry of its own that
// loads them), and the ones it stores written back to memory wherever
// control leaves: a jump or fall-through out of the region, and every exit
// to the run loop. Jumps inside the region keep them in the registers. Its
// words are marked 2 in `compiled` (code is 1): an indirect store into one
// updates the register too, and, where a stored word may be newer in its
// register than in memory, an indirect load of it reads the register. acc
// may stay in the register of the word last loaded, and arithmetic whose
// result is stored back into that word works on its register in place.
//
// Constant divisors: a Divide whose divisor word no code of the batch stores
// to, and no code compiled before stores to without a check, takes the
// divisor's value as it is now and divides by multiplying. The divisor word
// is marked in `compiled` like code, so whatever writes another value into it
// later (a store, a push, a string service, the interpreter) flushes the code.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "machine/decode.h"
#include "machine/machine_state.h"
#include "machine/run_program.h"
#include "machine/jit/code_listing.h"
#include "machine/jit/code_memory.h"
#include "machine/jit/compiled_context.h"
#include "machine/jit/x86_emitter.h"

namespace decmach::jit {

// The code memory a run maps.
inline constexpr std::size_t kCodeBytes = std::size_t{1} << 20;

class Translator {
 public:
  Translator(CompiledContext& context, CodeMemory& memory);

  // Writes the fixed code; false when the memory cannot be had or made
  // executable.
  bool start();
  // Code that runs the machine from pc (0..899), compiled now when there is
  // none; nullptr when the memory refuses to change protection.
  const void* codeFor(Word pc);
  // Runs generated code from `code` until it leaves; the registers go in and
  // come out through the context.
  Exit enter(const void* code);
  // True when a word that code was compiled from holds another value now.
  bool compiledWordsChanged() const;
  // Forgets all compiled code.
  void flush();
  // Whether the code compiled from now on counts its steps in r15 (the
  // context's `budget` on the way in and out); a change forgets all code.
  void countSteps(bool on);
  bool countsSteps() const { return counting_; }
  // What code compiled from now on leaves before, with Exit::Breakpoint, as
  // it reaches it: addresses, console reads; another choice forgets all code.
  void stopBefore(const StopsBefore& stops);
  std::size_t flushes() const { return flushes_; }
  // Lists each batch compiled from now on (nullptr: none).
  void listTo(CodeListing* listing) { listing_ = listing; }

 private:
  struct Batch {
    std::bitset<kMemorySize> words;
    std::bitset<kMemorySize> starts;  // block starts
    std::size_t first = kMemorySize;  // the lowest and highest word
    std::size_t last = 0;
  };
  // What the registers are known to hold at this point of a block.
  struct Known {
    bool accFlags = false;       // ZF and SF describe acc
    int checkedIndirect = -1;    // the pointer's register (ecx, or the word's own) holds memory[this], below 900
    Reg acc = Reg::rbx;          // where acc is: ebx, or the register of a word in the region
  };
  struct Fixup {
    std::size_t field;
    Word target;
    bool inside = false;  // to the target's code within its region, past the entry that loads the registers
  };
  struct Cached {
    Word word;
    Reg reg;
    bool stored;  // the region stores it: written back where control leaves
  };
  // A loop of the region that walks a pointer word over memory: a straight
  // line from `first` to the jump at `last` that goes back to it, ending in
  // Load p, Add step, Store p, Subtract end, JumpIfNegative first, with
  // indirect accesses through p only and no store to p, step or end before.
  struct PointerLoop {
    std::size_t first, last;
    Word p, step, end;
    std::size_t join = 0;  // where both copies go on after the loop
  };
  struct Region {
    std::size_t first;  // the word the backward jump goes to
    std::size_t last;   // the jump
    std::vector<Cached> cached;
    bool anyStored = false;
    std::vector<PointerLoop> pointerLoops;
    Word low = 0, high = 0;  // the widest stretch of memory with no code and none of the region's words
  };
  // Code emitted after the batch's words, reached by a jump from `field`
  // (none: nothing jumps there, the code says where it is itself).
  struct Cold {
    std::size_t field;
    std::function<void(Emitter&)> emit;
  };
  static constexpr std::size_t kNoField = ~std::size_t{0};
  struct Stub {
    std::size_t field;
    Exit exit;
    Word pc;
  };
  struct Negate {
    std::size_t field;
    std::size_t back;
  };
  // The straight line a word of the batch belongs to: its first word and
  // how many words it holds.
  struct Line {
    Word first = 0;
    std::int32_t length = 0;
  };

  void discover(Word pc, Batch& batch) const;
  // Chooses the batch's regions and the words they keep in registers.
  void findRegions(const Batch& batch);
  // The register a word lives in within the region being emitted (rsp: none).
  Reg cachedReg(Word w) const;
  bool inPlace(Word a, Word w) const;
  bool accDeadAt(Word w) const;
  bool onlyTested(Word a) const;
  void loadRegisters(Emitter& e, const Region& r);
  void writeBack(Emitter& e, const Region& r);
  void accToEbx(Emitter& e, Known& known);
  void findPointerLoops(Region& r, std::size_t first, std::size_t last);
  void emitPointerLoopGuard(Emitter& e, Region& r, PointerLoop& loop);
  void exitFromRegion(Emitter& e, const Region& r, Reg acc, Exit exit, Word pc);
  void loadIndirect(Emitter& e, Word a, Word n, Known& known);
  void storeIndirect(Emitter& e, Word a, Word n, Known& known);
  // The index register for memory[memory[n]], checked to be below 900.
  Reg pointer(Emitter& e, Word a, Word n, Known& known);
  // Marks the divisor words of the batch's Divides that can be constants.
  void findConstantDivisors(const Batch& batch);
  void mark(std::size_t a);
  void emitConstantDivide(Emitter& e, Word divisor, Reg t);
  bool compileBatch(Word pc);
  // Emits the word at `a`; returns whether control can go on to a + 1.
  bool emitWord(Emitter& e, Word a, Known& known);
  void emitPushCheck(Emitter& e, Word a);
  // Splits the batch into straight lines (lines_), when counting steps.
  void findLines(const Batch& batch);
  // The steps an exit of this kind at pc gives back to the budget.
  std::int32_t refund(Exit exit, Word pc) const;
  void jumpToWord(Emitter& e, bool conditional, Cond c, Word target);
  void leave(Emitter& e, bool conditional, Cond c, Exit exit, Word pc);

  CompiledContext& context_;
  CodeMemory& memory_;
  std::size_t fixedEnd_ = 0;   // first byte after the fixed code
  std::size_t used_ = 0;       // first free byte
  std::size_t exitCode_ = 0;   // stores the registers and returns to C++
  std::size_t missCode_ = 0;   // the entry of a pc without code
  std::array<std::int32_t, kMemorySize> entryAt_;    // -1: no block starts there (set by flush)
  std::array<Word, kMemorySize> compiledFrom_;       // the word as it was compiled, where marked
  std::bitset<kMemorySize> uncheckedStores_;         // fixed store addresses without a check
  std::size_t flushes_ = 0;
  CodeListing* listing_ = nullptr;
  bool executable_ = false;  // the pages from used_ on are read+execute
  bool counting_ = false;
  std::bitset<kDecodedSize> stops_;  // the words code leaves before (those in memory)
  bool stopReads_ = false;          // and the console reads
  // Scratch of the batch being compiled.
  std::vector<Fixup> fixups_;
  std::vector<Stub> stubs_;
  std::vector<Negate> negates_;
  std::array<std::int32_t, kMemorySize> startAt_;  // where the batch's blocks start, -1: none
  std::bitset<kMemorySize> constantDivisors_;      // divisor words taken as constants
  std::array<std::int32_t, kMemorySize> insideAt_;  // a region's start past its entry
  std::vector<Region> regions_;
  std::vector<Cold> cold_;
  const Batch* batch_ = nullptr;    // the batch being compiled
  const Region* region_ = nullptr;  // the region being emitted
  Known known_;                     // at the point being emitted
  // While a pointer loop is emitted: its first word, where its copy starts,
  // and the pointer whose checks that copy leaves out (-1: none).
  Word loopFirst_ = -1;
  std::size_t loopTop_ = 0;
  Word unchecked_ = -1;
  std::bitset<kMemorySize> lineStarts_;            // where the batch's straight lines start
  std::array<Line, kMemorySize> lines_;            // the line of each word of the batch
};

}  // namespace decmach::jit
