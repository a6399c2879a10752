// The 900 words as a grid: address, value, instruction and label per word,
// with pc, sp, breakpoints and the words changed by the last update marked.
// An ARIA grid of rows of ten words: one word takes the focus (Tab), the
// arrow keys move it (up and down by the columns shown), Home and End to the
// first and last word, Page Up and Down by ten rows; Enter or Space toggles a
// breakpoint on the word.
const kRow = 10;

export class MemoryGrid {
  // `addressing`: the opcodes whose operand is an address, shown by its label.
  constructor(element, { onToggle, addressing }) {
    this.element = element;
    this.addressing = new Set(addressing);
    this.cells = [];
    this.words = new Int32Array(900);
    this.texts = new Array(900).fill('');
    this.labels = new Array(900).fill('');
    this.changed = [];
    this.pc = -1;
    this.sp = -1;
    this.focused = 0;
    element.setAttribute('role', 'grid');
    element.setAttribute('aria-label', 'Memory, 900 words');
    element.setAttribute('aria-rowcount', String(900 / kRow));
    const fragment = document.createDocumentFragment();
    let row = null;
    for (let a = 0; a < 900; ++a) {
      if (a % kRow === 0) {
        row = document.createElement('div');
        row.className = 'row';
        row.setAttribute('role', 'row');
        row.setAttribute('aria-rowindex', String(a / kRow + 1));
        fragment.appendChild(row);
      }
      const cell = document.createElement('div');
      cell.className = 'cell zero';
      cell.dataset.address = String(a);
      cell.setAttribute('role', 'gridcell');
      cell.setAttribute('aria-colindex', String((a % kRow) + 1));
      cell.tabIndex = a === 0 ? 0 : -1;
      cell.innerHTML = `<span class="a">${String(a).padStart(3, '0')}</span> <span class="v">0</span><span class="i"></span> <span class="l"></span><span class="visually-hidden m"></span>`;
      cell.addEventListener('click', () => {
        this.focus(a);
        onToggle(a);
      });
      row.appendChild(cell);
      this.cells.push(cell);
    }
    element.appendChild(fragment);
    element.addEventListener('keydown', (event) => {
      const a = Number(event.target.dataset?.address);
      if (!Number.isInteger(a)) return;
      const columns = this.columns();
      const moves = {
        ArrowLeft: a - 1,
        ArrowRight: a + 1,
        ArrowUp: a - columns,
        ArrowDown: a + columns,
        Home: 0,
        End: 899,
        PageUp: a - columns * kRow,
        PageDown: a + columns * kRow,
      };
      if (event.key in moves) {
        event.preventDefault();
        this.focus(Math.max(0, Math.min(899, moves[event.key])));
      } else if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        onToggle(a);
      }
    });
  }

  // The words a visual row of the grid holds now.
  columns() {
    const top = this.cells[0].offsetTop;
    let n = 1;
    while (n < 900 && this.cells[n].offsetTop === top) ++n;
    return n;
  }

  focus(a) {
    this.cells[this.focused].tabIndex = -1;
    this.focused = a;
    this.cells[a].tabIndex = 0;
    this.cells[a].focus();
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
  textOf(a) {
    let text = this.texts[a] ?? '';
    const m = /^(\w+) (\d+)(.*)$/.exec(text);
    if (m && this.addressing.has(m[1]) && this.labels[Number(m[2])]) {
      text = `${m[1]} ${this.labels[Number(m[2])].split(' ')[0]}${m[3]}`;
    }
    return text;
  }

  showText(a) {
    this.cells[a].querySelector('.i').textContent = this.textOf(a);
  }

  // The first label of a word, or ''.
  labelOf(a) { return (this.labels[a] ?? '').split(' ')[0]; }

  setBreakpoints(addresses) {
    const set = new Set(addresses);
    this.cells.forEach((cell, a) => {
      const on = set.has(a);
      if (cell.classList.contains('bp') === on) return;
      cell.classList.toggle('bp', on);
      cell.querySelector('.m').textContent = on ? ', breakpoint' : '';
    });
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
    if (this.pc < 0 || this.pc >= 900) return;
    // Within the grid only: the page itself stays where the student put it.
    const cell = this.cells[this.pc];
    const box = this.element;
    if (cell.offsetTop < box.scrollTop || cell.offsetTop + cell.offsetHeight > box.scrollTop + box.clientHeight) {
      box.scrollTop = cell.offsetTop - box.clientHeight / 2;  // #memory is positioned
    }
  }
}
