// decmach-baseline: the same machine written the plain way, kept only as the
// yardstick that bench/run.sh measures decmach against. One global machine,
// every word decoded again at each fetch with a switch on word / 1000, the
// console through std::cin and std::cout as the library sets them up (cin tied
// to cout, synchronised with stdio), numbers read with >>, lines with
// getline, and a loader over std::ifstream.
//
// It runs the benchmark programs exactly as decmach does (same output, same
// status). It is not a second implementation to maintain: program files are
// read without the carriage-return and 0x1A rules, a bad record ends loading
// without its message, and it is not installed or tested beyond that
// comparison.
#include <fstream>
#include <iostream>
#include <string>

namespace {

struct MachineState {
  int memory[900];
  int pc;
  int acc;
  int sp;
};

// The stack grows down from the top of memory. 900 is one past the last word and means an empty
// stack; a push lowers sp before it stores.
MachineState state = {{}, 0, 0, 900};
bool running = false;
bool failed = false;
char ascii = 0;
char string[900];

// Wrapping arithmetic without signed overflow.
int wrap(unsigned value) { return static_cast<int>(value); }
int add(int a, int b) { return wrap(static_cast<unsigned>(a) + static_cast<unsigned>(b)); }
int subtract(int a, int b) { return wrap(static_cast<unsigned>(a) - static_cast<unsigned>(b)); }
int multiply(int a, int b) { return wrap(static_cast<unsigned>(a) * static_cast<unsigned>(b)); }

bool inMemory(int address) { return address >= 0 && address <= 899; }

void fatal(const char* what, int line) {
  std::cout << "Fatal Error:  " << what << " line " << line << std::endl;
  failed = true;
  running = false;
}

// 48 is the code of '0', so '0', '1', '2' gives 0 + 10 + 2 = 12. The characters are not tested
// here; loadProgram checks the resulting address.
int digitsToAddress(char f, char s, char t) { return 100 * (f - 48) + 10 * (s - 48) + (t - 48); }

// A record is three address digits, two skipped characters, a number and one more skipped
// character. The character after that starts the next record, or ends the program when it is '*'.
void loadProgram(const std::string& name) {
  int content = 0;
  int address = 0;
  std::ifstream fin(name);
  if (!fin) {
    std::cout << "Could not open file." << std::endl;
    failed = true;
    return;
  }
  char f = 0, s = 0, t = 0, trash = 0;
  fin.get(f);
  for (;;) {
    fin.get(s).get(t).get(trash).get(trash);
    address = digitsToAddress(f, s, t);
    fin >> content;
    // No number before the end of the file is a normal end; a number that fails elsewhere is a bad
    // record.
    if (fin.fail() && fin.eof()) break;
    if (fin.fail() || !inMemory(address)) {
      failed = true;
      // main starts the machine only while running is still true.
      running = false;
      break;
    }
    state.memory[address] = content;
    // The number was the last thing in the file, with no newline after it; its word is already
    // stored.
    if (fin.eof()) break;
    fin.get(trash).get(f);
    if (!fin || f == '*') break;
  }
}

// The terminating zero is looked for before anything is printed, so a string that runs off memory
// prints nothing.
void printString() {
  int end = state.acc;
  while (inMemory(end) && state.memory[end] != 0) ++end;
  if (!inMemory(end)) {
    // During a service pc holds the service number; the address of the Call is the word that
    // runProgram pushed at sp.
    fatal("Bad Address", state.memory[state.sp]);
    return;
  }
  for (int i = state.acc; i < end; ++i) {
    ascii = static_cast<char>(state.memory[i] & 0xFF);
    std::cout << ascii;
  }
}

void readString() {
  // The first getline uses up the rest of the current input line, such as the newline left after a
  // number, and the second overwrites it with the line that is kept.
  std::cin.getline(string, 900);
  std::cin.getline(string, 900);
  int length = 0;
  while (string[length] != 0) ++length;
  // The terminating zero needs a word too: with acc at 890, 9 characters fit and 10 fault.
  if (!inMemory(state.acc) || state.acc + length > 899) {
    fatal("Bad Address", state.memory[state.sp]);
    return;
  }
  for (int i = 0; i < length; ++i) state.memory[state.acc + i] = string[i];
  state.memory[state.acc + length] = 0;
}

void runService(int service) {
  switch (service) {
    case 900:
      std::cout << state.acc;
      break;
    case 925:
      printString();
      break;
    case 950: {
      int value;
      // A failed read leaves acc as it was.
      if (std::cin >> value) state.acc = value;
      break;
    }
    case 975:
      readString();
      break;
  }
}

// Checks an operand address; faults when it lies outside memory.
bool operandInMemory(int a) {
  if (inMemory(a)) return true;
  fatal("Bad Address", state.pc);
  return false;
}

void runProgram() {
  while (running) {
    if (!inMemory(state.pc)) {
      fatal("Bad Address", state.pc);
      break;
    }
    // Division truncates toward zero, so 12045 is opcode 12 with operand 45, and any word from
    // -999 to 999 halts. Other negative words reach the default case, so opcodes 1 to 20 see
    // operands from 0 to 999.
    int word = state.memory[state.pc];
    int operand = word % 1000;
    switch (word / 1000) {
      case 0:
        running = false;
        break;
      case 1:
        if (operandInMemory(operand)) state.acc = state.memory[operand];
        break;
      case 2:
        // The word at operand is itself an address. The order of the checks matters, as the second
        // one already reads memory[operand].
        if (operandInMemory(operand) && operandInMemory(state.memory[operand]))
          state.acc = state.memory[state.memory[operand]];
        break;
      case 3:
        state.acc = operand;
        break;
      case 4:
        if (operandInMemory(operand)) state.memory[operand] = state.acc;
        break;
      case 5:
        if (operandInMemory(operand) && operandInMemory(state.memory[operand]))
          state.memory[state.memory[operand]] = state.acc;
        break;
      case 6:
        if (operandInMemory(operand)) state.acc = add(state.acc, state.memory[operand]);
        break;
      case 7:
        if (operandInMemory(operand)) state.acc = subtract(state.acc, state.memory[operand]);
        break;
      case 8:
        if (operandInMemory(operand)) state.acc = multiply(state.acc, state.memory[operand]);
        break;
      case 9:
        if (operandInMemory(operand)) {
          // -1 is handled apart because dividing the lowest int by -1 overflows; the subtraction
          // wraps instead.
          int divisor = state.memory[operand];
          if (divisor == 0)
            fatal("Divide By Zero", state.pc);
          else if (divisor == -1)
            state.acc = subtract(0, state.acc);
          else
            state.acc = state.acc / divisor;
        }
        break;
      case 10:
        // >> skips blanks and newlines. At the end of input ascii keeps the character that the
        // last read or write left there, and acc gets that.
        std::cin >> ascii;
        state.acc = ascii;
        break;
      case 11:
        ascii = static_cast<char>(state.acc & 0xFF);
        std::cout << ascii;
        break;
      case 12:
        // The end of the loop adds 1 to pc, so a jump aims one word before its target.
        state.pc = operand - 1;
        break;
      case 13:
        if (state.acc > 0) state.pc = operand - 1;
        break;
      case 14:
        if (state.acc < 0) state.pc = operand - 1;
        break;
      case 15:
        if (state.acc == 0) state.pc = operand - 1;
        break;
      case 16:
        if (state.sp < 1) {
          fatal("Stack Overflow", state.pc);
          break;
        }
        state.sp = state.sp - 1;
        // The address of the Call itself is saved; a return restores it and the loop's increment
        // moves past the Call.
        state.memory[state.sp] = state.pc;
        state.pc = operand;
        // The service numbers lie above memory, so they cannot clash with a routine. Another
        // operand above 899 is jumped to and faults at the next fetch.
        if (operand == 900 || operand == 925 || operand == 950 || operand == 975) {
          runService(operand);
          state.pc = state.memory[state.sp];
          state.sp = state.sp + 1;
        } else {
          state.pc = state.pc - 1;
        }
        break;
      case 17:
        if (state.sp > 899) {
          fatal("Stack Underflow", state.pc);
          break;
        }
        state.pc = state.memory[state.sp];
        state.sp = state.sp + 1;
        break;
      case 18:
        if (state.sp < 1) {
          fatal("Stack Overflow", state.pc);
          break;
        }
        state.sp = state.sp - 1;
        state.memory[state.sp] = state.acc;
        break;
      case 19:
        if (state.sp > 899) {
          fatal("Stack Underflow", state.pc);
          break;
        }
        state.acc = state.memory[state.sp];
        state.sp = state.sp + 1;
        break;
      case 20:
        break;
      default:
        std::cout << "Fatal Error:  Bad Opcode line " << state.pc << std::endl;
        failed = true;
        running = false;
        break;
    }
    state.pc = add(state.pc, 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Set before loading, because loadProgram clears it on a bad record. A file that cannot be
  // opened only sets failed: the zeroed machine then runs, halts on its first word and the status
  // is 1.
  running = true;
  std::string FileToRead;
  if (argc < 2) {
    std::cout << "File to read from:  ";
    std::cin >> FileToRead;
  } else {
    FileToRead = argv[1];
  }
  loadProgram(FileToRead);
  if (running) runProgram();
  return failed ? 1 : 0;
}
