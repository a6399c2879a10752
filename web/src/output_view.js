// The console's output: the bytes the program wrote, shown as UTF-8 text
// where they are UTF-8 and each other byte as a marked \xHH (never silently
// as U+FFFD). Kept as blocks of about 64 KiB, each closed at a line end, so
// that new output lays out only the last block again and blocks out of view
// not at all (style.css): as one text, a program printing line after line
// kept the page busy for minutes.

const kBlock = 1 << 16;

// Splits bytes into [text, null] runs of valid UTF-8 and [null, byte] for the
// rest; an incomplete sequence at the end is left in `rest` for more bytes.
export function splitUtf8(bytes) {
  const parts = [];
  let start = 0;
  let i = 0;
  const decoder = new TextDecoder();
  const flush = (end) => {
    if (end > start) parts.push([decoder.decode(bytes.subarray(start, end)), null]);
  };
  while (i < bytes.length) {
    const b = bytes[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The length the lead byte asks for, and the range of its second byte
    // (no overlong forms, no surrogates, nothing past U+10FFFF).
    let need = 0;
    let lo = 0x80;
    let hi = 0xbf;
    if (b >= 0xc2 && b <= 0xdf) need = 1;
    else if (b >= 0xe0 && b <= 0xef) {
      need = 2;
      if (b === 0xe0) lo = 0xa0;
      if (b === 0xed) hi = 0x9f;
    } else if (b >= 0xf0 && b <= 0xf4) {
      need = 3;
      if (b === 0xf0) lo = 0x90;
      if (b === 0xf4) hi = 0x8f;
    }
    let ok = need > 0;
    let j = 1;
    for (; ok && j <= need; ++j) {
      if (i + j >= bytes.length) {
        // Incomplete at the end: wait for the rest.
        flush(i);
        return { parts, rest: bytes.slice(i) };
      }
      const c = bytes[i + j];
      if (c < (j === 1 ? lo : 0x80) || c > (j === 1 ? hi : 0xbf)) ok = false;
    }
    if (ok) {
      i += need + 1;
      continue;
    }
    flush(i);
    parts.push([null, b]);
    start = ++i;
  }
  flush(i);
  return { parts, rest: new Uint8Array(0) };
}

export const byteText = (b) => `\\x${b.toString(16).toUpperCase().padStart(2, '0')}`;

export class OutputView {
  constructor(element) {
    this.element = element;
    this.clear();
  }

  clear() {
    this.element.textContent = '';
    this.block = null;
    this.size = 0;
    this.pending = new Uint8Array(0);
    this.text = null;
  }

  // More bytes of output; `final` when no more follow for now (a byte left
  // over from an incomplete sequence is then shown as a byte).
  append(bytes, final = false) {
    let all = bytes;
    if (this.pending.length > 0) {
      all = new Uint8Array(this.pending.length + bytes.length);
      all.set(this.pending);
      all.set(bytes, this.pending.length);
    }
    const { parts, rest } = splitUtf8(all);
    this.pending = rest;
    if (final && rest.length > 0) {
      for (const b of rest) parts.push([null, b]);
      this.pending = new Uint8Array(0);
    }
    for (const [text, byte] of parts) {
      if (text !== null) this.appendText(text);
      else this.appendByte(byte);
    }
    if (parts.length > 0) this.element.scrollTop = this.element.scrollHeight;
  }

  openBlock() {
    if (this.block !== null) return;
    this.block = document.createElement('span');
    this.block.className = 'output-block';
    this.element.append(this.block);
    this.size = 0;
    this.text = null;
  }

  appendText(text) {
    let rest = text;
    while (rest.length > 0) {
      this.openBlock();
      if (this.text === null) {
        this.text = document.createTextNode('');
        this.block.append(this.text);
      }
      // Up to the block's size, then on to the end of its last line.
      const lineEnd = rest.indexOf('\n', Math.max(0, kBlock - this.size - 1));
      const take = this.size + rest.length < kBlock || lineEnd < 0 ? rest.length : lineEnd + 1;
      this.text.appendData(rest.slice(0, take));
      this.size += take;
      if (this.size >= kBlock && rest[take - 1] === '\n') {
        this.block.classList.add('closed');
        this.block = null;
      }
      rest = rest.slice(take);
    }
  }

  appendByte(b) {
    this.openBlock();
    const mark = document.createElement('span');
    mark.className = 'byte';
    mark.title = `byte 0x${b.toString(16).toUpperCase().padStart(2, '0')}, not UTF-8`;
    mark.textContent = byteText(b);
    this.block.append(mark);
    this.text = null;
    this.size += 4;
  }

  // The whole output as it is shown (what Copy output copies).
  get shown() { return this.element.textContent; }
}
