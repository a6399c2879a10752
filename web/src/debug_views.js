// The stack (sp up to the last word, return addresses named by the Call
// that pushed them) and the watch list (labels and their values at every
// stop).
const pad = (a) => String(a).padStart(3, '0');

export class StackView {
  constructor(element) {
    this.element = element;
    this.key = '';
  }

  // `state.stack`: [{address, value, returnAddress}] from sp up; `grid`
  // names words (its instruction texts, labels by operand).
  update(state, grid) {
    const entries = state.stack ?? [];
    const key = entries.map((e) => `${e.value}${e.returnAddress ? 'r' : ''}`).join(',');
    if (key === this.key && entries.length > 0) return;
    this.key = key;
    if (entries.length === 0) {
      const empty = document.createElement('li');
      empty.textContent = `empty (sp ${state.sp})`;
      this.element.replaceChildren(empty);
      return;
    }
    this.element.replaceChildren(...entries.map((e) => {
      const item = document.createElement('li');
      if (e.returnAddress) {
        // Call pushes its own address: the return goes on after it.
        item.className = 'ret';
        item.textContent = `${pad(e.address)}: ${e.value}  from ${pad(e.value)} ${grid.textOf(e.value)}`;
      } else {
        item.textContent = `${pad(e.address)}: ${e.value}`;
      }
      return item;
    }));
  }
}

export class WatchList {
  // `datalist` offers the program's labels; `onChange` hears additions and
  // removals.
  constructor(element, datalist, onChange) {
    this.element = element;
    this.datalist = datalist;
    this.onChange = onChange;
    this.labels = [];
    this.addresses = new Map();  // label -> address, from the last assembly
    this.memory = null;
  }

  setSymbols(symbols) {
    this.addresses = new Map(symbols.map((s) => [s.name, s.address]));
    this.datalist.replaceChildren(...symbols.map((s) => new Option(s.name)));
    this.render();
  }

  add(label) {
    if (label === '' || this.labels.includes(label)) return;
    this.labels.push(label);
    this.render();
    this.onChange();
  }

  remove(label) {
    this.labels = this.labels.filter((l) => l !== label);
    this.render();
    this.onChange();
  }

  update(memory) {
    this.memory = memory;
    this.render();
  }

  render() {
    this.element.replaceChildren(...this.labels.map((label) => {
      const item = document.createElement('li');
      const text = document.createElement('span');
      const address = this.addresses.get(label);
      if (address === undefined) {
        text.className = 'missing';
        text.textContent = `${label}: no such label`;
      } else {
        const value = this.memory && address >= 0 && address < 900 ? this.memory[address] : 0;
        text.textContent = `${label} (${pad(address)}) = ${value}`;
      }
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = '×';
      remove.setAttribute('aria-label', `Stop watching ${label}`);
      remove.onclick = () => this.remove(label);
      item.append(text, remove);
      return item;
    }));
  }
}
