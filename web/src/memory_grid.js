// The 900 words as a grid: address, value, instruction and label per word,
// with pc, sp, breakpoints and the words changed by the last update marked.
export class MemoryGrid {
  // `addressing`: the opcodes whose operand is an address, shown by its label.
  constructor(element, { onToggle, addressing }) {
    this.addressing = new Set(addressing);
    this.cells = [];
    this.words = new Int32Array(900);
    this.texts = new Array(900).fill('');
    this.labels = new Array(900).fill('');
    this.changed = [];
    this.pc = -1;
    this.sp = -1;
    const fragment = document.createDocumentFragment();
    for (let a = 0; a < 900; ++a) {
      const cell = document.createElement('div');
      cell.className = 'cell zero';
      cell.dataset.address = String(a);
      cell.innerHTML = `<span class="a">${String(a).padStart(3, '0')}</span> <span class="v">0</span><span class="i"></span> <span class="l"></span>`;
      cell.addEventListener('click', () => onToggle(a));
      fragment.appendChild(cell);
      this.cells.push(cell);
    }
    element.appendChild(fragment);
  }

  setLabels(symbols) {
    this.labels.fill('');
    for (const s of symbols) {
      if (s.address >= 0 && s.address < 900) {
        this.labels[s.address] = this.labels[s.address] ? `${this.labels[s.address]} ${s.name}` : s.name;
      }
    }
    this.cells.forEach((cell, a) => {
      cell.querySelector('.l').textContent = this.labels[a];
      this.showText(a);
    });
  }

  // The instruction, its operand by label where one names that address.
  showText(a) {
    let text = this.words[a] === 0 ? '' : this.texts[a];
    const m = /^(\w+) (\d+)(.*)$/.exec(text);
    if (m && this.addressing.has(m[1]) && this.labels[Number(m[2])]) {
      text = `${m[1]} ${this.labels[Number(m[2])].split(' ')[0]}${m[3]}`;
    }
    this.cells[a].querySelector('.i').textContent = text;
  }

  setBreakpoints(addresses) {
    const set = new Set(addresses);
    this.cells.forEach((cell, a) => cell.classList.toggle('bp', set.has(a)));
  }

  // `texts` holds the instruction text of the words whose value changed;
  // `changed`, when given, the words the last step changed (otherwise those
  // that differ from the last update are marked); `fresh` marks a new
  // program, whose words are not "changed".
  update({ memory, texts, changed, pc, sp }, fresh) {
    for (const a of this.changed) this.cells[a].classList.remove('changed');
    this.changed = [];
    for (let a = 0; a < 900; ++a) {
      if (texts[a] !== undefined) this.texts[a] = texts[a];
      if (memory[a] === this.words[a] && texts[a] === undefined) continue;
      const cell = this.cells[a];
      const differs = memory[a] !== this.words[a];
      this.words[a] = memory[a];
      cell.querySelector('.v').textContent = String(memory[a]);
      this.showText(a);
      cell.classList.toggle('zero', memory[a] === 0);
      if (differs && !fresh && !changed) {
        cell.classList.add('changed');
        this.changed.push(a);
      }
    }
    if (changed && !fresh) {
      for (const a of changed) {
        this.cells[a].classList.add('changed');
        this.changed.push(a);
      }
    }
    if (this.pc >= 0 && this.pc < 900) this.cells[this.pc].classList.remove('pc');
    if (this.sp >= 0 && this.sp < 900) this.cells[this.sp].classList.remove('sp');
    this.pc = pc;
    this.sp = sp;
    if (pc >= 0 && pc < 900) this.cells[pc].classList.add('pc');
    if (sp >= 0 && sp < 900) this.cells[sp].classList.add('sp');
  }

  scrollToPc() {
    if (this.pc >= 0 && this.pc < 900) this.cells[this.pc].scrollIntoView({ block: 'nearest' });
  }
}
