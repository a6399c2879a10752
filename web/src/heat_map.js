// The heat map: how often each line and each word has run, in a gutter of
// the editor and on the memory grid, shaded from cold to hot.
import { StateEffect, StateField, RangeSet } from '@codemirror/state';
import { GutterMarker, gutter } from '@codemirror/view';

const setHeat = StateEffect.define();

class Count extends GutterMarker {
  constructor(count, heat) {
    super();
    this.count = count;
    this.heat = heat;
  }
  eq(other) { return other.count === this.count && other.heat === this.heat; }
  toDOM() {
    const span = document.createElement('span');
    span.className = 'heat-count';
    span.textContent = String(this.count);
    span.style.setProperty('--heat', String(this.heat));
    return span;
  }
}

// 0..1 on a log scale, so that a loop's lines stand out from the set-up
// and a hot loop does not wash out the rest.
function heatOf(count, most) {
  return most <= 1 ? 1 : Math.log(1 + count) / Math.log(1 + most);
}

const heatField = StateField.define({
  create: () => RangeSet.empty,
  update(set, tr) {
    set = set.map(tr.changes);
    for (const e of tr.effects) {
      if (!e.is(setHeat)) continue;
      if (e.value === null) { set = RangeSet.empty; continue; }
      const { lines, most } = e.value;
      const doc = tr.state.doc;
      const ranges = [];
      for (const [line, count] of [...lines.entries()].sort((a, b) => a[0] - b[0])) {
        if (line < 1 || line > doc.lines) continue;
        ranges.push(new Count(count, heatOf(count, most)).range(doc.line(line).from));
      }
      set = RangeSet.of(ranges);
    }
    return set;
  },
});

// The editor's extension: a gutter of counts, empty until showLineHeat.
export const heatExtension = [
  heatField,
  gutter({ class: 'cm-heat-gutter', markers: (view) => view.state.field(heatField) }),
];

// Per line, the steps that ran its words, from the counts per address and
// the assembly's source line of each word; null clears the gutter.
export function showLineHeat(view, counts, linesOfWords) {
  if (counts === null || !linesOfWords) {
    view.dispatch({ effects: setHeat.of(null) });
    return;
  }
  const lines = new Map();
  let most = 0;
  for (let a = 0; a < counts.length; ++a) {
    const line = linesOfWords[a];
    if (!line || counts[a] === 0) continue;
    const sum = (lines.get(line) ?? 0) + counts[a];
    lines.set(line, sum);
    most = Math.max(most, sum);
  }
  view.dispatch({ effects: setHeat.of({ lines, most }) });
}

// The grid: each word that ran shaded by its count, the count in its
// title; null clears it.
export function showGridHeat(element, cells, counts) {
  element.classList.toggle('heatmap', counts !== null);
  let most = 0;
  if (counts !== null) for (const c of counts) most = Math.max(most, c);
  cells.forEach((cell, a) => {
    const count = counts === null ? 0 : counts[a];
    if (count === 0) {
      if (cell.dataset.count !== undefined) {
        delete cell.dataset.count;
        cell.style.removeProperty('--heat');
      }
      return;
    }
    cell.dataset.count = String(count);
    cell.style.setProperty('--heat', String(heatOf(count, most)));
  });
}
