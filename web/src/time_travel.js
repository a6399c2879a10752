// Time travel on the page: a timeline of the recorded run (#timeline) with
// marks where output was written and input read, a click on a character of
// the console's output going to the step that wrote it, and "why" on acc
// and on a word of the grid (its context menu, or W on a focused word)
// showing the tree of the steps that made the value.

// The byte of the output (counting from 1) that a point of the output
// element shows: the text before it counts its UTF-8 bytes, each marked
// byte (\xHH) one.
export function outputByteAt(element, x, y) {
  const range = document.caretRangeFromPoint?.(x, y);
  if (!range || !element.contains(range.startContainer)) return null;
  let node = range.startContainer;
  let offset = range.startOffset;
  // The character under the point, not the boundary nearest it.
  if (node.nodeType === Node.TEXT_NODE && offset > 0) {
    const probe = document.createRange();
    probe.setStart(node, offset - 1);
    probe.setEnd(node, offset);
    const box = probe.getBoundingClientRect();
    if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) offset -= 1;
  }
  const encoder = new TextEncoder();
  let bytes = 0;
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  for (let text = walker.nextNode(); text !== null; text = walker.nextNode()) {
    const marked = text.parentElement?.classList.contains('byte');
    if (text === node) {
      if (marked) return bytes + 1;
      if (offset >= text.data.length) return null;  // past the end of the line
      return bytes + encoder.encode(text.data.slice(0, offset)).length + 1;
    }
    bytes += marked ? 1 : encoder.encode(text.data).length;
  }
  return null;
}

export class TimeTravel {
  constructor(worker, { timeline, marks, output, grid, whyAcc, panel, tree, title, close }) {
    this.worker = worker;
    this.timeline = timeline;
    this.marks = marks;
    this.shownMarks = '';
    timeline.addEventListener('input', () => worker.postMessage({ type: 'goto', step: Number(timeline.value) }));
    output.addEventListener('click', (event) => {
      if (window.getSelection()?.toString()) return;  // selecting text, not asking
      const byte = outputByteAt(output, event.clientX, event.clientY);
      if (byte !== null) worker.postMessage({ type: 'gotoOutput', byte });
    });
    const ask = (address) => worker.postMessage({ type: 'why', address });
    whyAcc.addEventListener('click', () => ask(-1));
    grid.addEventListener('contextmenu', (event) => {
      const cell = event.target.closest?.('.cell');
      if (!cell) return;
      event.preventDefault();
      ask(Number(cell.dataset.address));
    });
    grid.addEventListener('keydown', (event) => {
      const cell = event.target.closest?.('.cell');
      if (cell && (event.key === 'w' || event.key === 'W') && !event.ctrlKey && !event.metaKey && !event.altKey) {
        event.preventDefault();
        ask(Number(cell.dataset.address));
      }
    });
    close.addEventListener('click', () => { panel.hidden = true; });
    worker.addEventListener('message', ({ data }) => {
      if (data.type !== 'why') return;
      title.textContent = data.address < 0 ? 'Why acc?' : `Why [${String(data.address).padStart(3, '0')}]?`;
      tree.textContent = data.text;
      panel.hidden = false;
    });
  }

  // A state from the worker: where the run is on the timeline, its marks.
  update(state) {
    if (state.furthest === undefined) return;
    this.timeline.max = String(state.furthest);
    this.timeline.value = String(state.steps);
    this.timeline.disabled = state.running || state.furthest === 0;
    this.timeline.setAttribute('aria-valuetext', `step ${state.steps} of ${state.furthest}`);
    const key = `${state.furthest}:${state.marks.output.join(',')}:${state.marks.input.join(',')}`;
    if (key === this.shownMarks || state.running) return;
    this.shownMarks = key;
    this.marks.textContent = '';
    const place = (step, kind) => {
      const mark = document.createElement('span');
      mark.className = `mark ${kind}`;
      mark.style.left = `${state.furthest === 0 ? 0 : (100 * step) / state.furthest}%`;
      mark.title = `step ${step}: ${kind === 'output' ? 'wrote output' : 'read input'}`;
      this.marks.append(mark);
    };
    for (const step of state.marks.output) place(step, 'output');
    for (const step of state.marks.input) place(step, 'input');
  }
}
