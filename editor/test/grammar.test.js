// The TextMate grammar, tokenized as the editor does (vscode-textmate with the
// Oniguruma engine): every example source, every opcode and service name of
// the machine's table, and the tricky corners of the syntax.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const root = path.join(__dirname, '..', '..');
const grammarPath = path.join(__dirname, '..', 'syntaxes', 'decmach.tmLanguage.json');

async function loadGrammar() {
  const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm')).buffer;
  await oniguruma.loadWASM(wasm);
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async (scopeName) =>
      scopeName === 'source.decmach'
        ? vsctm.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath)
        : null,
  });
  return registry.loadGrammar('source.decmach');
}

const grammarReady = loadGrammar();

// [text, innermost scope] for each token of each line.
async function tokenize(source) {
  const grammar = await grammarReady;
  let stack = vsctm.INITIAL;
  return source.split('\n').map((line) => {
    const result = grammar.tokenizeLine(line, stack);
    stack = result.ruleStack;
    return result.tokens.map((t) => [line.slice(t.startIndex, t.endIndex), t.scopes[t.scopes.length - 1]]);
  });
}

// The scope of a word on a line; the first token that is exactly `word`.
function scopeOf(lineTokens, word) {
  const found = lineTokens.find(([text]) => text === word);
  assert.ok(found, `no token ${JSON.stringify(word)} in ${JSON.stringify(lineTokens)}`);
  return found[1];
}

function examples() {
  const dir = path.join(root, 'examples');
  return fs
    .readdirSync(dir)
    .map((name) => path.join(dir, name, 'program.s'))
    .filter((file) => fs.existsSync(file));
}

test('every example tokenizes with no text left unscoped and nothing marked invalid', async () => {
  const files = examples();
  assert.ok(files.length >= 5, 'the examples are found');
  for (const file of files) {
    const lines = await tokenize(fs.readFileSync(file, 'utf8'));
    lines.forEach((tokens, i) => {
      for (const [text, scope] of tokens) {
        const where = `${path.relative(root, file)}:${i + 1}: ${JSON.stringify(text)}`;
        if (text.trim() !== '') assert.notEqual(scope, 'source.decmach', `${where} has no scope`);
        assert.ok(!scope.startsWith('invalid'), `${where} is ${scope}`);
      }
    });
  }
});

test('every opcode and service of the machine table has its scope', async () => {
  const table = fs.readFileSync(path.join(root, 'machine', 'opcode_table.h'), 'utf8');
  const opcodes = [...table.matchAll(/^\s*X\((\d+), (\w+), (\w+),/gm)].map((m) => m[2]);
  const services = [...table.matchAll(/^\s*X\((9\d\d), (\w+), "/gm)].map((m) => m[2]);
  assert.equal(opcodes.length, 21);
  assert.equal(services.length, 4);
  const control = new Set(['Halt', 'Jump', 'JumpIfPositive', 'JumpIfNegative', 'JumpIfZero', 'Call', 'Return']);
  for (const name of opcodes) {
    for (const spelling of [name, name.toUpperCase(), name.toLowerCase()]) {
      const [line] = await tokenize(`l: ${spelling} 5`);
      const expected = control.has(name) ? 'keyword.control.instruction.decmach' : 'keyword.other.instruction.decmach';
      assert.equal(scopeOf(line, spelling), expected, spelling);
    }
  }
  for (const name of services) {
    const [line] = await tokenize(`        Call ${name}`);
    assert.equal(scopeOf(line, name), 'support.function.service.decmach', name);
  }
});

test('labels, operands, strings and comments', async () => {
  const lines = await tokenize(
    [
      'a: b:  Load count ; Load here is a comment',
      '       word -42',
      '       word Load',
      'msg:   string "say \\"hi\\"\\n\\x41\\q"  ; done',
      '       string "never closed',
      '       Frobnicate 3',
      'Halt: Jump Halt',
      "       word 'a'+1",
      "       LoadImmediate '\\'' ; a quote",
      '       Load table-2',
    ].join('\n'),
  );
  assert.equal(scopeOf(lines[0], 'a'), 'entity.name.label.decmach');
  assert.equal(scopeOf(lines[0], 'b'), 'entity.name.label.decmach');
  assert.equal(scopeOf(lines[0], 'Load'), 'keyword.other.instruction.decmach');
  assert.equal(scopeOf(lines[0], 'count'), 'variable.other.label.decmach');
  assert.equal(scopeOf(lines[0], '; Load here is a comment'), 'comment.line.semicolon.decmach');
  assert.equal(scopeOf(lines[1], 'word'), 'keyword.other.directive.decmach');
  assert.equal(scopeOf(lines[1], '-42'), 'constant.numeric.decimal.decmach');
  // A mnemonic's name as an operand is a label, as the assembler reads it.
  assert.equal(scopeOf(lines[2], 'Load'), 'variable.other.label.decmach');
  assert.equal(scopeOf(lines[3], '\\"'), 'constant.character.escape.decmach');
  assert.equal(scopeOf(lines[3], '\\x41'), 'constant.character.escape.decmach');
  assert.equal(scopeOf(lines[3], '\\q'), 'invalid.illegal.escape.decmach');
  assert.equal(scopeOf(lines[3], '; done'), 'comment.line.semicolon.decmach');
  // An unterminated string ends with its line: the next line is not a string.
  assert.equal(scopeOf(lines[4], 'never closed'), 'string.quoted.double.decmach');
  assert.equal(scopeOf(lines[5], 'Frobnicate'), 'invalid.illegal.mnemonic.decmach');
  assert.equal(scopeOf(lines[6], 'Halt'), 'entity.name.label.decmach');
  assert.equal(lines[6].filter(([, s]) => s === 'variable.other.label.decmach').length, 1);
  assert.equal(scopeOf(lines[7], 'a'), 'constant.character.decmach');
  assert.equal(scopeOf(lines[7], '+'), 'keyword.operator.arithmetic.decmach');
  assert.equal(scopeOf(lines[7], '1'), 'constant.numeric.decimal.decmach');
  assert.equal(scopeOf(lines[8], "\\'"), 'constant.character.escape.decmach');
  assert.equal(scopeOf(lines[8], '; a quote'), 'comment.line.semicolon.decmach');
  assert.equal(scopeOf(lines[9], 'table'), 'variable.other.label.decmach');
  assert.equal(scopeOf(lines[9], '-'), 'keyword.operator.arithmetic.decmach');
});
