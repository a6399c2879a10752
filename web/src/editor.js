// The source editor: CodeMirror with the assembler's syntax, the assembler's
// errors at their lines, breakpoints in the gutter and the line of pc.
import { EditorView, basicSetup } from 'codemirror';
import { StateEffect, StateField, RangeSet, Transaction } from '@codemirror/state';
import { Decoration, GutterMarker, gutter, keymap } from '@codemirror/view';
import { StreamLanguage, HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { linter, lintGutter } from '@codemirror/lint';
import { tags } from '@lezer/highlight';

// The assembler's directives (its own statements besides the instructions).
const kDirectives = ['word', 'string', 'org'];

function assemblerLanguage(names) {
  const mnemonics = new Set(names.mnemonics.map((n) => n.toLowerCase()));
  const services = new Set(names.services.map((n) => n.toLowerCase()));
  const directives = new Set(kDirectives);
  return StreamLanguage.define({
    name: 'decmach-assembler',
    token(stream) {
      if (stream.eatSpace()) return null;
      const c = stream.peek();
      if (c === ';') {
        stream.skipToEnd();
        return 'comment';
      }
      if (c === '"') {
        stream.next();
        let escaped = false;
        while (!stream.eol()) {
          const d = stream.next();
          if (escaped) escaped = false;
          else if (d === '\\') escaped = true;
          else if (d === '"') break;
        }
        return 'string';
      }
      if (stream.match(/^[+-]?\d+/)) return 'number';
      if (stream.match(/^[A-Za-z_][A-Za-z0-9_]*/)) {
        const word = stream.current().toLowerCase();
        if (stream.peek() === ':') return 'labelName';
        if (mnemonics.has(word)) return 'keyword';
        if (services.has(word)) return 'atom';
        if (directives.has(word)) return 'meta';
        return 'variableName';
      }
      stream.next();
      return null;
    },
    languageData: { commentTokens: { line: ';' } },
  });
}

// Colours from style.css, so that the theme changes them.
const highlight = HighlightStyle.define([
  { tag: tags.keyword, color: 'var(--tok-keyword)', fontWeight: 'bold' },
  { tag: tags.atom, color: 'var(--tok-service)', fontWeight: 'bold' },
  { tag: tags.meta, color: 'var(--tok-directive)', fontWeight: 'bold' },
  { tag: tags.labelName, color: 'var(--tok-label)', fontWeight: 'bold' },
  { tag: tags.variableName, color: 'var(--tok-label)' },
  { tag: tags.number, color: 'var(--tok-number)' },
  { tag: tags.string, color: 'var(--tok-string)' },
  { tag: tags.comment, color: 'var(--tok-comment)', fontStyle: 'italic' },
]);

// Breakpoints: a set of line numbers kept as markers that move with edits.
const toggleBreakpoint = StateEffect.define();
class Dot extends GutterMarker {
  constructor(className) {
    super();
    this.className = className;
  }
  toDOM() {
    const dot = document.createElement('span');
    dot.className = this.className;
    dot.textContent = '●';
    return dot;
  }
}
const breakpointMarker = new Dot('breakpoint-dot');
const spacerMarker = new Dot('breakpoint-spacer');  // sizes the gutter
const breakpointField = StateField.define({
  create: () => RangeSet.empty,
  update(set, tr) {
    set = set.map(tr.changes);
    for (const e of tr.effects) {
      if (!e.is(toggleBreakpoint)) continue;
      let has = false;
      set.between(e.value, e.value, () => { has = true; });
      set = has
        ? set.update({ filter: (from) => from !== e.value })
        : set.update({ add: [breakpointMarker.range(e.value)] });
    }
    return set;
  },
});

// The line of the instruction at pc.
const setPcLine = StateEffect.define();
const pcLineDecoration = Decoration.line({ class: 'cm-pc-line' });
const pcLineField = StateField.define({
  create: () => Decoration.none,
  update(decorations, tr) {
    decorations = decorations.map(tr.changes);
    for (const e of tr.effects) {
      if (!e.is(setPcLine)) continue;
      decorations = e.value === null ? Decoration.none
        : Decoration.set([pcLineDecoration.range(tr.state.doc.line(e.value).from)]);
    }
    return decorations;
  },
  provide: (f) => EditorView.decorations.from(f),
});

function toggleAtCursor(view) {
  const line = view.state.doc.lineAt(view.state.selection.main.head);
  view.dispatch({ effects: toggleBreakpoint.of(line.from) });
}

// `check(source)` resolves to the assembler's diagnostics [{line, column,
// endColumn, message, severity}];
// `onBreakpoints(lines)` hears every change of the breakpoint lines;
// `onEdit()` every change of the text by the user (typing, pasting, undo).
// `extensions`: more of CodeMirror's extensions (the heat map's gutter).
export function createEditor(parent, { names, check, onBreakpoints, onEdit, keys, extensions = [] }) {
  const breakpointGutter = gutter({
    class: 'cm-breakpoint-gutter',
    markers: (view) => view.state.field(breakpointField),
    initialSpacer: () => spacerMarker,
    domEventHandlers: {
      mousedown(view, line) {
        view.dispatch({ effects: toggleBreakpoint.of(line.from) });
        return true;
      },
    },
  });
  const assemblerLint = linter(async (view) => {
    const doc = view.state.doc;
    const diagnostics = await check(doc.toString());
    return diagnostics.filter((d) => d.line >= 1 && d.line <= doc.lines).map((d) => {
      // Columns are byte offsets; the document counts UTF-16 units.
      const line = doc.line(d.line);
      const bytes = new TextEncoder().encode(line.text);
      const unitsBefore = (n) => new TextDecoder().decode(bytes.subarray(0, n)).length;
      const ranged = d.endColumn > d.column;
      return {
        from: ranged ? line.from + unitsBefore(d.column) : line.from,
        to: ranged ? line.from + unitsBefore(d.endColumn) : line.to,
        severity: d.severity,
        message: d.message,
      };
    });
  }, { delay: 300 });
  let lastLines = '';
  const view = new EditorView({
    parent,
    extensions: [
      keymap.of([...keys,
        // A breakpoint on the cursor's line, from the keyboard.
        { key: 'Mod-b', preventDefault: true, run: (v) => { toggleAtCursor(v); return true; } }]),
      EditorView.contentAttributes.of({ 'aria-label': 'Assembler source' }),
      breakpointField,
      breakpointGutter,
      basicSetup,
      assemblerLanguage(names),
      syntaxHighlighting(highlight),
      lintGutter(),
      assemblerLint,
      pcLineField,
      ...extensions,
      EditorView.updateListener.of((update) => {
        if (update.docChanged && update.transactions.some((tr) => tr.annotation(Transaction.userEvent) !== undefined))
          onEdit();
        const lines = breakpointLines(update.state);
        const key = lines.join(',');
        if (key !== lastLines) {
          lastLines = key;
          onBreakpoints(lines);
        }
      }),
    ],
  });
  return {
    view,
    get text() { return view.state.doc.toString(); },
    set text(value) {
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: value } });
    },
    breakpointLines: () => breakpointLines(view.state),
    toggleBreakpointAtCursor: () => toggleAtCursor(view),
    cursorLine: () => view.state.doc.lineAt(view.state.selection.main.head).number,
    // Puts the cursor at the start of line n (column in bytes) and the focus in the editor.
    goTo(n, column = 0) {
      const line = view.state.doc.line(Math.max(1, Math.min(n, view.state.doc.lines)));
      const bytes = new TextEncoder().encode(line.text);
      const at = line.from + new TextDecoder().decode(bytes.subarray(0, column)).length;
      view.dispatch({ selection: { anchor: at }, effects: EditorView.scrollIntoView(at, { y: 'center' }) });
      view.focus();
    },
    toggleBreakpointAtLine(n) {
      view.dispatch({ effects: toggleBreakpoint.of(view.state.doc.line(n).from) });
    },
    // Marks line n (null for none), scrolled into view when `scroll` is set.
    showPcLine(n, scroll) {
      const valid = n !== null && n >= 1 && n <= view.state.doc.lines;
      const effects = [setPcLine.of(valid ? n : null)];
      if (valid && scroll) effects.push(EditorView.scrollIntoView(view.state.doc.line(n).from, { y: 'nearest' }));
      view.dispatch({ effects });
    },
  };
}

function breakpointLines(state) {
  const lines = [];
  const iter = state.field(breakpointField).iter();
  for (; iter.value !== null; iter.next()) lines.push(state.doc.lineAt(iter.from).number);
  return lines;
}
